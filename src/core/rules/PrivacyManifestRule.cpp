#include "core/rules/PrivacyManifestRule.h"

#include "core/evidence/EvidenceCodec.h"

namespace korvane {

namespace {

ScanIssue privacyIssue(const char* code, Severity severity, const char* title, const char* summary,
                       const char* details, const char* recommendation,
                       std::vector<std::string> evidence)
{
    return ScanIssue{
        .id = Uuid::random(),
        .issueCode = code,
        .issueParameters = {},
        .title = title,
        .severity = severity,
        .category = "Privacy",
        .summary = summary,
        .details = details,
        .recommendation = recommendation,
        .evidence = std::move(evidence),
    };
}

} // namespace

std::vector<ScanIssue> PrivacyManifestRule::evaluate(const ScanContext& context) const
{
    if (!context.privacyManifestURL) {
        return {privacyIssue(
            "privacy_manifest_missing", Severity::warning, "Privacy manifest missing",
            "PrivacyInfo.xcprivacy was not found in the app bundle.",
            "Apps and SDKs accessing required reason APIs should provide a privacy manifest.",
            "Add PrivacyInfo.xcprivacy and declare collected data and required reason API usage.", {})};
    }

    const std::string path = EvidenceCodec::encode(context.privacyManifestURL->string(), std::nullopt);
    // Read and parse failures are the rule's failure, not a finding.
    const PlistValue manifest = PropertyList::readFile(*context.privacyManifestURL, "privacy manifest");
    const PlistDictionary* top = manifest.asDictionary();
    if (!top) {
        return {privacyIssue(
            "privacy_manifest_invalid_format", Severity::critical, "Invalid privacy manifest format",
            "PrivacyInfo.xcprivacy is malformed.",
            "The manifest could not be parsed as a property list dictionary.",
            "Validate the manifest in Xcode and correct plist structure.", {path})};
    }
    if (top->contains("NSPrivacyCollectedDataTypes")) return {};
    return {privacyIssue(
        "privacy_manifest_missing_collected_data", Severity::warning,
        "Privacy manifest missing collected data declaration",
        "NSPrivacyCollectedDataTypes key is missing.",
        "If your app collects data, the manifest should declare data categories and tracking status.",
        "Add NSPrivacyCollectedDataTypes with accurate declarations.", {path})};
}

} // namespace korvane
