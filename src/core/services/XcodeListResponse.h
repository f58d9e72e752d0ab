#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The part of the build tool's JSON scheme listing that Korvane reads:
// {"project": {"schemes": [...]}, "workspace": {"schemes": [...]}}. Every
// other key is ignored and each of these may be missing (or null).
struct XcodeListResponse {
    struct Container {
        std::optional<std::vector<std::string>> schemes;
        friend bool operator==(const Container&, const Container&) = default;
    };

    std::optional<Container> project;
    std::optional<Container> workspace;

    friend bool operator==(const XcodeListResponse&, const XcodeListResponse&) = default;

    // None when the text is not one JSON object of that shape (a known key
    // holding the wrong type counts as not that shape).
    static std::optional<XcodeListResponse> decode(std::string_view json);
};

} // namespace korvane
