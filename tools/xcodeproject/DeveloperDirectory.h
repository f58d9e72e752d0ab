#pragma once

#include <filesystem>

namespace korvane::xcode {

// The developer folder the stand-ins report: $DEVELOPER_DIR when it is set
// and not empty (as the real selector honours it), otherwise the folder the
// stand-ins themselves are installed in.
std::filesystem::path developerDirectory();

// The version line of both stand-ins.
inline constexpr const char* kStandInVersion = "1.0";

} // namespace korvane::xcode
