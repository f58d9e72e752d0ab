#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Full Unicode case folding of UTF-8 text (ICU's default folding), so that
// two names that differ only in letter case compare equal whatever their
// script: "ỨNG DỤNG" and "ứng dụng", "STRASSE" and "Straße". Every place that
// compares scheme or product names without case uses this one folding.
// Invalid UTF-8 sequences fold to U+FFFD.
std::string caseFolded(std::string_view text);

} // namespace korvane
