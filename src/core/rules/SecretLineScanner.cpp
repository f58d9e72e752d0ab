#include "core/rules/SecretLineScanner.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

namespace {

using Range = std::pair<std::size_t, std::size_t>; // byte offsets [first, second)

enum class LetterCase { sensitive, insensitive };

// A pattern's expression runs only on lines that hold one of its anchors,
// literals of which every match holds one, and, when it has companions, one
// of those too. Anchors are looked for in a binary's whole strings output at
// once, companions only in the lines found, so the rarer set is the anchors.
// A case-insensitive pattern's literals are compared without regard to ASCII
// case, and a line with any non-ASCII byte is taken to hold them, since ICU's
// case-insensitive matching lets a few non-ASCII characters stand for ASCII
// letters (the Kelvin sign for k, the long s for s). A literal is one byte or
// three and longer. A list that misses a way to match loses findings.
using Literals = std::array<std::string_view, 7>; // empty entries are unused

struct PatternSpec {
    const char* expression;
    int credentialGroup; // the part of the match that is the secret
    LetterCase letterCase;
    Literals anchors;
    Literals companions;
};

constexpr Literals apiKeyNames{"apikey", "api_key", "api-key"};
constexpr Literals credentialNames{"apikey", "api_key", "api-key", "secret", "token", "password", "passwd"};

constexpr std::array<PatternSpec, 4> patternSpecs{{
    {"AKIA[0-9A-Z]{16}", 0, LetterCase::sensitive, {"AKIA"}, {}},
    {"AIza[0-9A-Za-z\\-_]{35}", 0, LetterCase::sensitive, {"AIza"}, {}},
    {"sk_live_[0-9a-zA-Z]{24,}", 0, LetterCase::sensitive, {"sk_live_"}, {}},
    {"(?i)api[_-]?key\\s*[:=]\\s*([A-Za-z0-9_\\-]{16,})", 1, LetterCase::insensitive, apiKeyNames, {}},
}};

// Credential shapes added by the extended checks: provider tokens with fixed
// prefixes and lengths, private-key blocks, and quoted assignments to a
// key, secret, token or password name whose value is long, holds a digit and
// is not a placeholder.
constexpr std::array<PatternSpec, 6> extendedPatternSpecs{{
    {"\\bgh[pos]_[A-Za-z0-9]{36}\\b", 0, LetterCase::sensitive, {"ghp_", "gho_", "ghs_"}, {}},
    {"\\bgithub_pat_[A-Za-z0-9]{22}_[A-Za-z0-9]{59}\\b", 0, LetterCase::sensitive, {"github_pat_"}, {}},
    {"\\bxox[abposr]-[0-9]{10,13}-[0-9A-Za-z-]{20,}", 0, LetterCase::sensitive, {"xox"}, {}},
    {"-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----", 0, LetterCase::sensitive, {"PRIVATE KEY-----"}, {}},
    {"(?i)(?:api[_-]?key|secret|token|password|passwd)[\"']?\\s*[:=]\\s*[\"']"
     "(?!(?:your|xxx|placeholder|changeme|example|replace|insert|todo|<|\\$\\{|\\{\\{))"
     "(?=[^\"'\\s]*[0-9])([A-Za-z0-9_\\-+/=.!@#$%^&*~]{12,})[\"']",
     1, LetterCase::insensitive, {"\"", "'"}, credentialNames},
    {"(?i)(?:api[_-]?key|secret|token|password|passwd)\\s*=\\s*@\"(?!(?:your|xxx|placeholder|changeme|example|replace|insert|todo|<))"
     "(?=[^\"\\s]*[0-9])([A-Za-z0-9_\\-+/=.!@#$%^&*~]{12,})\"",
     1, LetterCase::insensitive, {"\""}, credentialNames},
}};

constexpr unsigned char foldedAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// Bytes of the strings output of compiled code, most common first, as
// measured on real iOS frameworks; a byte not listed is rarer than all those
// listed. Only the speed of AnchorSearch depends on it.
constexpr std::string_view commonBytes = "_etiranESodslcCA1NhupJR 3OT2FmfLIPDbyg054#B:6w8Mv9V.7HZ$kxjK";

// Finds literals of a set of patterns in one pass over a text. A literal of
// three bytes or more is looked for by its probe, the three adjacent bytes of
// it least likely in ordinary text (in every case spelling, for a
// case-insensitive literal). A bitmap holds both pairs of adjacent bytes of
// every probe; the search tests the pair at every second position, so it
// meets one of the two pairs of each probe, and the bitmap rules out nearly
// every position of ordinary text. At a position it lets through, the
// literals with that pair are compared in full. A one-byte literal, and a
// non-ASCII byte, are met the same way: the bitmap holds every pair with one.
class AnchorSearch {
public:
    using PatternSet = std::uint32_t; // bit i: pattern i

