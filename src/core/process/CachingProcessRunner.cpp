#include "core/process/CachingProcessRunner.h"

#include <tuple>
#include <utility>

namespace korvane {

CachingProcessRunner::CachingProcessRunner(std::shared_ptr<ProcessRunning> inner)
    : inner_(std::move(inner))
{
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
        try {
            promise.set_value(inner_->runShared(invocation));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
    return result.get();
}

} // namespace korvane
