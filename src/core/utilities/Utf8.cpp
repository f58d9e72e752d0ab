/*
 * Checks that bytes form well-formed UTF-8 and encodes single code points as UTF-8.
 * firstInvalidUtf8 walks the text once, skipping ASCII eight bytes at a time, and reports the byte
 * offset of the first bad sequence. isValidUtf8 reduces that offset to a yes or no, and appendUtf8
 * works in the other direction.
 */
#include "core/utilities/Utf8.h"

#include <cstring>

namespace korvane {

// Returns the offset of the lead byte of the first ill-formed sequence, or nullopt when every
// sequence is well formed. Empty text returns nullopt.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* const end = p + text.size();
    while (p < end) {
        // Most text we check (tool output, sources, property lists) is
        // ASCII: skip it a word at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // If any of the eight bytes has its high bit set, the word loop stops and the bytes
            // are checked one at a time. memcpy avoids any alignment requirement on p.
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        // Reached when the text ended on a word boundary inside the ASCII fast path.
        if (p == end) break;

        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::ptrdiff_t length = 0;
        // Most lead bytes allow any continuation byte second; four leads narrow this range. For
        // example, ED A0 80 fails because A0 is above 9F.
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            secondLow = 0xA0; // below is overlong
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            secondHigh = 0x9F; // above are the surrogates
        } else if (lead == 0xF0) {
            length = 4;
            secondLow = 0x90; // below is overlong
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            secondHigh = 0x8F; // above is beyond U+10FFFF
        } else {
            return static_cast<std::size_t>(p - begin); // continuation byte, C0, C1 or F5..FF
        }
        // Every failure from here on reports the lead byte's offset, not the offset of the bad
        // continuation byte.
        const auto invalid = static_cast<std::size_t>(p - begin);
        // A sequence cut off by the end of the text is invalid. For example, E2 82 as the last two
        // bytes returns the offset of E2.
        if (end - p < length) return invalid;
        if (p[1] < secondLow || p[1] > secondHigh) return invalid;
        // Only the second byte has a lead-specific range; the third and fourth bytes just need the
        // 10xxxxxx form.
        for (std::ptrdiff_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return invalid;
        }
        p += length;
    }
    return std::nullopt;
}

bool isValidUtf8(std::string_view text) { return !firstInvalidUtf8(text); }

// Chooses one to four bytes by the size of the code point and puts the high bits in the lead byte.
// For example, U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    const std::uint32_t cp = codePoint;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace korvane
