#pragma once

#include "core/process/ProcessRunning.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane::test {

// A ProcessRunning that starts nothing: every run is recorded and answered by
// the handler, which may also block or throw. Safe to call from many threads.
class ScriptedProcessRunner final : public ProcessRunning {
public:
    using Handler = std::function<ProcessOutput(const ProcessInvocation&, const StreamCallback&)>;

    explicit ScriptedProcessRunner(Handler handler) : handler_(std::move(handler)) {}

    std::vector<ProcessInvocation> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t callCount() const
    {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

protected:
    ProcessOutput execute(const ProcessInvocation& invocation, const StreamCallback& streamOutput) override
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(invocation);
        }
        return handler_(invocation, streamOutput);
    }

private:
    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<ProcessInvocation> calls_;
};

} // namespace korvane::test
