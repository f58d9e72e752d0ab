#pragma once

#include "xcodeproject/SourceRoot.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::xcode {

struct Workspace {
    std::filesystem::path path;  // the .xcworkspace folder
    std::string name;            // its name without extension
    // The projects it references, in document order, as paths on disk
    // (whether or not they exist), each once: read from disk, also once
    // however many links or spellings lead to it.
    std::vector<std::filesystem::path> projects;
};

// Reads <xcworkspace>/contents.xcworkspacedata. FileRef locations
// "group:" (relative to the enclosing groups), "container:" (relative to the
// folder holding the workspace), "absolute:" and "self:" are understood;
// references other than .xcodeproj folders are skipped. The file must be a
// regular file inside `root`, of at most kMaxWorkspaceFileBytes. Throws
// XcodeFileError naming the file for anything unreadable or malformed.
Workspace readWorkspace(const std::filesystem::path& xcworkspace, const SourceRoot& root);

inline constexpr std::size_t kMaxWorkspaceFileBytes = 8u << 20;

// The same from the file's text.
Workspace parseWorkspace(std::string_view contents, const std::filesystem::path& xcworkspace);

} // namespace korvane::xcode
