#pragma once

#include "core/process/ProcessRunning.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace korvane {

// Runs each distinct tool invocation of one scan once. Several rules ask for
// the same output (the strings of one binary, for instance); the first caller
// runs the program through the inner runner and every caller with an equal
// invocation (executable, arguments, working folder, environment) gets that
// same result, also when it arrives while the first run is still going.
//
// A start failure is remembered like a result: every caller of that
// invocation gets the same exception, and the program is not tried again.
// Runs with a stream callback go straight to the inner runner, uncached.
//
// Results stay in memory for the life of this object, so make one per scan.
// runShared hands every caller the one cached copy: a large output (the
// strings of a big framework) is held once, however many rules read it.
class CachingProcessRunner final : public ProcessRunning {
public:
    explicit CachingProcessRunner(std::shared_ptr<ProcessRunning> inner);

protected:
    ProcessOutput execute(const ProcessInvocation& invocation,
                          const StreamCallback& streamOutput) override;
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override;

private:
    struct InvocationLess {
        bool operator()(const ProcessInvocation& a, const ProcessInvocation& b) const;
    };

    std::shared_ptr<ProcessRunning> inner_;
    std::mutex mutex_;
    std::map<ProcessInvocation, std::shared_future<std::shared_ptr<const ProcessOutput>>, InvocationLess> results_;
};

} // namespace korvane
