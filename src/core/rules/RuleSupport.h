#pragma once

#include <string_view>

namespace korvane {

// Calls visit with each line of tool output, without its line end; empty
// lines are passed over.
template <class Visit>
void forEachNonEmptyLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty()) visit(line);
    }
}

} // namespace korvane
