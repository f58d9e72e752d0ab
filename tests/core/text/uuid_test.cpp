#include "core/text/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane {
namespace {

TEST(Uuid, RandomIsVersion4WithRfcVariantAndUpperCaseText)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 0b10);

        const std::string text = id.text();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(text[k], '-') << text;
            } else {
                EXPECT_NE(std::string("0123456789ABCDEF").find(text[k]), std::string::npos) << text;
            }
        }
        EXPECT_EQ(Uuid::parse(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, TextAndParseAgreeOnByteLayout)
{
    const Uuid id{Uuid::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A,
                              0x69, 0x78}};
    EXPECT_EQ(id.text(), "01234567-89AB-CDEF-0F1E-2D3C4B5A6978");
    EXPECT_EQ(Uuid::parse("01234567-89ab-cdef-0f1e-2d3c4b5a6978"), id);
    EXPECT_EQ(Uuid::parse("01234567-89aB-CdEf-0F1e-2d3C4b5A6978"), id);
    EXPECT_EQ(Uuid{}.text(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ParseRefusesAnythingButTheCanonicalForm)
{
    const char* cases[] = {
        "",
        "01234567-89AB-CDEF-0F1E-2D3C4B5A697",     // 35 characters
        "01234567-89AB-CDEF-0F1E-2D3C4B5A69789",   // 37 characters
        "{01234567-89AB-CDEF-0F1E-2D3C4B5A6978}",  // braces
        "0123456789ABCDEF0F1E2D3C4B5A6978",        // no hyphens
        "0123456-789AB-CDEF-0F1E-2D3C4B5A6978",    // hyphen one place early
        "01234567-89AB-CDEF-0F1E_2D3C4B5A6978",    // wrong separator
        "01234567-89AB-CDEF-0F1E-2D3C4B5A697G",    // non-hex digit
        "01234567-89AB-CDEF-0F1E-2D3C4B5A697 ",    // trailing space
        "01234567-89AB-CDEF-0F1E--D3C4B5A6978",    // hyphen in a digit place
        "+1234567-89AB-CDEF-0F1E-2D3C4B5A6978",    // sign
    };
    for (const char* text : cases) EXPECT_FALSE(Uuid::parse(text).has_value()) << '"' << text << '"';
}

} // namespace
} // namespace korvane
