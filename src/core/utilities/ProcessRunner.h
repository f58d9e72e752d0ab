#pragma once

#include "core/utilities/ProcessRunning.h"

namespace korvane {

// posix_spawn-based runner. Blocks the calling thread until the child has
// exited and both of its output pipes have been read to their end.
class ProcessRunner final : public ProcessRunning {
protected:
    ProcessOutput execute(const ProcessInvocation& invocation,
                          const StreamCallback& streamOutput) override;
};

} // namespace korvane
