#include "core/engine/RuleEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// A one-shot signal. Waiting gives up after a generous bound so that an engine
// that fails to run rules side by side fails the test instead of hanging it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 30s, [&] { return open_; })) {
            throw std::runtime_error("gate never opened: rules did not run concurrently");
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Opens the gate when the calling thread ends. A rule's task ends only after
// the engine has recorded its result, so a rule waiting on this gate finishes
// strictly after the other one: completion order becomes deterministic.
void openAtThreadExit(std::shared_ptr<Gate> gate)
{
    struct Opener {
        std::vector<std::shared_ptr<Gate>> gates;
        ~Opener()
        {
            for (auto& g : gates) g->open();
        }
    };
    thread_local Opener opener;
    opener.gates.push_back(std::move(gate));
}

struct RuleFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FakeRule : public ScanRule {
public:
    explicit FakeRule(std::vector<ScanIssue> issues) : issues_(std::move(issues)) {}

    std::string id() const override { return "fake"; }
    std::string name() const override { return "Fake"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override
    {
        if (after) after->wait();
        openAtThreadExit(finished);
        if (action) action(context);
        return issues_;
    }

    std::shared_ptr<Gate> after;                          // waited for first, when set
    std::shared_ptr<Gate> finished = std::make_shared<Gate>();
    std::function<void(const ScanContext&)> action;       // may throw

private:
    std::vector<ScanIssue> issues_;
};

ScanIssue issue(std::string title, Severity severity)
{
    ScanIssue i;
    i.id = Uuid::random();
    i.title = std::move(title);
    i.severity = severity;
    return i;
}

// Makes the rules finish in the given order, whatever their order in the list.
void finishInOrder(const std::vector<std::shared_ptr<FakeRule>>& order)
{
    for (std::size_t k = 1; k < order.size(); ++k) order[k]->after = order[k - 1]->finished;
}

std::vector<ScanIssue> run(const std::vector<std::shared_ptr<FakeRule>>& rules, const ScanContext& context = {})
{
    return RuleEngine({rules.begin(), rules.end()}).run(context);
}

std::vector<Uuid> ids(const std::vector<ScanIssue>& issues)
{
    std::vector<Uuid> out;
    for (const auto& i : issues) out.push_back(i.id);
    return out;
}

TEST(RuleEngine, NoRulesGiveNoIssues)
{
    EXPECT_TRUE(RuleEngine({}).run({}).empty());
}

TEST(RuleEngine, MoreSevereFirstThenTitle)
{
    auto first = std::make_shared<FakeRule>(std::vector{issue("A", Severity::info), issue("Z", Severity::warning),
                                                        issue("m", Severity::critical)});
    auto second = std::make_shared<FakeRule>(std::vector{issue("B", Severity::critical), issue("a", Severity::warning),
                                                         issue("0", Severity::info)});
    second->action = [](const ScanContext& context) { EXPECT_EQ(context.appURL, "/tmp/Demo.app"); };
    ScanContext context;
    context.appURL = "/tmp/Demo.app";

    std::vector<std::pair<Severity, std::string>> got;
    for (const auto& i : run({first, second}, context)) got.emplace_back(i.severity, i.title);
    const std::vector<std::pair<Severity, std::string>> expected{
        {Severity::critical, "B"}, {Severity::critical, "m"}, {Severity::warning, "Z"},
        {Severity::warning, "a"},  {Severity::info, "0"},     {Severity::info, "A"},
    };
    EXPECT_EQ(got, expected);
}

TEST(RuleEngine, TitlesCompareByComposedScalarValuesWhicheverRuleFinishesFirst)
{
    struct Case {
        std::string expectedFirst;
        std::string expectedSecond;
    };
    const Case cases[] = {
        {"A", "B"},
        {"Beta", "alpha"},               // upper case before lower case
        {"f", "e\u0301"},                // composes to U+00E9, which is above f
        {"\uFF5E", "\U0001F600"},        // scalar order, not UTF-16 order
        {"Zeta", "Zeta "},
    };
    for (const auto& c : cases) {
        for (bool expectedFirstFinishesFirst : {true, false}) {
            const auto x = issue(c.expectedFirst, Severity::critical);
            const auto y = issue(c.expectedSecond, Severity::critical);
            auto ruleX = std::make_shared<FakeRule>(std::vector{x});
            auto ruleY = std::make_shared<FakeRule>(std::vector{y});
            if (expectedFirstFinishesFirst) {
                finishInOrder({ruleX, ruleY});
            } else {
                finishInOrder({ruleY, ruleX});
            }
            EXPECT_EQ(ids(run({ruleY, ruleX})), (std::vector{x.id, y.id}))
                << c.expectedFirst << " / " << c.expectedSecond << ", first finisher "
                << (expectedFirstFinishesFirst ? c.expectedFirst : c.expectedSecond);
        }
    }
}

TEST(RuleEngine, EqualSeverityAndTitleFromTwoRulesKeepCompletionOrder)
{
    // Precomposed and decomposed spellings of one title are equal titles.
    const std::pair<std::string, std::string> titles[] = {{"Same", "Same"}, {"\u00E9", "e\u0301"}};
    for (const auto& [titleOne, titleTwo] : titles) {
        for (bool oneFinishesFirst : {true, false}) {
            const auto one = issue(titleOne, Severity::warning);
            const auto two = issue(titleTwo, Severity::warning);
            auto ruleOne = std::make_shared<FakeRule>(std::vector{one});
            auto ruleTwo = std::make_shared<FakeRule>(std::vector{two});
            if (oneFinishesFirst) {
                finishInOrder({ruleOne, ruleTwo});
            } else {
                finishInOrder({ruleTwo, ruleOne});
            }
            const auto expected = oneFinishesFirst ? std::vector{one.id, two.id} : std::vector{two.id, one.id};
            EXPECT_EQ(ids(run({ruleOne, ruleTwo})), expected) << titleTwo << ", one first: " << oneFinishesFirst;
        }
    }
}

TEST(RuleEngine, EqualSeverityAndTitleFromOneRuleKeepThatRulesOrder)
{
    const auto s1 = issue("Same", Severity::warning);
    const auto s2 = issue("Same", Severity::warning);
    const auto s3 = issue("Same", Severity::warning);
    const auto top = issue("Z", Severity::critical);
    const auto bottom = issue("A", Severity::info);
    const auto other = issue("Same", Severity::warning);
    auto rule = std::make_shared<FakeRule>(std::vector{s3, bottom, s1, top, s2});
    auto later = std::make_shared<FakeRule>(std::vector{other});
    finishInOrder({rule, later});
    EXPECT_EQ(ids(run({later, rule})), (std::vector{top.id, s3.id, s1.id, s2.id, other.id, bottom.id}));
}

TEST(RuleEngine, FailureSurfacesOnlyAfterSlowerRulesFinish)
{
    auto failing = std::make_shared<FakeRule>(std::vector{issue("x", Severity::info)});
    failing->action = [](const ScanContext&) { throw RuleFailure("tool could not be started"); };
    auto slow = std::make_shared<FakeRule>(std::vector{issue("y", Severity::info)});
    slow->after = failing->finished;
    auto slowFinished = std::make_shared<std::atomic<bool>>(false);
    slow->action = [slowFinished](const ScanContext&) {
        std::this_thread::sleep_for(20ms); // still busy well after the failure was recorded
        *slowFinished = true;
    };
    auto quiet = std::make_shared<FakeRule>(std::vector{issue("z", Severity::critical)});

    try {
        run({slow, failing, quiet});
        ADD_FAILURE() << "run returned a list";
    } catch (const RuleFailure& e) {
        EXPECT_STREQ(e.what(), "tool could not be started");
        EXPECT_TRUE(*slowFinished);
    }
}

TEST(RuleEngine, FirstFailureInCompletionOrderWins)
{
    auto listedFirst = std::make_shared<FakeRule>(std::vector<ScanIssue>{});
    listedFirst->action = [](const ScanContext&) { throw RuleFailure("listed first"); };
    auto listedSecond = std::make_shared<FakeRule>(std::vector<ScanIssue>{});
    listedSecond->action = [](const ScanContext&) { throw std::logic_error("listed second"); };
    finishInOrder({listedSecond, listedFirst});

    EXPECT_THROW(
        {
            try {
                run({listedFirst, listedSecond});
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "listed second");
                throw;
            }
        },
        std::logic_error);
}

