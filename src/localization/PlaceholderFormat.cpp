/*
 * Expands the header's placeholder patterns in one left-to-right pass, with append writing an
 * argument as text or as decimal, whichever alternative it holds.
 */
#include "localization/PlaceholderFormat.h"

#include <cstddef>

namespace korvane {

namespace {

void append(std::string& out, const FormatArgument& argument)
{
    if (const auto* text = std::get_if<std::string>(&argument)) {
        out += *text;
    } else {
        out += std::to_string(std::get<std::int64_t>(argument));
    }
}

} // namespace

std::string fillPlaceholders(std::string_view pattern, const std::vector<FormatArgument>& arguments)
{
    std::string out;
    out.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A "%" as the last character has nothing after it to read, so it is copied as is.
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const char conversion = pattern[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if ((conversion == '@' || conversion == 'd') && next < arguments.size()) {
            append(out, arguments[next++]);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace korvane
