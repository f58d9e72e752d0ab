#pragma once

#include "localization/L10n.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Fills a table text: "%@" and "%d" each take the next argument, left to
// right, "%%" writes "%". A text argument is written as is, an integer in
// plain decimal, whichever of the two placeholders asks for it. A placeholder
// with no argument left, and any other "%" sequence, stays as written;
// surplus arguments are ignored. Never throws on a mismatch.
std::string fillPlaceholders(std::string_view pattern, const std::vector<FormatArgument>& arguments);

} // namespace korvane
