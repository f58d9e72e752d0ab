#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace korvane {

// The lengths of the shortest and longest text of a collection: lines of
// other lengths can be passed over without hashing them.
template <class Texts>
std::pair<std::size_t, std::size_t> lengthRange(const Texts& texts)
{
    std::size_t shortest = std::string_view::npos;
    std::size_t longest = 0;
    for (std::string_view text : texts) {
        shortest = std::min(shortest, text.size());
        longest = std::max(longest, text.size());
    }
    return {shortest, longest};
}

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
