#pragma once

#include "xcodeproject/PbxProject.h"
#include "xcodeproject/SourceRoot.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::xcode {

// Largest xcconfig file read, and most bytes read for one base
// configuration with everything it includes (a file included twice counts
// twice).
inline constexpr std::size_t kMaxXcconfigFileBytes = 2u << 20;
inline constexpr std::size_t kMaxXcconfigTotalBytes = 16u << 20;

// Reads an .xcconfig file: "NAME = value" and "NAME[cond=...] = value"
// lines, "//" comments, and "#include" / "#include?" of other files
// (relative to the including file; an optional include may be missing).
// Included settings come first, at the place of the include. Only regular
// files inside `root` are read: an optional include that is not one is
// skipped with a line in `warnings`. Throws XcodeFileError naming the file
// and line for unreadable files, missing or refused required includes,
// include cycles, files over the limits above and lines that are not
// settings.
SettingList readXcconfig(const std::filesystem::path& file, const SourceRoot& root, std::vector<std::string>& warnings);

} // namespace korvane::xcode
