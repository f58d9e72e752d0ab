#include "core/process/CachingProcessRunner.h"

#include <algorithm>

#include <tuple>
#include <utility>

namespace korvane {

CachingProcessRunner::CachingProcessRunner(std::shared_ptr<ProcessRunning> inner, std::size_t retainedBytes)
    : inner_(std::move(inner)), budget_(retainedBytes)
{
}

std::size_t CachingProcessRunner::retainedBytes() const
{
    std::lock_guard lock(mutex_);
    return retained_;
}

bool CachingProcessRunner::InvocationLess::operator()(const ProcessInvocation& a,
                                                      const ProcessInvocation& b) const
{
    return std::tie(a.executable, a.arguments, a.currentDirectory, a.environment) <
           std::tie(b.executable, b.arguments, b.currentDirectory, b.environment);
}

ProcessOutput CachingProcessRunner::execute(const ProcessInvocation& invocation,
                                            const StreamCallback& streamOutput)
{
    if (streamOutput) return inner_->run(invocation, streamOutput);
    return *executeShared(invocation);
}

std::shared_ptr<const ProcessOutput> CachingProcessRunner::executeShared(const ProcessInvocation& invocation)
{
    std::promise<std::shared_ptr<const ProcessOutput>> promise;
    std::shared_future<std::shared_ptr<const ProcessOutput>> result;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = results_.try_emplace(invocation);
        if (inserted) it->second = promise.get_future().share();
        result = it->second;
        first = inserted;
    }

    if (first) {
        // Run outside the lock: other invocations must not wait for this one.
        std::size_t bytes = 0;
        try {
            std::shared_ptr<const ProcessOutput> output = inner_->runShared(invocation);
            bytes = output ? output->standardOutput.size() + output->standardError.size() + output->command.size() : 0;
            promise.set_value(std::move(output));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        std::lock_guard lock(mutex_);
        const auto it = results_.find(invocation);
        finished_.emplace_back(it, bytes);
        retained_ += bytes;
        while (retained_ > budget_ && !finished_.empty()) {
            retained_ -= finished_.front().second;
            results_.erase(finished_.front().first);
            finished_.pop_front();
        }
    }
    return result.get();
}

void CachingProcessRunner::forget(const ProcessInvocation& invocation)
{
    std::lock_guard lock(mutex_);
    const auto it = results_.find(invocation);
    if (it == results_.end()) return;
    const auto done = std::find_if(finished_.begin(), finished_.end(),
                                   [&](const auto& entry) { return entry.first == it; });
    if (done == finished_.end()) return;
    retained_ -= done->second;
    finished_.erase(done);
    results_.erase(it);
}

} // namespace korvane
