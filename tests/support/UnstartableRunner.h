#pragma once

#include "core/process/ProcessRunning.h"

#include <atomic>
#include <system_error>

namespace korvane::test {

// A runner whose every program fails to start, counting the attempts.
class UnstartableRunner final : public ProcessRunning {
public:
    std::atomic<int> attempts{0};

protected:
    ProcessOutput execute(const ProcessInvocation&, const StreamCallback&) override
    {
        ++attempts;
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "posix_spawn");
    }
};

} // namespace korvane::test
