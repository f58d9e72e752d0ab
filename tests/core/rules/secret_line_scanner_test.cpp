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

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

namespace korvane {
namespace {

// What the scanner must answer, found the plain way: every expression run on
// every line, no line passed over, with the redaction written out again.
class ReferenceScanner {
public:
    explicit ReferenceScanner(bool extended)
    {
        for (const std::string_view expression : SecretLineScanner::expressions(extended)) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(icu::StringPiece(expression.data(), static_cast<int32_t>(expression.size()))),
                0, parseError, status));
            EXPECT_TRUE(U_SUCCESS(status)) << expression;
            if (U_SUCCESS(status)) patterns_.push_back(std::move(pattern));
        }
    }

    std::size_t patternCount() const { return patterns_.size(); }

    // The credentials pattern `index` finds on the line, one for each start
    // position that has a match; the secret is group 1 where there is one.
    std::vector<std::pair<std::size_t, std::size_t>> credentials(std::size_t index, const std::string& line) const
    {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        UErrorCode status = U_ZERO_ERROR;
        UText* text = utext_openUTF8(nullptr, line.data(), static_cast<int64_t>(line.size()), &status);
        std::unique_ptr<icu::RegexMatcher> matcher(patterns_[index]->matcher(status));
        matcher->reset(text);
        const int group = matcher->groupCount() > 0 ? 1 : 0;
        std::size_t from = 0;
        while (from < line.size()) {
            status = U_ZERO_ERROR;
            if (!matcher->find(static_cast<int64_t>(from), status) || U_FAILURE(status)) break;
            found.emplace_back(matcher->start64(group, status), matcher->end64(group, status));
            from = static_cast<std::size_t>(matcher->start64(status)) + 1;
            while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
        }
        matcher.reset();
        utext_close(text);
        return found;
    }

    // The line with the credentials at `ranges` redacted; none when there are none.
    static std::optional<std::string> redacted(const std::string& line,
                                               std::vector<std::pair<std::size_t, std::size_t>> ranges)
    {
        if (ranges.empty()) return std::nullopt;
        std::sort(ranges.begin(), ranges.end());
        std::vector<bool> hidden(line.size(), false); // byte is one of a credential's inner characters
        std::size_t i = 0;
        while (i < ranges.size()) {
            auto [begin, end] = ranges[i];
            for (++i; i < ranges.size() && ranges[i].first < end; ++i) end = std::max(end, ranges[i].second);
            std::vector<std::size_t> starts;
            for (std::size_t b = begin; b < end; ++b) {
                if ((static_cast<unsigned char>(line[b]) & 0xC0) != 0x80) starts.push_back(b);
            }
            for (std::size_t k = 4; k + 4 < starts.size(); ++k) {
                const std::size_t stop = k + 1 < starts.size() ? starts[k + 1] : end;
                for (std::size_t b = starts[k]; b < stop; ++b) hidden[b] = true;
            }
        }
        std::string out;
        for (std::size_t b = 0; b < line.size(); ++b) {
            if (!hidden[b]) {
                out += line[b];
            } else if ((static_cast<unsigned char>(line[b]) & 0xC0) != 0x80) {
                out += '*';
            }
        }
        return out;
    }

private:
    std::vector<std::unique_ptr<icu::RegexPattern>> patterns_;
};

