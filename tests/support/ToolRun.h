#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

struct ToolResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string standardOutput;
    std::string standardError;
};

// Runs a program by absolute path, without a shell, and waits for it; both
// output streams are captured. For tests that check fixtures against the
// real tools; the product goes through ProcessRunning instead.
// Throws std::system_error when the program cannot be started.
ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace korvane::test
