#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Matches lines against the credential patterns of the hardcoded secrets rule
// and redacts what they match. The patterns are compiled once, by the
// constructor; a pattern that does not compile is left out. One scanner holds
// stateful matchers: use it from one thread at a time.
class SecretLineScanner {
public:
    SecretLineScanner();
    ~SecretLineScanner();
    SecretLineScanner(const SecretLineScanner&) = delete;
    SecretLineScanner& operator=(const SecretLineScanner&) = delete;

    // None when no pattern matches the line. Otherwise the line with every
    // credential redacted: the whole match of a provider key, the value of a
    // generic "api key" assignment. Overlapping credentials are redacted as
    // one. A redacted credential keeps its first and last four characters;
    // each character between becomes "*".
    std::optional<std::string> redactedMatch(std::string_view line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvane
