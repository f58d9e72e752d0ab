#pragma once

#include "core/process/ProcessRunner.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

using ToolResult = ProcessOutput;

// Runs a real tool through the product's runner and waits for it. For tests
// that check fixtures against the real tools.
inline ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    ProcessRunner runner;
    return runner.run(ProcessInvocation{program, arguments, std::nullopt, {}});
}

} // namespace korvane::test
