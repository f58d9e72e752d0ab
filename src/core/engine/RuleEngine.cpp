#include "core/engine/RuleEngine.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

namespace korvane {

namespace {

// Titles compare by Unicode scalar values after canonical composition. For
// UTF-8 text, byte order is scalar order, so the key is the NFC form's bytes.
std::string titleSortKey(const std::string& title)
{
    if (std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return title; // ASCII is already composed
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return title;
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(title), status);
    if (U_FAILURE(status)) return title;
    std::string key;
    normalized.toUTF8String(key);
    return key;
}

// Finished tasks in order of completion. Capacity for every task is reserved
// up front so that a finishing task never allocates.
class CompletionQueue {
public:
    struct Completion {
        std::vector<ScanIssue> issues;
        std::exception_ptr error;
    };

    explicit CompletionQueue(std::size_t capacity) { done_.reserve(capacity); }

    void push(Completion completion)
    {
        {
            std::lock_guard lock(mutex_);
            done_.push_back(std::move(completion));
        }
        changed_.notify_one();
    }

    // Blocks until the completion with this index (0-based, by finish) exists.
    Completion take(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_.size() > index; });
        return std::move(done_[index]);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Completion> done_;
};

} // namespace

void RuleEngine::sortIssues(std::vector<ScanIssue>& issues)
{
    std::vector<std::string> keys;
    keys.reserve(issues.size());
    for (const auto& issue : issues) keys.push_back(titleSortKey(issue.title));

    std::vector<std::size_t> order(issues.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (issues[a].severity != issues[b].severity) return issues[b].severity < issues[a].severity;
        return keys[a] < keys[b];
    });

    std::vector<ScanIssue> sorted;
    sorted.reserve(issues.size());
    for (std::size_t i : order) sorted.push_back(std::move(issues[i]));
    issues = std::move(sorted);
}

RuleEngine::RuleEngine(std::vector<std::shared_ptr<const ScanRule>> rules) : rules_(std::move(rules)) {}

unsigned RuleEngine::stringFactParts() const
{
    unsigned parts = 0;
    for (const auto& rule : rules_) parts |= rule->stringFactParts();
    return parts;
}

std::vector<ScanIssue> RuleEngine::run(const ScanContext& context) const
{
    context.cancel.throwIfCancelled();
    CompletionQueue queue(rules_.size());
    std::exception_ptr firstError;
    std::vector<ScanIssue> collected;
    std::size_t started = 0;
    {
        // Declared after the queue: leaving this block joins every thread
        // before the queue goes away, also when starting a thread throws.
        std::vector<std::jthread> tasks;
        tasks.reserve(rules_.size());
        try {
            for (const auto& rule : rules_) {
                if (context.cancel.isCancelled()) break;
                tasks.emplace_back([&queue, rule, context]() noexcept {
                    CompletionQueue::Completion completion;
                    try {
                        context.cancel.throwIfCancelled();
                        completion.issues = rule->evaluate(context);
                    } catch (...) {
                        completion.error = std::current_exception();
                    }
                    queue.push(std::move(completion));
                });
                ++started;
            }
        } catch (...) {
            firstError = std::current_exception();
        }

        // Every started task is waited for, even after a failure: rules may
        // have outside tools running, and those run to their end.
        for (std::size_t i = 0; i < started; ++i) {
            CompletionQueue::Completion completion = queue.take(i);
            if (firstError) continue;
            if (completion.error) {
                firstError = completion.error;
                collected.clear();
                continue;
            }
            collected.insert(collected.end(), std::make_move_iterator(completion.issues.begin()),
                             std::make_move_iterator(completion.issues.end()));
        }
    }
    // A rule that met a refused tool run may have ended with anything, or
    // with fewer findings: a cancelled scan has no result.
    context.cancel.throwIfCancelled();
    if (firstError) std::rethrow_exception(firstError);

    RuleEngine::sortIssues(collected);
    return collected;
}

} // namespace korvane
