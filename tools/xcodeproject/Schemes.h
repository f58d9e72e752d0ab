#pragma once

#include "xcodeproject/SourceRoot.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::xcode {

// A scheme file found in a project or workspace, not yet read.
struct SchemeFile {
    std::string name;  // the file name without ".xcscheme"
    std::filesystem::path file;
    bool shared = false;
};

// A target a scheme builds: its id and name in the project named by
// `project` (resolved from the "container:" reference).
struct SchemeBuildable {
    std::string blueprintId;
    std::string blueprintName;
    std::filesystem::path project;
};

struct Scheme {
    std::string name;
    // Targets the build action builds for running, in order.
    std::vector<SchemeBuildable> buildables;
    // The configurations of the run and archive actions (may be empty).
    std::string launchConfiguration;
    std::string archiveConfiguration;
};

// The shared schemes (xcshareddata/xcschemes) then the user ones
// (xcuserdata/*/xcschemes) of a .xcodeproj or .xcworkspace folder. A user
// scheme with the name of a shared one is left out. A scheme file that is
// not a regular file inside `root` is left out too, with a line in
// `warnings`.
std::vector<SchemeFile> findSchemes(const std::filesystem::path& container, const SourceRoot& root,
                                    std::vector<std::string>& warnings);

inline constexpr std::size_t kMaxSchemeFileBytes = 8u << 20;

// Reads one .xcscheme file. `containerFolder` is the folder its
// "container:" references are relative to: the folder that holds the
// project or workspace the scheme belongs to. Only a regular file inside
// `root` is read. Throws XcodeFileError.
Scheme readScheme(const SchemeFile& scheme, const std::filesystem::path& containerFolder, const SourceRoot& root);
Scheme parseScheme(std::string_view xml, const std::string& name, const std::filesystem::path& file,
                   const std::filesystem::path& containerFolder);

// Sorts scheme or target names the way the listings print them: ignoring
// letter case first.
void sortNames(std::vector<std::string>& names);
bool nameOrder(const std::string& a, const std::string& b);

} // namespace korvane::xcode
