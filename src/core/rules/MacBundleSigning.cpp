// The signing branch of the App Store distribution rule: a macOS bundle given
// directly is judged by its code signature and entitlements, as the
// code-signing tool displays them.

#include "core/rules/AppStoreDistributionRule.h"

#include "core/rules/RuleSupport.h"
#include "core/process/DeveloperTools.h"
#include "core/bundle/PathNames.h"
#include "core/process/ToolArguments.h"
#include "core/plist/PlistPreflight.h"

#include <cctype>

namespace korvane {

namespace {

constexpr const char* kSandboxKey = "com.apple.security.app-sandbox";
constexpr const char* kGetTaskAllowKey = "com.apple.security.get-task-allow";


// The signature report is read by line and key, as the tool writes it: one
// "Key=value" per line. A value that merely contains "Authority=" or
// "(runtime)" (an identifier, a path, a certificate name) proves nothing.
std::string_view withoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A line that starts with "Authority=".
bool showsSigningAuthority(std::string_view report)
{
    bool found = false;
    forEachNonEmptyLine(report, [&](std::string_view line) {
        if (line.starts_with("Authority=")) found = true;
    });
    return found;
}

// Hardened runtime is on when the flags of the first CodeDirectory line name
// it: "flags=0x10000(runtime)", or among other flags as in
// "flags=0x12000(library-validation,runtime)".
bool showsHardenedRuntime(std::string_view report)
{
    bool seen = false;
    bool found = false;
    forEachNonEmptyLine(report, [&](std::string_view line) {
        line = withoutCarriageReturn(line);
        if (seen || !line.starts_with("CodeDirectory ")) return;
        seen = true;
        const auto flags = line.find(" flags=0x");
        if (flags == std::string_view::npos) return;
        std::size_t at = flags + std::string_view(" flags=0x").size();
        while (at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at]))) ++at;
        if (at >= line.size() || line[at] != '(') return;
        const auto close = line.find(')', at);
        if (close == std::string_view::npos) return;
        std::string_view names = line.substr(at + 1, close - at - 1);
        while (!names.empty()) {
            const auto comma = names.find(',');
            if (names.substr(0, comma) == "runtime") found = true;
            names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
        }
    });
    return found;
}

std::optional<bool> booleanEntitlement(const PlistDictionary& entitlements, const char* key)
{
    const auto entry = entitlements.find(key);
    if (entry == entitlements.end()) return std::nullopt;
    return entry->second.readAsBoolean();
}

} // namespace

std::optional<PlistDictionary> AppStoreDistributionRule::parseEntitlements(std::string_view output)
{
    const auto start = output.find("<?xml");
    const auto close = output.find("</plist>");
    if (start == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    const auto end = close + std::string_view("</plist>").size();
    if (end < start) return std::nullopt;
    // Entitlements are held to the size of any property list Korvane reads.
    if (end - start > detail::kMaxPlistFileBytes) return std::nullopt;
    try {
        const PlistValue value = PropertyList::parse(output.substr(start, end - start));
        if (const PlistDictionary* dictionary = value.asDictionary()) return *dictionary;
    } catch (const PlistError&) {
    }
    return std::nullopt;
}

std::vector<ScanIssue> AppStoreDistributionRule::evaluateMacBundleSigning(const ScanContext& context)
{
    const std::filesystem::path& codesign = context.developerTools().codesign;
    const std::string bundle = ToolArguments::filePath(context.appURL);
    std::vector<ScanIssue> issues;

    const ProcessOutput entitlementsRun =
        context.processRunner->run(ProcessInvocation{codesign, {"-d", "--entitlements", ":-", bundle}, std::nullopt, {}});
    const std::string entitlementsText = entitlementsRun.merged();
    const std::optional<PlistDictionary> entitlements =
        entitlementsRun.exitCode == 0 ? parseEntitlements(entitlementsText) : std::nullopt;
    if (!entitlements) {
        issues.push_back(AppStoreDistributionRule::complianceIssue("mac_entitlements_unreadable", Severity::warning,
                                      "Unable to inspect macOS entitlements",
                                      "Entitlements could not be read from the app bundle.", entitlementsText,
                                      "Ensure the app is code signed and rerun scan."));
    } else {
        if (booleanEntitlement(*entitlements, kSandboxKey) != true) {
            issues.push_back(AppStoreDistributionRule::complianceIssue(
                "mac_sandbox_missing", Severity::critical, "App Sandbox is disabled for macOS bundle",
                "Mac App Store submissions require App Sandbox to be enabled.",
                "The entitlement `com.apple.security.app-sandbox` is missing or set to false.",
                "Enable App Sandbox in Signing & Capabilities and rebuild the archive.",
                {"com.apple.security.app-sandbox = false"}));
        }
        if (booleanEntitlement(*entitlements, kGetTaskAllowKey) == true) {
            issues.push_back(AppStoreDistributionRule::complianceIssue(
                "mac_get_task_allow_enabled", Severity::warning, "Debug entitlement is enabled in app bundle",
                "`com.apple.security.get-task-allow` should be false for release uploads.",
                "The app bundle appears to be signed with a debug entitlement.",
                "Archive with Release configuration and distribution signing.",
                {"com.apple.security.get-task-allow = true"}));
        }
    }

    const ProcessOutput detailsRun =
        context.processRunner->run(ProcessInvocation{codesign, {"-dvv", bundle}, std::nullopt, {}});
    if (detailsRun.exitCode != 0) return issues;
    const std::string signatureReport = detailsRun.merged();

    if (!showsSigningAuthority(signatureReport)) {
        std::vector<std::string> evidence;
        forEachNonEmptyLine(signatureReport, [&](std::string_view line) {
            if (PathNames::asciiLowercased(std::string(line)).find("signature=") != std::string::npos) {
                evidence.emplace_back(line);
            }
        });
        issues.push_back(AppStoreDistributionRule::complianceIssue("mac_signing_identity_invalid", Severity::critical,
                                      "App bundle signing identity is not App Store ready",
                                      "No valid distribution authority was detected in code signature.",
                                      "Unsigned/ad-hoc signatures cannot be uploaded to App Store Connect.",
                                      "Archive with a valid Apple Distribution signing identity and team.",
                                      std::move(evidence)));
    }
    if (!showsHardenedRuntime(signatureReport)) {
        issues.push_back(AppStoreDistributionRule::complianceIssue("mac_hardened_runtime_disabled", Severity::warning,
                                      "Hardened Runtime appears disabled",
                                      "The signature flags do not indicate Hardened Runtime.",
                                      "Hardened Runtime is recommended for secure macOS distribution flows.",
                                      "Enable Hardened Runtime in Signing & Capabilities for Release builds."));
    }
    return issues;
}

} // namespace korvane
