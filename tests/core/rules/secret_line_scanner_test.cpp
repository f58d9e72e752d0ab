#include "core/rules/SecretLineScanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

std::string stars(std::size_t n) { return std::string(n, '*'); }

struct RedactionCase {
    const char* name;
    std::string line;
    std::optional<std::string> expected;
};

class SecretLineScannerTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(SecretLineScannerTest, RedactsEveryCredentialItMatches)
{
    SecretLineScanner scanner;
    const RedactionCase& c = GetParam();
    EXPECT_EQ(scanner.redactedMatch(c.line), c.expected) << c.line;
}

// Credentials used below (none real):
const std::string aws = "AKIAIOSFODNN7EXAMPLE";                          // 20
const std::string google = "AIzaSyA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tU_v";    // 39
const std::string stripe = "sk_live_4eC39HqLyjWDarjtT1zdp7dcXYZ";        // 35
const std::string kelvin = "\xE2\x84\xAA";                               // KELVIN SIGN, folds to k

INSTANTIATE_TEST_SUITE_P(
    Patterns, SecretLineScannerTest,
    ::testing::Values(
        RedactionCase{"aws_key_is_the_whole_match", "aws=" + aws + " end",
                      "aws=AKIA" + stars(12) + "MPLE end"},
        RedactionCase{"google_key_is_the_whole_match", "k:" + google,
                      "k:AIza" + stars(31) + "tU_v"},
        RedactionCase{"stripe_key_is_the_whole_match", "Bearer " + stripe + ";",
                      "Bearer sk_l" + stars(27) + "cXYZ;"},
        RedactionCase{"generic_value_only", "apiKey = abcdefghijklmnopqrst",
                      "apiKey = abcd" + stars(12) + "qrst"},
        RedactionCase{"generic_any_case_with_colon", "X-API_KEY:ABCDEFGHIJKLMNOP",
                      "X-API_KEY:ABCD" + stars(8) + "MNOP"},
        RedactionCase{"generic_hyphen_and_tabs", "Api-Key\t=\tqwerty-uiop_asdfgh",
                      "Api-Key\t=\tqwer" + stars(10) + "dfgh"},
        RedactionCase{"generic_fifteen_characters_is_not_enough", "apiKey = abcdefghijklmno",
                      std::nullopt},
        RedactionCase{"aws_key_alone_is_the_shortest_match", aws, "AKIA" + stars(12) + "MPLE"},
        RedactionCase{"aws_needs_sixteen_characters", "AKIAIOSFODNN7EXAMPL", std::nullopt},
        RedactionCase{"aws_is_case_sensitive", "akiaiosfodnn7example", std::nullopt},
        RedactionCase{"plain_text", "NSApplicationMain", std::nullopt},
        RedactionCase{"two_patterns_apart", aws + " and " + stripe,
                      "AKIA" + stars(12) + "MPLE and sk_l" + stars(27) + "cXYZ"},
        RedactionCase{"same_pattern_twice", "apikey=aaaaaaaaaaaaaaaaaa apikey=bbbbbbbbbbbbbbbbbb",
                      "apikey=aaaa" + stars(10) + "aaaa apikey=bbbb" + stars(10) + "bbbb"},
        // The generic value and the provider key are the same characters.
        RedactionCase{"generic_holding_a_provider_key", "api_key=" + aws,
                      "api_key=AKIA" + stars(12) + "MPLE"},
        RedactionCase{"generic_value_around_a_provider_key", "apikey=xyzw" + aws,
                      "apikey=xyzw" + stars(16) + "MPLE"},
        // An AWS key ending in "AI" runs into a Google key: one credential.
        RedactionCase{"partial_overlap_redacts_the_union",
                      "AKIA1234567890ABCDAIza" + std::string(35, 'x') + " tail",
                      "AKIA" + stars(49) + "xxxx tail"},
        // Two AWS matches starting four characters apart.
        RedactionCase{"overlapping_matches_of_one_pattern", "AKIAAKIA1234567890ABCDEF",
                      "AKIA" + stars(16) + "CDEF"},
        // ICU's case-insensitive matching lets the Kelvin sign stand for k.
        RedactionCase{"generic_key_spelled_with_kelvin_sign", "api" + kelvin + "ey=abcdefghijklmnopqrst",
                      "api" + kelvin + "ey=abcd" + stars(12) + "qrst"},
        RedactionCase{"credential_with_a_multibyte_character", "apikey=abc" + kelvin + "defghijklmnopqrst",
                      "apikey=abc" + kelvin + stars(13) + "qrst"}),
    [](const ::testing::TestParamInfo<RedactionCase>& info) { return std::string(info.param.name); });