    void add(std::string_view literal, LetterCase letterCase, PatternSet patterns)
    {
        const bool folded = letterCase == LetterCase::insensitive;
        for (Anchor& anchor : anchors_) {
            if (anchor.literal == literal && anchor.folded == folded) {
                anchor.patterns |= patterns;
                return;
            }
        }
        const std::size_t index = anchors_.size();
        anchors_.push_back({literal, folded, patterns});
        if (literal.size() == 1) {
            // The pair met starts at the byte or just before it.
            for (const unsigned char byte : spellings(literal[0], folded)) {
                setEveryPairWith(byte);
                addCheck(checksByFirstByte_[byte], {index, 0});
            }
            addCheck(checksWhateverFirstByte_, {index, -1});
            return;
        }
        const std::size_t probe = probeOffset(literal, folded);
        for (const std::size_t offset : {probe, probe + 1}) {
            for (const unsigned char first : spellings(literal[offset], folded)) {
                for (const unsigned char second : spellings(literal[offset + 1], folded)) setPair(first, second);
                addCheck(checksByFirstByte_[first], {index, static_cast<std::ptrdiff_t>(offset)});
            }
        }
    }

    // Patterns tried on any text that holds a non-ASCII byte.
    void addNonAscii(PatternSet patterns)
    {
        // Bit (first | second << 8): each second byte has a row of four
        // words, whose last two are the first bytes from 0x80; the rows from
        // 0x80 on are the second bytes from 0x80.
        for (std::size_t row = 0; row < 0x100; ++row) {
            pairs_[row * 4 + 2] = pairs_[row * 4 + 3] = ~std::uint64_t{0};
        }
        std::fill(pairs_.begin() + 0x80 * 4, pairs_.end(), ~std::uint64_t{0});
        nonAscii_ |= patterns;
    }

    // A position at or after `from` next to a literal that starts at or
    // after `from`, or to a non-ASCII byte some pattern is tried on: one of
    // the pair of bytes there is in the literal or is that byte. The first
    // such pair the search meets; npos when none.
    std::size_t find(std::string_view text, std::size_t from) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        std::size_t i = from;
        for (; i + 1 < size; i += 2) {
            const unsigned pair = bytes[i] | (unsigned{bytes[i + 1]} << 8);
            if (((pairs_[pair >> 6] >> (pair & 63)) & 1) != 0 && patternsAt(text, i) != 0) return i;
        }
        // A last byte outside every pair met: it may be non-ASCII.
        if (i + 1 == size && patternsAt(text, i) != 0) return i;
        return std::string_view::npos;
    }

    // The patterns whose literals the text holds.
    PatternSet patternsIn(std::string_view text) const
    {
        PatternSet found = 0;
        for (std::size_t i = find(text, 0); i != std::string_view::npos; i = find(text, i + 1)) {
            found |= patternsAt(text, i);
        }
        return found;
    }

private:
    struct Anchor {
        std::string_view literal;
        bool folded;
        PatternSet patterns;
    };

    // A literal that may start `offset` bytes before a pair the bitmap
    // lets through.
    struct Check {
        std::size_t anchor;
        std::ptrdiff_t offset;
        bool operator==(const Check&) const = default;
    };

    static void addCheck(std::vector<Check>& checks, Check check)
    {
        if (std::find(checks.begin(), checks.end(), check) == checks.end()) checks.push_back(check);
    }

    static std::vector<unsigned char> spellings(char c, bool folded)
    {
        const auto byte = static_cast<unsigned char>(c);
        const unsigned char lower = foldedAscii(byte);
        if (!folded || lower < 'a' || lower > 'z') return {byte};
        return {lower, static_cast<unsigned char>(lower & ~0x20)};
    }

    // The offset of the three adjacent bytes whose two pairs' commonest
    // spellings are rarest together; the first on a tie.
    static std::size_t probeOffset(std::string_view literal, bool folded)
    {
        const auto rarity = [&](char c) {
            std::size_t rank = commonBytes.size();
            for (const unsigned char spelling : spellings(c, folded)) {
                rank = std::min(rank, std::min(commonBytes.find(static_cast<char>(spelling)), commonBytes.size()));
            }
            return rank;
        };
        const auto score = [&](std::size_t offset) {
            return rarity(literal[offset]) + 2 * rarity(literal[offset + 1]) + rarity(literal[offset + 2]);
        };
        std::size_t best = 0;
        for (std::size_t offset = 1; offset + 2 < literal.size(); ++offset) {
            if (score(offset) > score(best)) best = offset;
        }
        return best;
    }

    void setPair(unsigned first, unsigned second)
    {
        const unsigned pair = first | (second << 8);
        pairs_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }

