#pragma once

#include "core/process/ProcessRunning.h"

#include <cstddef>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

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
// Finished results stay in memory for the life of this object, so make one
// per scan, up to `retainedBytes` of output in all: past that the oldest
// finished results are let go (their callers keep what they hold) and a later
// caller of such an invocation runs it afresh. runShared hands every caller
// the one cached copy: a large output (the strings of a big framework) is held
// once, however many rules read it.
class CachingProcessRunner final : public ProcessRunning {
public:
    static constexpr std::size_t defaultRetainedBytes = 512u << 20;

    explicit CachingProcessRunner(std::shared_ptr<ProcessRunning> inner,
                                  std::size_t retainedBytes = defaultRetainedBytes);

    // The output bytes the cache holds now.
    std::size_t retainedBytes() const;

protected:
    ProcessOutput execute(const ProcessInvocation& invocation,
                          const StreamCallback& streamOutput) override;
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override;
    // Drops a finished result; one still running is kept for its waiters.
    void forget(const ProcessInvocation& invocation) override;

private:
    struct InvocationLess {
        bool operator()(const ProcessInvocation& a, const ProcessInvocation& b) const;
    };

    using Results =
        std::map<ProcessInvocation, std::shared_future<std::shared_ptr<const ProcessOutput>>, InvocationLess>;

    std::shared_ptr<ProcessRunning> inner_;
    std::size_t budget_;
    mutable std::mutex mutex_;
    Results results_;
    // Finished results in the order they finished, with their sizes.
    std::deque<std::pair<Results::iterator, std::size_t>> finished_;
    std::size_t retained_ = 0;
};

} // namespace korvane
