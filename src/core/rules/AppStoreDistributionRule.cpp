#include "core/rules/AppStoreDistributionRule.h"

#include "core/rules/RuleSupport.h"
#include "core/rules/SecretLineScanner.h"
#include "core/services/BuildSettingsOutput.h"
#include "core/services/BuildToolInvocations.h"
#include "core/bundle/PathNames.h"
#include "core/text/CaseFolding.h"
#include "core/text/Utf8.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSpacesAndTabs = " \t";
constexpr std::string_view kWhiteSpaceAndNewlines = " \t\n\r\v\f";

std::string_view trimmed(std::string_view text, std::string_view characters)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string uppercased(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }


const char* const kSandboxTitle = "ENABLE_APP_SANDBOX is disabled in Release";
const char* const kSandboxSummary = "Mac App Store uploads require App Sandbox in Release configuration.";
const char* const kSandboxRecommendation = "Enable App Sandbox in Signing & Capabilities for Release.";

ScanIssue buildSettingsUnreadable(std::string details)
{
    return AppStoreDistributionRule::complianceIssue("build_settings_unreadable", Severity::warning, "Unable to inspect Release build settings",
                           "xcodebuild could not return build settings for compliance checks.", std::move(details),
                           "Verify selected scheme builds in Release and rerun scan.");
}

ScanIssue sandboxDisabled(const std::string& sandbox)
{
    return AppStoreDistributionRule::complianceIssue("build_setting_sandbox_disabled", Severity::critical, kSandboxTitle, kSandboxSummary,
                           "Release build setting `ENABLE_APP_SANDBOX` is " + (sandbox.empty() ? "unset" : sandbox) + ".",
                           kSandboxRecommendation);
}

ScanIssue teamMissing()
{
    return AppStoreDistributionRule::complianceIssue("build_setting_team_missing", Severity::critical,
                           "DEVELOPMENT_TEAM is missing in Release settings", "Archive uploads require a configured team.",
                           "Release build settings did not return a valid team ID.",
                           "Assign a valid Team in Signing & Capabilities and rebuild archive.");
}

ScanIssue signingDisabled(const std::string& allowed, const std::string& required)
{
    return AppStoreDistributionRule::complianceIssue("build_setting_signing_disabled", Severity::critical,
                           "Code signing is disabled in Release settings",
                           "Disabled code signing prevents valid App Store archives.",
                           "Found `CODE_SIGNING_ALLOWED=" + allowed + "` and `CODE_SIGNING_REQUIRED=" + required + "`.",
                           "Set both to YES for Release archive builds.");
}

std::optional<BuildToolInvocations::ProjectSpecifier> projectSpecifier(const fs::path& input)
{
    const std::string extension = PathNames::asciiLowercased(PathNames::extension(input));
    if (extension == "xcodeproj") return BuildToolInvocations::ProjectSpecifier{"-project", input};
    if (extension == "xcworkspace") return BuildToolInvocations::ProjectSpecifier{"-workspace", input};
    return std::nullopt;
}

} // namespace

PlatformInfo AppStoreDistributionRule::platformInfo(const PlistDictionary& infoPlist)
{
    std::vector<std::string> platforms;
    if (const auto entry = infoPlist.find("CFBundleSupportedPlatforms"); entry != infoPlist.end()) {
        if (const PlistArray* list = entry->second.asArray()) {
            bool allStrings = true;
            for (const PlistValue& value : *list) allStrings = allStrings && value.asString();
            if (allStrings) {
                for (const PlistValue& value : *list) platforms.push_back(PathNames::asciiLowercased(*value.asString()));
            }
        }
    }
    auto has = [&](std::string_view name) {
        for (const std::string& p : platforms) {
            if (p == name) return true;
        }
        return false;
    };
    return PlatformInfo{
        .isIOS = has("iphoneos") || infoPlist.count("UIDeviceFamily") > 0,
        .isMacOS = has("macosx"),
    };
}

std::vector<ScanIssue> AppStoreDistributionRule::evaluate(const ScanContext& context) const
{
    const bool isProjectInput = projectSpecifier(context.inputURL).has_value();
    const PlatformInfo platform = platformInfo(context.infoPlist);
    if (platform.isMacOS && !isProjectInput) return evaluateMacBundleSigning(context);
    if (!isProjectInput) return {};
    // A macOS project is judged by its settings, never by its built bundle.
    return evaluateBuildSettings(context, platform);
}