TEST(SecretLineScannerReuseTest, OneScannerServesManyLines)
{
    SecretLineScanner scanner;
    EXPECT_EQ(scanner.redactedMatch("first " + aws), "first AKIA" + stars(12) + "MPLE");
    EXPECT_EQ(scanner.redactedMatch("nothing here"), std::nullopt);
    EXPECT_EQ(scanner.redactedMatch(aws.substr(0, 10)), std::nullopt);
    EXPECT_EQ(scanner.redactedMatch(google), "AIza" + stars(31) + "tU_v");
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// The patterns added by the extended checks: each fires on a real-looking
// value and stays quiet on a look-alike, and none fires without the option.
TEST(ExtendedSecretPatternsTest, FireOnRealLookingValuesOnly)
{
    struct Case {
        const char* name;
        std::string line;
        bool fires;
    };
    const std::string alnum36 = "aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3z5A";
    const Case cases[] = {
        {"github classic", "token ghp_" + alnum36, true},
        {"github oauth", "gho_" + alnum36, true},
        {"github server", "ghs_" + alnum36, true},
        {"github short", "ghp_" + alnum36.substr(0, 20), false},
        {"github fine-grained", "github_pat_11ABCDEFG0123456789abc_" + alnum36 + "abcdefghijKLMNOPQRSTUVW", true},
        {"github placeholder", "github_pat_YOUR_TOKEN_HERE", false},
        {"slack bot", "xoxb-1234567890123-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", true},
        {"slack placeholder", "xoxb-your-slack-token", false},
        {"rsa private key", "-----BEGIN RSA PRIVATE KEY-----", true},
        {"pkcs8 private key", "-----BEGIN PRIVATE KEY-----", true},
        {"public key", "-----BEGIN PUBLIC KEY-----", false},
        {"json api key", R"("apiKey": "q8Zr2LmX4vT9wK1p")", true},
        {"python api key", R"(api_key = "q8Zr2LmX4vT9wK1p")", true},
        {"objc secret", R"(clientSecret = @"Zr2LmX4vT9wK1pQ8")", true},
        {"password", R"(password: 'Tr0ub4dor&3xyz')", true},
        {"token", R"("token":"eyJhbGciOiJIUzI1NiJ9")", true},
        {"placeholder", R"("apiKey": "YOUR_API_KEY_1234")", false},
        {"template", R"(api_key = "${API_KEY_VALUE_1}")", false},
        {"short value", R"("secret": "abc123")", false},
        {"shortest quoted assignment", "token='abcdefghijk1'", true},
        {"shortest Objective-C assignment", R"(token=@"abcdefghijk1")", true},
        {"no digit", R"("password": "correcthorsebattery")", false},
        {"unquoted name only", "tokenRefreshInterval", false},
    };
    SecretLineScanner extended(true);
    SecretLineScanner standard;
    for (const Case& c : cases) {
        EXPECT_EQ(extended.matches(c.line), c.fires) << c.name;
        EXPECT_FALSE(standard.matches(c.line)) << c.name;
        if (c.fires) {
            const std::string masked = extended.maskedEvidenceLine(c.line);
            EXPECT_NE(masked.find('*'), std::string::npos) << c.name << ": " << masked;
        }
    }
}

} // namespace
} // namespace korvane
