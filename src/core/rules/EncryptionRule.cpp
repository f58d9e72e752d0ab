#include "core/rules/EncryptionRule.h"

#include "core/rules/support/CodeUnits.h"

#include <array>
#include <string_view>

namespace korvane {

namespace {

constexpr std::array<std::string_view, 5> markerTexts{"CommonCrypto", "CryptoKit", "SecKey", "CCCrypt",
                                                  "TLS"};

ScanIssue executableMissingIssue()
{
    return ScanIssue{
        .id = Uuid::random(),
        .issueCode = "encryption_executable_missing",
        .issueParameters = {},
        .title = "Executable not found for encryption checks",
        .severity = Severity::warning,
        .category = "Compliance",
        .summary = "App executable could not be inspected.",
        .details = "Without executable analysis, encryption usage declarations may be incomplete.",
        .recommendation = "Ensure CFBundleExecutable is set and points to a valid binary.",
        .evidence = {},
    };
}

} // namespace

std::span<const std::string_view> EncryptionRule::markers()
{
    return markerTexts;
}

std::vector<ScanIssue> EncryptionRule::evaluate(const ScanContext& context) const
{
    if (!context.executableURL) return {executableMissingIssue()};

    // The markers are ASCII, so folding ASCII letters is as good as a
    // locale-aware case-insensitive search for them.
    const auto facts = CodeUnits::stringFacts(*context.executableURL, context);
    std::vector<std::string> found;
    for (std::string_view marker : markerTexts) {
        if (facts->contains(marker)) found.emplace_back(marker);
    }
    if (found.empty()) return {};

    if (const auto declaration = context.infoPlist.find("ITSAppUsesNonExemptEncryption");
        declaration != context.infoPlist.end() && declaration->second.readAsBoolean().has_value()) {
        return {};
    }

    return {ScanIssue{
        .id = Uuid::random(),
        .issueCode = "encryption_missing_declaration",
        .issueParameters = {},
        .title = "Encryption usage detected without declaration",
        .severity = Severity::warning,
        .category = "Compliance",
        .summary = "Encryption-related symbols exist but ITSAppUsesNonExemptEncryption is missing.",
        .details = "App Store Connect requires explicit encryption metadata for export compliance.",
        .recommendation = "Set ITSAppUsesNonExemptEncryption to true/false based on your implementation.",
        .evidence = std::move(found),
    }};
}

} // namespace korvane