TEST(RuleEngine, ACancelledScanStartsNoRule)
{
    ScanContext context;
    context.cancel.cancel();
    auto rule = std::make_shared<FakeRule>(std::vector{issue("x", Severity::info)});
    std::atomic<int> evaluated = 0;
    rule->action = [&evaluated](const ScanContext&) { ++evaluated; };

    EXPECT_THROW(run({rule, rule}, context), OperationCancelled);
    EXPECT_EQ(evaluated.load(), 0);
}

// A cancel while rules run gives no list of what happened to finish, and a
// rule that failed because its tools were refused does not pass for the cause.
TEST(RuleEngine, ACancelDuringTheRulesEndsInCancellationAfterTheRunningRules)
{
    ScanContext context;
    auto cancelling = std::make_shared<FakeRule>(std::vector{issue("found before the cancel", Severity::critical)});
    cancelling->action = [](const ScanContext& context) { context.cancel.cancel(); };
    auto refused = std::make_shared<FakeRule>(std::vector{issue("y", Severity::info)});
    refused->action = [](const ScanContext& context) {
        if (context.cancel.isCancelled()) throw RuleFailure("tool refused");
    };
    finishInOrder({cancelling, refused});

    EXPECT_THROW(run({refused, cancelling}, context), OperationCancelled);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// A binary's strings are searched only for what the scan's rules read: the
// review texts only with the review checks, the watched selectors only with
// the extended checks; the credential lines and the searched texts always.
TEST(RuleEngine, StringsAreSearchedForWhatTheRulesOfTheScanRead)
{
    using namespace StringFactParts;
    const RuleEngine standard = RuleEngine::makeDefault();
    const RuleEngine extended = RuleEngine::makeExtended();
    const struct {
        const char* name;
        const RuleEngine engine;
        unsigned parts;
    } cases[] = {
        {"default", standard, searchedTexts | secrets},
        {"extended", extended, searchedTexts | secrets | watchedLines},
        {"default and review", RuleEngine::withReviewChecks(standard), searchedTexts | secrets | reviewHits},
        {"extended and review", RuleEngine::withReviewChecks(extended), all},
    };
    for (const auto& c : cases) EXPECT_EQ(c.engine.stringFactParts(), c.parts) << c.name;
}

} // namespace
} // namespace korvane
