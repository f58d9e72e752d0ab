#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A 128-bit UUID. Text form is the canonical 8-4-4-4-12 layout with upper-case
// hexadecimal digits (36 characters).
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default; // the nil UUID
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random version-4 UUID from the operating system's random source.
    static Uuid random();

    // Parses the canonical 36-character form, either letter case. Anything
    // else (missing hyphens, braces, wrong length, non-hex digits) gives none.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

} // namespace korvane

template <>
struct std::hash<korvane::Uuid> {
    std::size_t operator()(const korvane::Uuid& uuid) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : uuid.bytes()) {
            h ^= b;
            h *= 1099511628211ull;
        }
        return h;
    }
};