// Lines shaped like credentials and near misses: names in every case and
// spelled with the non-ASCII letters case-insensitive matching lets stand for
// ASCII ones, separators, quotes, placeholders, values of lengths around each
// pattern's bounds, bytes that are not UTF-8, with a byte dropped or changed
// here and there.
std::vector<std::string> generatedLines(std::size_t count, std::uint32_t seed)
{
    const std::vector<std::string> names = {
        "api_key", "apiKey", "API-KEY", "apikey", "api\xE2\x84\xAA" "ey", "secret", "clientSecret",
        "\xC5\xBF" "ecret", "TOKEN", "accessToken", "password", "PASSWD", "passwd", "key", "api key", "pass",
    };
    const std::vector<std::string> separators = {"=", ":", " = ", "\t:\t", " ", "==", "\xC2\xA0=", ""};
    const std::vector<std::string> quotes = {"\"", "'", "@\"", "", "`"};
    const std::vector<std::string> noise = {
        "", " ", "x", "objectForKey:", "length", "\xFF", "\xC3", "\xC3\xA9", "\r", "\t", "_", "-----BEGIN ",
        "RSA ", "EC ", "PRIVATE KEY-----", "PUBLIC KEY-----", "your", "${", "<", "Key", "9", "\"", "'",
    };
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto any = [&](const std::vector<std::string>& from) { return from[pick(from.size())]; };
    const auto run = [&](std::string_view alphabet, std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(alphabet.size())];
        return text;
    };
    const std::vector<std::string_view> alphabets = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "0123456789",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "abcdefghijklmnopqrstuvwxyz_-", "aZ09+/=.!@#$%^&*~-_",
    };
    const auto value = [&] {
        // Often one off a bound of some pattern.
        const std::size_t bounds[] = {12, 16, 20, 22, 24, 35, 36, 59};
        const std::size_t length = pick(2) == 0 ? bounds[pick(std::size(bounds))] + pick(3) - 1 : 8 + pick(60);
        std::string text = run(alphabets[pick(alphabets.size())], length);
        if (pick(4) == 0) text.insert(pick(text.size() + 1), run("0123456789-", 1 + pick(14)));
        if (pick(8) == 0) text = any({"your", "xxx", "Example", "${", "{{", "<", "todo"}) + text;
        return text;
    };
    // A well-formed provider token half of the time; else one with a run a
    // character too short or too long, or a look-alike prefix.
    const std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto near = [&](std::string_view alphabet, std::size_t length) {
        return run(alphabet, pick(2) == 0 ? length : length + pick(3) - 1);
    };
    const auto providerToken = [&]() -> std::string {
        switch (pick(7)) {
        case 0: return any({"AKIA", "AKI", "akia"}) + near(upper, 16);
        case 1: return any({"AIza", "AIzb"}) + near(std::string(alnum) + "-_", 35);
        case 2: return any({"sk_live_", "sk_test_"}) + near(alnum, 24);
        case 3: return any({"ghp_", "gho_", "ghs_", "ghx_", "gh_"}) + near(alnum, 36);
        case 4: return any({"github_pat_", "github_"}) + near(alnum, 22) + any({"_", "-"}) + near(alnum, 59);
        case 5:
            return any({"xoxb-", "xoxp-", "xoxz-", "xox-"}) + near("0123456789", 10 + pick(4)) + any({"-", "_"}) +
                   near(std::string(alnum) + "-", 20 + pick(10));
        default: return any({"AKIA", "AIza", "sk_live_", "ghp_", "github_pat_", "xoxb-"}) + value();
        }
    };
    const auto segment = [&] {
        switch (pick(3)) {
        case 0: { // a name assigned a value
            const std::string quote = any(quotes);
            const std::string closing = quote == "@\"" ? "\"" : pick(4) == 0 ? any(quotes) : quote;
            return any(names) + (pick(3) == 0 ? any(quotes) : "") + any(separators) + quote + value() + closing;
        }
        case 1: return providerToken();
        default: return "-----BEGIN " + std::string(pick(2) == 0 ? "RSA " : "") + any(noise) + "PRIVATE KEY-----";
        }
    };
    std::vector<std::string> lines;
    for (std::size_t l = 0; l < count; ++l) {
        std::string line = any(noise);
        const std::size_t segments = 1 + pick(l % 50 == 0 ? 20 : 3);
        for (std::size_t k = 0; k < segments; ++k) line += segment() + any(noise);
        for (std::size_t k = pick(3); k > 0 && !line.empty(); --k) {
            const std::size_t at = pick(line.size());
            if (pick(2) == 0) {
                line.erase(at, 1);
            } else {
                line[at] = static_cast<char>(pick(256));
            }
        }
        line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
        lines.push_back(std::move(line));
    }
    return lines;
}

