#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::test::detail {

// Appends fixed-width integers to a byte string in a chosen byte order. The
// fixture writers lay out every structure field by field, so no struct
// padding or host byte order leaks into a file.
class ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void le16(std::uint16_t v) { little(v, 2); }
    void le32(std::uint32_t v) { little(v, 4); }
    void le64(std::uint64_t v) { little(v, 8); }
    void be32(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
    }

    void bytes(std::string_view b) { out_.append(b); }

    // A NUL-padded fixed-width name field, as in segment and section names.
    void fixedName(std::string_view name, std::size_t width)
    {
        if (name.size() > width) throw std::length_error("name too long for its field: " + std::string(name));
        out_.append(name);
        out_.append(width - name.size(), '\0');
    }

    void zeros(std::size_t n) { out_.append(n, '\0'); }
    void padTo(std::size_t offset)
    {
        if (out_.size() > offset) throw std::logic_error("layout overrun while padding");
        out_.append(offset - out_.size(), '\0');
    }

    std::size_t size() const { return out_.size(); }

private:
    void little(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::string& out_;
};

inline std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Throws when a value does not fit a 32-bit on-disk field.
inline std::uint32_t checked32(std::uint64_t value, const char* what)
{
    if (value > 0xFFFFFFFFull) throw std::length_error(std::string(what) + " does not fit in 32 bits");
    return static_cast<std::uint32_t>(value);
}

inline std::uint32_t readLe32(std::string_view bytes, std::size_t offset)
{
    if (offset + 4 > bytes.size()) throw std::out_of_range("read past the end of the bytes");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return v;
}

} // namespace korvane::test::detail
