#include "core/text/Utf8.h"

#include <cstring>

namespace korvane {

namespace {

enum class Sequence { valid, invalid, cutShort };

// Classifies the sequence starting at p (which is before end); on valid,
// length holds its byte count.
Sequence classify(const unsigned char* p, const unsigned char* end, std::ptrdiff_t& length)
{
    const unsigned char lead = *p;
    length = 1;
    if (lead < 0x80) return Sequence::valid;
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
        return Sequence::invalid; // continuation byte, C0, C1 or F5..FF
    }
    const std::ptrdiff_t available = end - p;
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        if (i >= available) return Sequence::cutShort;
        const bool ok = i == 1 ? (p[1] >= secondLow && p[1] <= secondHigh) : (p[i] & 0xC0) == 0x80;
        if (!ok) return Sequence::invalid;
    }
    return Sequence::valid;
}

// Most text we check (tool output, sources, property lists) is ASCII: skip
// it a word at a time.
const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word & 0x8080808080808080ULL) break;
        p += 8;
    }
    return p;
}

} // namespace

std::optional<std::size_t> firstInvalidUtf8(std::string_view text)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* const end = p + text.size();
    while (p < end) {
        p = skipAscii(p, end);
        if (p == end) break;
        std::ptrdiff_t length = 0;
        if (classify(p, end, length) != Sequence::valid) return static_cast<std::size_t>(p - begin);
        p += length;
    }
    return std::nullopt;
}

std::string lenientUtf8(std::string bytes)
{
    const auto bad = firstInvalidUtf8(bytes);
    if (!bad) return bytes;
    std::string out;
    out.reserve(bytes.size() + 16);
    out.append(bytes, 0, *bad);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + *bad;
    const auto* const end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
    while (p < end) {
        const auto* run = skipAscii(p, end);
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
        p = run;
        if (p == end) break;
        std::ptrdiff_t length = 0;
        if (classify(p, end, length) == Sequence::valid) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
            p += length;
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD for the one byte that cannot start a character
            ++p;
        }
    }
    return out;
}

std::size_t incompleteUtf8Tail(std::string_view text)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    // A character is at most four bytes: only the last three can start one
    // that is still incomplete.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto* p = end - back;
        if ((*p & 0xC0) == 0x80) continue;
        std::ptrdiff_t length = 0;
        return classify(p, end, length) == Sequence::cutShort ? back : 0;
    }
    return 0;
}

bool isValidUtf8(std::string_view text) { return !firstInvalidUtf8(text); }

std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    if (at >= text.size()) return 0;
    const auto* const p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    std::ptrdiff_t length = 0;
    return classify(p, end, length) == Sequence::valid ? static_cast<std::size_t>(length) : 0;
}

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
