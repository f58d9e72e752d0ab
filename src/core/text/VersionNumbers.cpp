#include "core/text/VersionNumbers.h"

#include <algorithm>

namespace korvane {

std::optional<std::vector<int>> versionNumbers(std::string_view text)
{
    std::vector<int> parts;
    int value = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (value > 100000) return std::nullopt;
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c == '.' && digits) {
            parts.push_back(value);
            value = 0;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    parts.push_back(value);
    return parts;
}

bool versionBelow(std::vector<int> a, std::vector<int> b)
{
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a < b;
}

} // namespace korvane
