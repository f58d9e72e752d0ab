#pragma once

#include "core/process/ProcessRunner.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

// Runs Korvane's stand-in programs from the build tree, as the product does:
// through the runner, by absolute path, in the folder that holds the input.
inline ProcessOutput runStandIn(const std::string& program, const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder = std::filesystem::temp_directory_path(),
                                std::map<std::string, std::string> environment = {})
{
    ProcessRunner runner;
    return runner.run(ProcessInvocation{binaryDir() / "libexec" / "korvane" / program, arguments, workingFolder,
                                        std::move(environment)});
}

inline ProcessOutput xcodebuild(const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder = std::filesystem::temp_directory_path())
{
    return runStandIn("xcodebuild", arguments, workingFolder);
}

// Lines of text, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The "    NAME = value" lines of the first settings block as a map; the
// block's header must name `target`.
inline std::map<std::string, std::string> settingsBlock(const std::string& output, const std::string& target)
{
    std::map<std::string, std::string> values;
    bool inBlock = false;
    for (const std::string& line : linesOf(output)) {
        if (line == "Build settings for action build and target " + target + ":") {
            inBlock = true;
            continue;
        }
        if (!inBlock) continue;
        if (line.empty()) break;
        const std::size_t eq = line.find(" = ");
        if (line.rfind("    ", 0) != 0 || eq == std::string::npos) continue;
        values[line.substr(4, eq - 4)] = line.substr(eq + 3);
    }
    return values;
}

} // namespace korvane::test
