#include "core/bundle/PathNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace korvane {
namespace {

TEST(PathNamesTest, ContainsIgnoringAsciiCase)
{
    const struct {
        const char* text;
        const char* needle;
        bool found;
    } cases[] = {
        {"Cydia.app", "cydia", true},
        {"/Applications/CYDIA.APP", "cydia.app", true},
        {"ptrace(PT_DENY_ATTACH)", "pt_deny_attach", true},
        {"abc", "", true},
        {"", "a", false},
        {"ab", "abc", false},
        {"aXbc", "abc", false},
        {"ababac", "abac", true},      // a partial match before the real one
        {"xxSTRASSE", "straße", false}, // only ASCII letters fold
        {"\xC3\x9F", "\xC3\x9F", true},
        {"[\\]^_`", "[\\]^_`", true},   // the bytes between Z and a are not letters
        {"{", "[", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathNames::containsIgnoringAsciiCase(c.text, c.needle), c.found) << c.text << " / " << c.needle;
    }
}

// Against a plain search over lowered copies, on texts over a small alphabet
// where near-matches abound.
TEST(PathNamesTest, ContainsIgnoringAsciiCaseAgreesWithAPlainSearch)
{
    std::uint64_t state = 88172645463325252ull;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::string alphabet = "aAbB[{";
    const auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
        return text;
    };
    const auto lowered = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        const std::string text = randomText(next() % 40);
        const std::string needle = randomText(1 + next() % 6);
        const bool expected = lowered(text).find(lowered(needle)) != std::string::npos;
        ASSERT_EQ(PathNames::containsIgnoringAsciiCase(text, needle), expected) << text << " / " << needle;
    }
}

} // namespace
} // namespace korvane
