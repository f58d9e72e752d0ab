#pragma once

#include "xcodeproject/PbxProject.h"

#include <filesystem>

namespace korvane::xcode {

// Reads an .xcconfig file: "NAME = value" and "NAME[cond=...] = value"
// lines, "//" comments, and "#include" / "#include?" of other files
// (relative to the including file; an optional include may be missing).
// Included settings come first, at the place of the include. Throws
// XcodeFileError naming the file and line for unreadable files, missing
// required includes, include cycles and lines that are not settings.
SettingList readXcconfig(const std::filesystem::path& file);

} // namespace korvane::xcode
