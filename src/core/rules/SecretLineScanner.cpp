#include "core/rules/SecretLineScanner.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <utility>
#include <vector>

namespace korvane {

namespace {

using Range = std::pair<std::size_t, std::size_t>; // byte offsets [first, second)

// A line that cannot match a pattern is ruled out by a literal search before
// the regular expression runs; the filters must never reject a line the
// expression would match.
enum class Prefilter { literal, caseInsensitiveKey, quoted };

struct PatternSpec {
    const char* expression;
    int credentialGroup; // the part of the match that is the secret
    Prefilter prefilter;
    std::string_view literal;
};

constexpr std::array<PatternSpec, 4> patternSpecs{{
    {"AKIA[0-9A-Z]{16}", 0, Prefilter::literal, "AKIA"},
    {"AIza[0-9A-Za-z\\-_]{35}", 0, Prefilter::literal, "AIza"},
    {"sk_live_[0-9a-zA-Z]{24,}", 0, Prefilter::literal, "sk_live_"},
    {"(?i)api[_-]?key\\s*[:=]\\s*([A-Za-z0-9_\\-]{16,})", 1, Prefilter::caseInsensitiveKey, {}},
}};

// Credential shapes added by the extended checks: provider tokens with fixed
// prefixes and lengths, private-key blocks, and quoted assignments to a
// key, secret, token or password name whose value is long, holds a digit and
// is not a placeholder.
constexpr std::array<PatternSpec, 6> extendedPatternSpecs{{
    {"\\bgh[pos]_[A-Za-z0-9]{36}\\b", 0, Prefilter::literal, "gh"},
    {"\\bgithub_pat_[A-Za-z0-9]{22}_[A-Za-z0-9]{59}\\b", 0, Prefilter::literal, "github_pat_"},
    {"\\bxox[abposr]-[0-9]{10,13}-[0-9A-Za-z-]{20,}", 0, Prefilter::literal, "xox"},
    {"-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----", 0, Prefilter::literal, "PRIVATE KEY-----"},
    {"(?i)(?:api[_-]?key|secret|token|password|passwd)[\"']?\\s*[:=]\\s*[\"']"
     "(?!(?:your|xxx|placeholder|changeme|example|replace|insert|todo|<|\\$\\{|\\{\\{))"
     "(?=[^\"'\\s]*[0-9])([A-Za-z0-9_\\-+/=.!@#$%^&*~]{12,})[\"']",
     1, Prefilter::quoted, {}},
    {"(?i)(?:api[_-]?key|secret|token|password|passwd)\\s*=\\s*@\"(?!(?:your|xxx|placeholder|changeme|example|replace|insert|todo|<))"
     "(?=[^\"\\s]*[0-9])([A-Za-z0-9_\\-+/=.!@#$%^&*~]{12,})\"",
     1, Prefilter::quoted, {}},
}};

// Under case-insensitive matching ICU also lets a few non-ASCII letters (the
// Kelvin sign for k, for one) stand for ASCII ones, so any line with a
// non-ASCII byte goes to the expression.
bool mayContainKey(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x80) return true;
        if ((c | 0x20) == 'k' && i + 2 < line.size() && (line[i + 1] | 0x20) == 'e' &&
            (line[i + 2] | 0x20) == 'y') {
            return true;
        }
    }
    return false;
}

bool passesPrefilter(const PatternSpec& spec, std::string_view line)
{
    switch (spec.prefilter) {
    case Prefilter::literal: return line.find(spec.literal) != std::string_view::npos;
    case Prefilter::caseInsensitiveKey: return mayContainKey(line);
    case Prefilter::quoted: return line.find_first_of("\"'") != std::string_view::npos;
    }
    return true;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t nextCharacter(std::string_view text, std::size_t offset)
{
    ++offset;
    while (offset < text.size() && isContinuationByte(text[offset])) ++offset;
    return offset;
}

// Overlapping credentials merge into one; each merged credential keeps its
// first and last four characters.
std::string redact(std::string_view line, std::vector<Range> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (!merged.empty() && r.first < merged.back().second) {
            merged.back().second = std::max(merged.back().second, r.second);
        } else {
            merged.push_back(r);
        }
    }

    std::string out;
    out.reserve(line.size());
    std::size_t copied = 0;
    for (const auto& [begin, end] : merged) {
        out.append(line.substr(copied, begin - copied));
        std::vector<std::size_t> starts; // byte offset of each character
        for (std::size_t i = begin; i < end; i = nextCharacter(line, i)) starts.push_back(i);
        const std::size_t count = starts.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t charEnd = k + 1 < count ? starts[k + 1] : end;
            if (k < 4 || k + 4 >= count) {
                out.append(line.substr(starts[k], charEnd - starts[k]));
            } else {
                out.push_back('*');
            }
        }
        copied = end;
    }
    out.append(line.substr(copied));
    return out;
}

} // namespace

struct SecretLineScanner::Impl {
    struct Compiled {
        const PatternSpec* spec;
        std::unique_ptr<icu::RegexPattern> pattern;
        std::unique_ptr<icu::RegexMatcher> matcher;
    };
    std::vector<Compiled> patterns;
    UText* text = nullptr;

