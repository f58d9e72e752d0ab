#include "core/rules/InfoPlistRule.h"

#include "core/evidence/EvidenceCodec.h"
#include "core/rules/SecretLineScanner.h"

#include <array>
#include <string_view>

namespace korvane {

namespace {

constexpr std::array<std::string_view, 4> requiredKeys{
    "CFBundleIdentifier", "CFBundleVersion", "CFBundleShortVersionString", "CFBundleExecutable"};

ScanIssue missingKeyIssue(const std::string& key)
{
    return ScanIssue{
        .id = Uuid::random(),
        .issueCode = "info_plist_missing_required_key",
        .issueParameters = {key},
        .title = "Missing required Info.plist key: " + key,
        .severity = Severity::critical,
        .category = "Metadata",
        .summary = "Required bundle metadata is missing.",
        .details = "The key " + key + " is required for App Store submissions and runtime identity.",
        .recommendation = "Add " + key + " to Info.plist with a valid value.",
        .evidence = {"Info.plist key " + key + " not found"},
    };
}

ScanIssue placeholderIdentifierIssue(const std::string& bundleID)
{
    return ScanIssue{
        .id = Uuid::random(),
        .issueCode = "info_plist_placeholder_bundle_identifier",
        .issueParameters = {bundleID},
        .title = "Placeholder bundle identifier",
        .severity = Severity::warning,
        .category = "Metadata",
        .summary = "Bundle identifier appears to use a placeholder value.",
        .details = "Using template identifiers can lead to rejection or provisioning conflicts.",
        .recommendation = "Use a production-ready reverse-DNS bundle identifier.",
        .evidence = {EvidenceCodec::encode(bundleID, std::nullopt)},
    };
}

} // namespace

std::vector<ScanIssue> InfoPlistRule::evaluate(const ScanContext& context) const
{
    std::vector<ScanIssue> issues;
    const PlistDictionary& infoPlist = context.infoPlist;
    for (std::string_view key : requiredKeys) {
        // Presence is all that counts: any type, any value.
        if (!infoPlist.contains(std::string(key))) issues.push_back(missingKeyIssue(std::string(key)));
    }
    if (const auto entry = infoPlist.find("CFBundleIdentifier"); entry != infoPlist.end()) {
        const std::string* bundleID = entry->second.asString();
        if (bundleID && bundleID->find("com.example") != std::string::npos) {
            // In a bundle this scan built, the identifier comes from build
            // settings, which an xcconfig may fill from anywhere: it is
            // shown masked, as the secrets rule shows its evidence.
            issues.push_back(placeholderIdentifierIssue(
                context.builtScheme ? SecretLineScanner().maskedEvidenceLine(*bundleID) : *bundleID));
        }
    }
    return issues;
}

} // namespace korvane
