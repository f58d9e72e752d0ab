#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::xcode {

// JSON in the layout the real tool prints: two-space indents, " : " between
// a key and its value, keys in the order given.
std::string jsonString(std::string_view text);
std::string jsonStringArray(const std::vector<std::string>& items, int indent);

} // namespace korvane::xcode
