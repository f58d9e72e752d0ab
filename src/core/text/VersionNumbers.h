#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace korvane {

// "17.5" -> {17, 5}; none for text that is not a dotted number (empty parts,
// signs, letters, or a part above 100000).
std::optional<std::vector<int>> versionNumbers(std::string_view text);

// Whether a is below b, missing parts counting as 0 ("17" == "17.0").
bool versionBelow(std::vector<int> a, std::vector<int> b);

} // namespace korvane