    ~Impl()
    {
        // Matchers refer to the text; they go first.
        patterns.clear();
        if (text) utext_close(text);
    }
};

SecretLineScanner::SecretLineScanner(bool extendedPatterns) : impl_(std::make_unique<Impl>())
{
    std::vector<const PatternSpec*> specs;
    for (const PatternSpec& spec : patternSpecs) specs.push_back(&spec);
    if (extendedPatterns) {
        for (const PatternSpec& spec : extendedPatternSpecs) specs.push_back(&spec);
    }
    for (const PatternSpec* specPointer : specs) {
        const PatternSpec& spec = *specPointer;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(spec.expression), 0, parseError, status));
        if (U_FAILURE(status) || !pattern) continue;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
        if (U_FAILURE(status) || !matcher) continue;
        impl_->patterns.push_back({&spec, std::move(pattern), std::move(matcher)});
    }
}

SecretLineScanner::~SecretLineScanner() = default;

std::vector<std::pair<std::size_t, std::size_t>> SecretLineScanner::credentialRanges(std::string_view line)
{
    // No pattern matches fewer than 20 ASCII characters (an AWS key; a
    // quoted "token='…'" with its 12-character value). Only ASCII lines are
    // ruled out by length: a non-ASCII letter that case-insensitive matching
    // lets stand for an ASCII one is longer than that letter in UTF-8, but
    // other bytes are left to the expressions.
    constexpr std::size_t kShortestMatch = 20;
    if (line.size() < kShortestMatch &&
        std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return {};
    }
    std::vector<Range> credentials;
    bool textOpen = false;
    for (Impl::Compiled& compiled : impl_->patterns) {
        if (!passesPrefilter(*compiled.spec, line)) continue;
        if (!textOpen) {
            UErrorCode status = U_ZERO_ERROR;
            impl_->text = utext_openUTF8(impl_->text, line.data(),
                                         static_cast<int64_t>(line.size()), &status);
            if (U_FAILURE(status)) return {};
            textOpen = true;
        }
        icu::RegexMatcher& matcher = *compiled.matcher;
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(impl_->text);
        // Every start position with a match, so that a credential overlapping
        // an earlier one is redacted too.
        std::size_t from = 0;
        while (from < line.size()) {
            status = U_ZERO_ERROR;
            if (!matcher.find(static_cast<int64_t>(from), status) || U_FAILURE(status)) break;
            const int group = compiled.spec->credentialGroup;
            const int64_t start = matcher.start64(status);
            const int64_t credentialStart = matcher.start64(group, status);
            const int64_t credentialEnd = matcher.end64(group, status);
            if (U_FAILURE(status) || start < 0) break;
            credentials.emplace_back(static_cast<std::size_t>(credentialStart),
                                     static_cast<std::size_t>(credentialEnd));
            from = nextCharacter(line, static_cast<std::size_t>(start));
        }
    }
    return credentials;
}

bool SecretLineScanner::matches(std::string_view line)
{
    return !credentialRanges(line).empty();
}

std::optional<std::string> SecretLineScanner::redactedMatch(std::string_view line)
{
    std::vector<Range> credentials = credentialRanges(line);
    if (credentials.empty()) return std::nullopt;
    return redact(line, std::move(credentials));
}

std::string SecretLineScanner::maskedEvidenceLine(std::string_view line)
{
    std::vector<Range> ranges = credentialRanges(line);
    std::size_t firstMatch = line.size();
    for (const Range& r : ranges) firstMatch = std::min(firstMatch, r.first);
    if (ranges.empty()) firstMatch = 0;

    // Whatever else on the line looks like a token: a run of 16 or more
    // characters of the alphabets keys and tokens are written in.
    const auto tokenCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' ||
               c == '_' || c == '-';
    };
    for (std::size_t i = 0; i < line.size();) {
        if (!tokenCharacter(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && tokenCharacter(line[end])) ++end;
        if (end - i >= minimumTokenRun) ranges.emplace_back(i, end);
        i = end;
    }
    const std::string masked = ranges.empty() ? std::string(line) : redact(line, std::move(ranges));

    // Redaction keeps one character for each character, so the first match
    // starts at the same character index in the masked line.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < masked.size(); i = nextCharacter(masked, i)) starts.push_back(i);
    if (starts.size() <= maximumEvidenceCharacters) return masked;
    std::size_t matchIndex = 0;
    {
        std::size_t i = 0;
        for (std::size_t offset = 0; offset < firstMatch && offset < line.size(); offset = nextCharacter(line, offset)) ++i;
        matchIndex = i;
    }
    const std::size_t total = starts.size();
    std::size_t first = matchIndex > leadingContext ? matchIndex - leadingContext : 0;
    first = std::min(first, total - maximumEvidenceCharacters);
    const std::size_t last = first + maximumEvidenceCharacters; // one past
    std::string cut;
    if (first > 0) cut += "\xE2\x80\xA6"; // …
    const std::size_t from = starts[first];
    const std::size_t to = last < total ? starts[last] : masked.size();
    cut.append(masked, from, to - from);
    if (last < total) cut += "\xE2\x80\xA6";
    return cut;
}

} // namespace korvane