// The scanner passes over lines and patterns its anchors rule out; that must
// never change an answer. Every generated line gets the reference's answer,
// and matchingLines over all of them joined finds exactly the lines the
// reference matches.
TEST(SecretLineScannerDifferentialTest, AnswersAsEveryExpressionOnEveryLine)
{
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const ReferenceScanner reference(extended);
        SecretLineScanner scanner(extended);
        const std::vector<std::string> lines = generatedLines(10000, extended ? 7 : 3);

        std::vector<std::size_t> linesPerPattern(reference.patternCount(), 0);
        std::string text;
        std::vector<std::string> expectedLines;
        for (const std::string& line : lines) {
            std::vector<std::pair<std::size_t, std::size_t>> ranges;
            for (std::size_t i = 0; i < reference.patternCount(); ++i) {
                const auto found = reference.credentials(i, line);
                if (!found.empty()) ++linesPerPattern[i];
                ranges.insert(ranges.end(), found.begin(), found.end());
            }
            const std::optional<std::string> expected = ReferenceScanner::redacted(line, std::move(ranges));
            ASSERT_EQ(scanner.redactedMatch(line), expected) << line;
            ASSERT_EQ(scanner.matches(line), expected.has_value()) << line;
            if (expected) expectedLines.push_back(line);
            text += line;
            text += '\n';
        }
        const std::vector<std::string_view> found = scanner.matchingLines(text);
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), expectedLines);
        // The corpus reaches every pattern.
        for (std::size_t i = 0; i < linesPerPattern.size(); ++i) {
            EXPECT_GT(linesPerPattern[i], 0u) << SecretLineScanner::expressions(extended)[i];
        }
    }
}

// The line boundaries of matchingLines: lines are what lies between line
// feeds, the last one with or without a line feed after it.
TEST(SecretLineScannerTextTest, MatchingLinesAreWholeLines)
{
    const std::string key = "AKIAIOSFODNN7EXAMPLE";
    const std::string kelvinKey = "api\xE2\x84\xAA" "ey=abcdefghijklmnopqrst";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"no line feed at the end", key, {key}},
        {"among other lines", "first\n" + key + " tail\nlast\n", {key + " tail"}},
        {"a credential split by a line feed", "AKIAIOSFODNN7EX\nAMPLEAKIAIOSFOD\n", {}},
        {"two credentials on a line count once", key + " " + key + "\n", {key + " " + key}},
        {"the same line twice is found twice", key + "\n" + key + "\n", {key, key}},
        {"a carriage return stays part of the line", "x\r\n" + key + "\r\n", {key + "\r"}},
        {"empty lines around", "\n\n" + key + "\n\n", {key}},
        {"non-ASCII stand-in at the very end", "plain\n" + kelvinKey, {kelvinKey}},
        {"a stray non-ASCII last byte", "plain\nAPI_KEY=\xC3", {}},
        {"anchor without a match, then a match", "AKIA too short\n" + key + "\n", {key}},
        {"a quote first on a line (a literal of one byte)", "xy\n\"token\":\"eyJhbGciOiJIUzI1NiJ9\"\nz\n",
         {"\"token\":\"eyJhbGciOiJIUzI1NiJ9\""}},
        {"a very long line", std::string(100000, 'a') + key + std::string(100000, 'b') + "\n",
         {std::string(100000, 'a') + key + std::string(100000, 'b')}},
    };
    SecretLineScanner scanner(true);
    for (const Case& c : cases) {
        const std::vector<std::string_view> found = scanner.matchingLines(c.text);
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.expected) << c.name;
    }
}

} // namespace
} // namespace korvane
