#pragma once

#include "core/process/ProcessRunning.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace korvane {

// posix_spawn-based runner. Blocks the calling thread until the child has
// exited and both of its output pipes have been read to their end, or, when
// a helper the child left behind keeps them open, until they have been quiet
// for outputQuietPeriod after the child exited. Output that is not valid
// UTF-8 is kept, with U+FFFD for each byte that cannot be decoded.
//
// Every run has a time and memory budget (ProcessLimits): a program that
// passes either is ended, so that no input can make a tool run for ever or
// take the machine's memory. Memory is the resident size of the program
// started (not of helpers it starts), checked ten times a second.
//
// Every child gets a session, and so a process group, of its own. The runner
// knows the children running now, so that an interrupted program can end
// them with their helpers before it exits.
// The budget of one run: a program still running after `time`, or whose
// resident memory passes `memoryBytes`, is ended with its process group and
// its output comes back with ProcessOutput::limit set.
//
// The build tool (xcodebuild) runs the project's own work, which can take
// hours on a large app; its runs get buildTime, or `time` when that is longer.
struct ProcessLimits {
    static constexpr std::chrono::seconds defaultTime{10 * 60};
    static constexpr std::chrono::seconds buildTime{4 * 60 * 60};
    static constexpr std::uint64_t defaultMemoryBytes = std::uint64_t{4} << 30;

    std::chrono::seconds time = defaultTime;
    std::uint64_t memoryBytes = defaultMemoryBytes;

    // The defaults, each replaced by KORVANE_TOOL_TIME_LIMIT (seconds) or
    // KORVANE_TOOL_MEMORY_LIMIT (MiB) when that is a positive whole number.
    static ProcessLimits fromEnvironment();
};

class ProcessRunner final : public ProcessRunning {
public:
    static constexpr std::chrono::milliseconds outputQuietPeriod{2000};

    explicit ProcessRunner(ProcessLimits limits = ProcessLimits::fromEnvironment());
    const ProcessLimits& limits() const { return limits_; }

    // Process ids (and process-group ids) of the children running now.
    static std::vector<int> runningChildren();

    // Sends SIGTERM to the process group of every running child, then
    // SIGKILL to those not gone after grace. Children started afterwards are
    // killed at once: call it only when the program is about to exit.
    static void terminateRunningChildren(std::chrono::milliseconds grace);

    // The same for the children running now only: children started later
    // run as usual. For stopping one piece of work in a program that goes on.
    static void endRunningChildren(std::chrono::milliseconds grace);

protected:
    ProcessOutput execute(const ProcessInvocation& invocation,
                          const StreamCallback& streamOutput) override;

private:
    ProcessLimits limits_;
};

} // namespace korvane
