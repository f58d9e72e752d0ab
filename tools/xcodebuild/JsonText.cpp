#include "JsonText.h"

#include <cstdio>

namespace korvane::xcode {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '/': out += "\\/"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string jsonStringArray(const std::vector<std::string>& items, int indent)
{
    if (items.empty()) return "[\n" + std::string(indent, ' ') + "]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += std::string(indent + 2, ' ') + jsonString(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + std::string(indent, ' ') + "]";
}

} // namespace korvane::xcode
