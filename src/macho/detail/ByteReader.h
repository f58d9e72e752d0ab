/*
 * Reads fixed-width integers, slices and NUL-terminated strings from a byte span it only views, so
 * the bytes must outlive the reader and every view it returns. Every read goes through require,
 * which throws MachOError with the label, offset, length and span size. Integers are assembled
 * byte by byte in the chosen order, so neither alignment nor host byte order matters.
 */
#pragma once

#include "macho/MachOError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::macho::detail {

// Bounds-checked reads of fixed-width integers from a byte span. Every read
// checks offset and width against the span without overflowing, and throws
// MachOError naming what was being read.
class ByteReader {
public:
    ByteReader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    std::size_t size() const { return bytes_.size(); }
    std::string_view bytes() const { return bytes_; }
    bool bigEndian() const { return bigEndian_; }

    bool fits(std::uint64_t offset, std::uint64_t length) const
    {
        // The subtraction form avoids overflow of offset + length. For example, with 10 bytes,
        // offset 8 and length 2 fit, length 3 does not, and offset 10 with length 0 fits.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    void require(std::uint64_t offset, std::uint64_t length, const char* what) const
    {
        if (!fits(offset, length)) {
            throw MachOError(std::string(what) + " at offset " + std::to_string(offset) + " (" +
                             std::to_string(length) + " bytes) runs past the end of the data (" +
                             std::to_string(bytes_.size()) + " bytes)");
        }
    }

    std::uint8_t u8(std::uint64_t offset, const char* what) const
    {
        require(offset, 1, what);
        return static_cast<std::uint8_t>(bytes_[offset]);
    }
    std::uint16_t u16(std::uint64_t offset, const char* what) const
    {
        return static_cast<std::uint16_t>(read(offset, 2, what));
    }
    std::uint32_t u32(std::uint64_t offset, const char* what) const
    {
        return static_cast<std::uint32_t>(read(offset, 4, what));
    }
    std::uint64_t u64(std::uint64_t offset, const char* what) const { return read(offset, 8, what); }

    std::string_view slice(std::uint64_t offset, std::uint64_t length, const char* what) const
    {
        require(offset, length, what);
        // After require, both values are at most the span size, so the casts to size_t keep them.
        return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    // A NUL-terminated string starting at offset; the NUL must lie inside the
    // span.
    std::string_view cString(std::uint64_t offset, const char* what) const
    {
        // A length of 0 only requires offset <= size. At offset == size the rest is empty, so the
        // call throws as unterminated.
        require(offset, 0, what);
        const std::string_view rest = bytes_.substr(static_cast<std::size_t>(offset));
        const auto end = rest.find('\0');
        if (end == std::string_view::npos) {
            throw MachOError(std::string(what) + " at offset " + std::to_string(offset) +
                             " is not terminated inside its data");
        }
        return rest.substr(0, end);
    }

private:
    std::uint64_t read(std::uint64_t offset, int width, const char* what) const
    {
        require(offset, static_cast<std::uint64_t>(width), what);
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            // Big endian takes bytes from the lowest address up, little endian from the highest
            // down, so the most significant byte always enters v first. For example, the
            // little-endian bytes 01 02 read as 0x0201.
            const auto byte = static_cast<std::uint8_t>(bytes_[offset + (bigEndian_ ? i : width - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

    std::string_view bytes_;
    bool bigEndian_;
};

} // namespace korvane::macho::detail
