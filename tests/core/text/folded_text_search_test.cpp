#include "core/text/FoldedTextSearch.h"

#include "core/bundle/PathNames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvane {
namespace {

// The one-pass search answers exactly as a case-insensitive search for each
// text on its own, where it first occurs too: on generated texts full of near misses (each text with
// one byte changed or cut short, in any letter case, at the very start and
// end, next to bytes above 0x7f), and on the edge cases of a table.
TEST(FoldedTextSearchTest, AnswersAsASearchForEachTextOnItsOwn)
{
    const std::vector<std::string_view> texts{"CommonCrypto", "CryptoKit", "SecKey", "CCCrypt", "TLS",
                                              "_OBJC_CLASS_$_LSApplicationWorkspace", "privateapi", "jailbreak",
                                              "ptrace", "ab"};
    const FoldedTextSearch search(texts);
    const auto expected = [&](std::string_view text) {
        std::vector<bool> found;
        for (std::string_view t : texts) found.push_back(PathNames::containsIgnoringAsciiCase(text, t));
        return found;
    };
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    };
    const auto expectedPositions = [&](std::string_view text) {
        std::vector<std::size_t> positions;
        for (std::string_view t : texts) positions.push_back(lower(text).find(lower(t)));
        return positions;
    };

    const std::vector<std::string> table{
        "", "a", "ab", "AB", "xaB", "tl", "TLs", "tls\n", "\ntls", "cccryp", "CCCRYPT", "ccccrypt",
        "jailbrea\nk", "_objc_class_$_lsapplicationworkspace", "_OBJC_CLASS_$_LSApplicationWorkspac",
        "p\xc3\xa9trace ptrace", std::string("se\0ckey seckey", 14),
    };
    for (const std::string& text : table) {
        EXPECT_EQ(search.find(text), expected(text)) << text;
        EXPECT_EQ(search.firstPositions(text), expectedPositions(text)) << text;
    }

    std::mt19937 random(7);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t pieces = 1 + pick(6);
        for (std::size_t p = 0; p < pieces; ++p) {
            std::string piece(texts[pick(texts.size())]);
            for (char& c : piece) {
                if (pick(2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                else if (pick(2) && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            switch (pick(4)) {
            case 0: piece[pick(piece.size())] = static_cast<char>(pick(256)); break;
            case 1: piece.resize(piece.size() - 1); break;
            default: break;
            }
            text += piece;
            for (std::size_t filler = pick(4); filler > 0; --filler) text += static_cast<char>(pick(256));
        }
        ASSERT_EQ(search.find(text), expected(text)) << testing::PrintToString(text);
        ASSERT_EQ(search.firstPositions(text), expectedPositions(text)) << testing::PrintToString(text);
    }
}

} // namespace
} // namespace korvane