std::vector<ScanIssue> AppStoreDistributionRule::evaluateBuildSettings(const ScanContext& context,
                                                                       PlatformInfo platform)
{
    const auto project = projectSpecifier(context.inputURL);
    if (!project) return {};
    const DeveloperTools& tools = context.developerTools();

    // Both runs get the environment the build had: where only the Command
    // Line Tools are selected, they need DEVELOPER_DIR as much as the build.
    const BuildToolInvocations::Environment& environment = context.buildEnvironment;

    // The scheme the scan built is the one to check; the rule infers one of
    // its own only where no build happened.
    std::optional<std::string> scheme = context.builtScheme;
    if (!scheme) {
        const ProcessOutput listing =
            context.processRunner->run(BuildToolInvocations::schemeListingPlain(tools, *project, environment));
        if (listing.exitCode != 0) return {};
        scheme = inferScheme(listing.standardOutput, context.inputURL);
        if (!scheme) return {};
    }

    const ProcessOutput settingsRun = context.processRunner->run(
        BuildToolInvocations::releaseBuildSettings(tools, *project, *scheme, environment));
    if (settingsRun.exitCode != 0) {
        if (project->flag == "-project") {
            if (auto issue = sandboxIssueFromProjectFile(context.inputURL)) return {std::move(*issue)};
        }
        return {buildSettingsUnreadable(settingsRun.merged())};
    }

    const std::string& settings = settingsRun.standardOutput;
    const std::string supported = PathNames::asciiLowercased(buildSetting("SUPPORTED_PLATFORMS", settings));
    const std::string sdk = PathNames::asciiLowercased(buildSetting("SDKROOT", settings));
    const std::string platformName = PathNames::asciiLowercased(buildSetting("PLATFORM_NAME", settings));
    std::error_code ec;
    const bool hasContents = fs::exists(PathNames::appendingComponent(context.appURL, "Contents"), ec);

    const bool isMacTarget = platform.isMacOS || hasContents || contains(supported, "macosx") ||
                             contains(sdk, "macosx") || contains(platformName, "macosx");
    const bool isIOSTarget = platform.isIOS || contains(supported, "iphoneos") ||
                             contains(supported, "iphonesimulator") || contains(sdk, "iphoneos") ||
                             contains(sdk, "iphonesimulator") || contains(platformName, "iphone");
    if (!isMacTarget && !isIOSTarget) return {};

    // Setting values shown in a finding are masked as the secrets rule masks
    // its evidence: a setting may hold (or be made to hold) a credential.
    SecretLineScanner scanner;
    std::vector<ScanIssue> issues;
    if (isMacTarget) {
        const std::string sandbox = uppercased(buildSetting("ENABLE_APP_SANDBOX", settings));
        if (sandbox != "YES") issues.push_back(sandboxDisabled(scanner.maskedEvidenceLine(sandbox)));
    }
    if (trimmed(buildSetting("DEVELOPMENT_TEAM", settings), kWhiteSpaceAndNewlines).empty()) {
        issues.push_back(teamMissing());
    }
    const std::string allowed = uppercased(buildSetting("CODE_SIGNING_ALLOWED", settings));
    const std::string required = uppercased(buildSetting("CODE_SIGNING_REQUIRED", settings));
    if (allowed == "NO" || required == "NO") {
        issues.push_back(signingDisabled(scanner.maskedEvidenceLine(allowed), scanner.maskedEvidenceLine(required)));
    }
    return issues;
}

std::optional<std::string> AppStoreDistributionRule::inferScheme(std::string_view listing, const fs::path& inputURL)
{
    std::vector<std::string_view> lines;
    forEachNonEmptyLine(listing, [&](std::string_view line) { lines.push_back(line); });

    std::size_t header = 0;
    while (header < lines.size() && trimmed(lines[header], kSpacesAndTabs) != "Schemes:") ++header;
    if (header == lines.size()) return std::nullopt;

    std::vector<std::string> candidates;
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        const std::string_view name = trimmed(lines[i], kSpacesAndTabs);
        if (!name.empty()) candidates.emplace_back(name);
    }
    if (candidates.empty()) return std::nullopt;

    const std::string fileName = PathNames::lastComponent(inputURL);
    const auto dot = fileName.rfind('.');
    // The builder's case folding, so that both choose alike.
    const std::string wanted = caseFolded(dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot));
    for (const std::string& candidate : candidates) {
        if (caseFolded(candidate) == wanted) return candidate;
    }
    return candidates.front();
}

std::string AppStoreDistributionRule::buildSetting(std::string_view name, std::string_view settings)
{
    // The first target's block only: a later target's value would be
    // checked against another target's signing.
    return BuildSettingsOutput::firstTargetValue(name, settings).value_or(std::string());
}

std::optional<ScanIssue> AppStoreDistributionRule::sandboxIssueFromProjectFile(const fs::path& inputURL)
{
    std::ifstream in(PathNames::appendingComponent(inputURL, "project.pbxproj"), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !isValidUtf8(text)) return std::nullopt;
    if (text.find("ENABLE_APP_SANDBOX = NO;") == std::string::npos) return std::nullopt;
    return AppStoreDistributionRule::complianceIssue("build_setting_sandbox_disabled", Severity::critical, kSandboxTitle, kSandboxSummary,
                           "Found `ENABLE_APP_SANDBOX = NO` in project build settings.", kSandboxRecommendation,
                           {"project.pbxproj: ENABLE_APP_SANDBOX = NO"});
}

ScanIssue AppStoreDistributionRule::complianceIssue(const char* code, Severity severity, std::string title,
                                                   std::string summary, std::string details,
                                                   std::string recommendation, std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = code;
    issue.title = std::move(title);
    issue.severity = severity;
    issue.category = "Compliance";
    issue.summary = std::move(summary);
    issue.details = std::move(details);
    issue.recommendation = std::move(recommendation);
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace korvane
