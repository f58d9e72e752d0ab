#pragma once

#include <filesystem>
#include <string>

namespace korvane {

namespace ToolArguments {

// A file path as a tool argument. A relative path is anchored at the working
// folder, so that a name starting with "-" reaches the tool as a file and not
// as an option; an absolute path is passed as it is.
std::string filePath(const std::filesystem::path& file);

} // namespace ToolArguments

} // namespace korvane
