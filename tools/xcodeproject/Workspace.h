#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::xcode {

struct Workspace {
    std::filesystem::path path;  // the .xcworkspace folder
    std::string name;            // its name without extension
    // The projects it references, in document order, as paths on disk
    // (whether or not they exist).
    std::vector<std::filesystem::path> projects;
};

// Reads <xcworkspace>/contents.xcworkspacedata. FileRef locations
// "group:" (relative to the enclosing groups), "container:" (relative to the
// folder holding the workspace), "absolute:" and "self:" are understood;
// references other than .xcodeproj folders are skipped. Throws
// XcodeFileError naming the file for anything unreadable or malformed.
Workspace readWorkspace(const std::filesystem::path& xcworkspace);

// The same from the file's text.
Workspace parseWorkspace(std::string_view contents, const std::filesystem::path& xcworkspace);

} // namespace korvane::xcode