    void setEveryPairWith(unsigned byte)
    {
        for (unsigned other = 0; other < 0x100; ++other) setPair(byte, other);
        // Every pair ending with the byte: the 256 bits from byte << 8.
        std::fill_n(pairs_.begin() + byte * 4, 4, ~std::uint64_t{0});
    }

    // The patterns of the literals the bitmap met by the pair at `position`,
    // and of a non-ASCII byte in that pair.
    PatternSet patternsAt(std::string_view text, std::size_t position) const
    {
        PatternSet found = 0;
        const std::string_view pair = text.substr(position, 2);
        if (std::any_of(pair.begin(), pair.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            found = nonAscii_;
        }
        for (const std::vector<Check>* checks :
             {&checksByFirstByte_[static_cast<unsigned char>(text[position])], &checksWhateverFirstByte_}) {
            for (const Check& check : *checks) {
                const Anchor& anchor = anchors_[check.anchor];
                if ((found & anchor.patterns) == anchor.patterns) continue;
                const auto start = static_cast<std::ptrdiff_t>(position) - check.offset;
                if (start >= 0 && holds(text, static_cast<std::size_t>(start), anchor)) found |= anchor.patterns;
            }
        }
        return found;
    }

    // Whether the anchor starts at `start`.
    static bool holds(std::string_view text, std::size_t start, const Anchor& anchor)
    {
        const std::string_view here = text.substr(start);
        if (here.size() < anchor.literal.size()) return false;
        for (std::size_t i = 0; i < anchor.literal.size(); ++i) {
            auto a = static_cast<unsigned char>(anchor.literal[i]);
            auto b = static_cast<unsigned char>(here[i]);
            if (anchor.folded) {
                a = foldedAscii(a);
                b = foldedAscii(b);
            }
            if (a != b) return false;
        }
        return true;
    }

    std::array<std::uint64_t, 65536 / 64> pairs_{}; // bit (first | second << 8)
    std::vector<Anchor> anchors_;
    std::array<std::vector<Check>, 256> checksByFirstByte_; // by the first byte of the pair
    std::vector<Check> checksWhateverFirstByte_;
    PatternSet nonAscii_ = 0;
};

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
    // Pattern i is patterns[i]. The patterns without companions count as
    // holding them.
    AnchorSearch anchors;
    AnchorSearch companions;
    AnchorSearch::PatternSet withoutCompanions = 0;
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

        const AnchorSearch::PatternSet bit = AnchorSearch::PatternSet{1} << impl_->patterns.size();
        for (const std::string_view anchor : spec.anchors) {
            if (!anchor.empty()) impl_->anchors.add(anchor, spec.letterCase, bit);
        }
        for (const std::string_view companion : spec.companions) {
            if (!companion.empty()) impl_->companions.add(companion, spec.letterCase, bit);
        }
        if (spec.companions[0].empty()) impl_->withoutCompanions |= bit;
        if (spec.letterCase == LetterCase::insensitive) {
            impl_->anchors.addNonAscii(bit);
            impl_->companions.addNonAscii(bit);
        }
        impl_->patterns.push_back({&spec, std::move(pattern), std::move(matcher)});
    }
}

SecretLineScanner::~SecretLineScanner() = default;

std::vector<std::string_view> SecretLineScanner::expressions(bool extendedPatterns)
{
    std::vector<std::string_view> all;
    for (const PatternSpec& spec : patternSpecs) all.emplace_back(spec.expression);
    if (extendedPatterns) {
        for (const PatternSpec& spec : extendedPatternSpecs) all.emplace_back(spec.expression);
    }
    return all;
}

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
    AnchorSearch::PatternSet candidates = impl_->anchors.patternsIn(line);
    if (candidates == 0) return {};
    if ((candidates & ~impl_->withoutCompanions) != 0) {
        candidates &= impl_->companions.patternsIn(line) | impl_->withoutCompanions;
    }
    std::vector<Range> credentials;
    bool textOpen = false;
    for (std::size_t index = 0; index < impl_->patterns.size(); ++index) {
        Impl::Compiled& compiled = impl_->patterns[index];
        if (((candidates >> index) & 1) == 0) continue;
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

std::vector<std::string_view> SecretLineScanner::matchingLines(std::string_view text)
{
    // Only the lines that hold anchors are split out and tried.
    std::vector<std::string_view> lines;
    std::size_t position = impl_->anchors.find(text, 0);
    while (position != std::string_view::npos) {
        // The pair of bytes met may start with the line feed before the line.
        if (text[position] == '\n') ++position;
        const std::size_t previousEnd = text.rfind('\n', position);
        const std::size_t begin = previousEnd == std::string_view::npos ? 0 : previousEnd + 1;
        const std::size_t end = std::min(text.find('\n', position), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        if (matches(line)) lines.push_back(line);
        if (end == text.size()) break;
        position = impl_->anchors.find(text, end + 1);
    }
    return lines;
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
