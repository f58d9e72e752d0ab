#pragma once

#include "core/plist/PropertyList.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::detail {

// Deepest nesting of dictionaries and arrays that any of the readers accepts.
// Every reader (and the writers) refuses more, so that no recursive step -
// ours, libplist's, or the destructor of a PlistValue - can exhaust the stack.
inline constexpr int kMaxPlistDepth = 512;

// "line L, column C" of a byte offset in UTF-8 text; columns count characters.
std::string describePosition(std::string_view text, std::size_t offset);

// Parses the old text (OpenStep) form from UTF-8 text without a byte-order
// mark. Throws PlistError naming the line and column of the fault.
PlistValue parseTextPlist(std::string_view text);

} // namespace korvane::detail
