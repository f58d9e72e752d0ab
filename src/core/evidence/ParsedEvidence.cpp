#include "core/evidence/ParsedEvidence.h"

#include <array>
#include <utility>

namespace korvane {

namespace {

struct InferredSourceRow {
    std::string_view issueCode;
    std::string_view file;
    std::string_view note;
};

// Codes whose evidence points at a known file even when stored without a
// source. Some codes are kept for reports written by other versions.
constexpr std::array<InferredSourceRow, 22> inferredSources{{
    {"ats_arbitrary_loads", "Info.plist", ""},
    {"ats_exception_domains", "Info.plist", ""},
    {"ats_arbitrary_loads_enabled", "Info.plist", ""},
    {"ats_exception_domains_detected", "Info.plist", ""},
    {"info_plist_key_missing", "Info.plist", ""},
    {"bundle_identifier_invalid", "Info.plist", ""},
    {"ios_usage_description_missing", "Info.plist", ""},
    {"ios_version_missing", "Info.plist", ""},
    {"privacy_manifest_missing", "PrivacyInfo.xcprivacy", ""},
    {"privacy_manifest_invalid", "PrivacyInfo.xcprivacy", ""},
    {"privacy_manifest_required_reason_api_missing", "PrivacyInfo.xcprivacy", ""},
    {"linked_frameworks_risky_reference", "Binary output", "Resolved from compiled artifact"},
    {"linked_frameworks_inspection_failed", "Binary output", "Resolved from compiled artifact"},
    {"binary_private_api_symbols", "Binary output", "Resolved from compiled artifact"},
    {"binary_suspicious_strings", "Binary output", "Resolved from compiled artifact"},
    {"hardcoded_secret_detected", "Binary output", "Resolved from compiled artifact"},
    {"hardcoded_secret_scan_incomplete", "Binary output", "Resolved from compiled artifact"},
    {"mac_sandbox_missing", "App entitlements", ""},
    {"mac_debug_entitlement_enabled", "App entitlements", ""},
    {"build_setting_code_signing_disabled", "project.pbxproj", ""},
    {"build_setting_code_signing_required_false", "project.pbxproj", ""},
    {"build_setting_no_development_team", "project.pbxproj", ""},
}};

std::optional<std::string> present(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

} // namespace

std::optional<std::string> inferredSource(const ScanIssue& issue, std::string_view value)
{
    if (value.find('/') != std::string_view::npos) {
        // The last path component, as a path library would give it: trailing
        // slashes do not count.
        std::string_view trimmed = value;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
        const auto slash = trimmed.rfind('/');
        std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
        if (last.empty()) last = "/";
        return EvidenceCodec::makeSource(std::string(last), std::nullopt, std::nullopt);
    }
    if (!issue.issueCode) return std::nullopt;
    for (const auto& row : inferredSources) {
        if (row.issueCode == *issue.issueCode) {
            return EvidenceCodec::makeSource(present(row.file), std::nullopt, present(row.note));
        }
    }
    return std::nullopt;
}

std::vector<ParsedEvidence> parsedEvidence(const ScanIssue& issue)
{
    std::vector<ParsedEvidence> result;
    result.reserve(issue.evidence.size());
    for (std::size_t i = 0; i < issue.evidence.size(); ++i) {
        const std::string& stored = issue.evidence[i];
        DecodedEvidence decoded = EvidenceCodec::decode(stored);
        std::optional<std::string> source = decoded.source;
        if (!source) source = inferredSource(issue, decoded.value);
        result.push_back(ParsedEvidence{std::to_string(i) + "-" + stored, std::move(decoded.value),
                                        EvidenceCodec::parseSource(source)});
    }
    return result;
}

} // namespace korvane
