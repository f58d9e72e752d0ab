#pragma once

#include "core/process/ProcessRunning.h"

#include <chrono>
#include <vector>

namespace korvane {

// posix_spawn-based runner. Blocks the calling thread until the child has
// exited and both of its output pipes have been read to their end, or, when
// a helper the child left behind keeps them open, until they have been quiet
// for outputQuietPeriod after the child exited. Output that is not valid
// UTF-8 is kept, with U+FFFD for each byte that cannot be decoded.
//
// Every child gets a session, and so a process group, of its own. The runner
// knows the children running now, so that an interrupted program can end
// them with their helpers before it exits.
class ProcessRunner final : public ProcessRunning {
public:
    static constexpr std::chrono::milliseconds outputQuietPeriod{2000};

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
};

} // namespace korvane
