#include "core/text/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

TEST(Utf8, FindsTheFirstByteOfAnInvalidSequence)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::size_t> firstInvalid;
    };
    const std::string ascii16 = "abcdefghijklmnop";
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"ascii", "plain", std::nullopt},
        {"two-byte", "\xC3\xA9", std::nullopt},
        {"three-byte", "\xE2\x82\xAC", std::nullopt},
        {"four-byte", "\xF0\x9F\x98\x80", std::nullopt},
        {"last before surrogates", "\xED\x9F\xBF", std::nullopt},
        {"first after surrogates", "\xEE\x80\x80", std::nullopt},
        {"U+FFFF", "\xEF\xBF\xBF", std::nullopt},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", std::nullopt},
        {"long ascii then two-byte", ascii16 + "\xC3\xA9qrstuvwxyz", std::nullopt},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong C1", "\xC1\xBF", 0},
        {"overlong three-byte", "\xE0\x80\xAF", 0},
        {"overlong four-byte", "\xF0\x80\x80\xAF", 0},
        {"surrogate", "ab\xED\xA0\x80", 2},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 lead", "\xF5\x80\x80\x80", 0},
        {"FF byte", "ok\xFF", 2},
        {"lone continuation", "\x80", 0},
        {"continuation after a whole character", "\xC3\xA9\xA9", 2},
        {"truncated two-byte at end", "abc\xC3", 3},
        {"truncated three-byte at end", "abcdefghij\xE2\x82", 10},
        {"bad continuation", "\xC3\x41", 0},
        {"bad third byte", "\xE2\x82\x41", 0},
        {"bad fourth byte", "\xF0\x9F\x98\x41", 0},
        // Past the word-at-a-time ASCII skip, at and off a word boundary.
        {"invalid right after 16 ascii bytes", ascii16 + "\xFF", 16},
        {"invalid inside the third word", ascii16 + "abc\xFF" + "defgh", 19},
        {"invalid after a character mid-word", "abc\xC3\xA9" + ascii16 + "\x80", 21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstInvalidUtf8(c.bytes), c.firstInvalid) << c.name;
        EXPECT_EQ(isValidUtf8(c.bytes), !c.firstInvalid.has_value()) << c.name;
        // Character by character, the walk stops exactly where the scan does.
        std::size_t at = 0;
        while (at < c.bytes.size()) {
            const std::size_t length = utf8SequenceLength(c.bytes, at);
            if (length == 0) break;
            at += length;
        }
        EXPECT_EQ(at, c.firstInvalid.value_or(c.bytes.size())) << c.name;
    }
}

TEST(Utf8, AppendsEachEncodedLengthAtItsBoundaries)
{
    struct Case {
        std::uint32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.codePoint;
        EXPECT_TRUE(isValidUtf8(out)) << std::hex << c.codePoint;
    }
}

} // namespace
} // namespace korvane
