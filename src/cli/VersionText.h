#pragma once

#include <string>
#include <string_view>

namespace korvane::cli {

// What `--version` prints: the program and version, the commit it was built
// from (when the tree was a git checkout at configure time), the licence,
// and the versions of the libraries the checks rest on. `extraLines` is
// appended as it is (the desktop application adds Qt's line).
std::string versionText(std::string_view program, std::string_view extraLines = {});

} // namespace korvane::cli
