#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Matches lines against the credential patterns of the hardcoded secrets rule
// and redacts what they match. The patterns are compiled once, by the
// constructor; a pattern that does not compile is left out. One scanner holds
// stateful matchers: use it from one thread at a time.
class SecretLineScanner {
public:
    // extendedPatterns adds GitHub and Slack tokens, private-key blocks and
    // quoted key/secret/token/password assignments.
    explicit SecretLineScanner(bool extendedPatterns = false);
    ~SecretLineScanner();
    SecretLineScanner(const SecretLineScanner&) = delete;
    SecretLineScanner& operator=(const SecretLineScanner&) = delete;

    // None when no pattern matches the line. Otherwise the line with every
    // credential redacted: the whole match of a provider key, the value of a
    // generic "api key" assignment. Overlapping credentials are redacted as
    // one. A redacted credential keeps its first and last four characters;
    // each character between becomes "*".
    std::optional<std::string> redactedMatch(std::string_view line);

    // Whether any pattern matches the line.
    bool matches(std::string_view line);

    // The lines of `text` (separated by line feeds) that some pattern
    // matches, in order: what matches() accepts of each line, without
    // splitting out the lines no pattern could match.
    std::vector<std::string_view> matchingLines(std::string_view text);

    // The line as it may appear in a report: every match of every pattern and
    // every other run of 16 or more characters from [A-Za-z0-9+/=_-] masked,
    // each keeping its first and last four characters; a line longer than
    // 200 characters is cut to 200 around its first match, with "…" where
    // text was left out.
    std::string maskedEvidenceLine(std::string_view line);

    // The regular expressions (ICU syntax) the scanner matches, in the order
    // they are tried.
    static std::vector<std::string_view> expressions(bool extendedPatterns = false);

    static constexpr std::size_t minimumTokenRun = 16;
    static constexpr std::size_t maximumEvidenceCharacters = 200;
    static constexpr std::size_t leadingContext = 40;

private:
    std::vector<std::pair<std::size_t, std::size_t>> credentialRanges(std::string_view line);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvane
