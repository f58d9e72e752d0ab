#pragma once

#include "core/engine/ScanRule.h"
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The platforms a bundle's Info.plist declares.
struct PlatformInfo {
    bool isIOS = false;
    bool isMacOS = false;

    friend bool operator==(const PlatformInfo&, const PlatformInfo&) = default;
};

// Checks that a build is set up for App Store distribution. A project or
// workspace input is checked through the Release build settings of the
// scheme the scan built (inferred here only when no build happened), with
// the build's environment (App Sandbox for macOS targets, development team,
// code signing); a macOS bundle input through its code signature and
// entitlements (MacBundleSigning.cpp). Other inputs give no issues.
class AppStoreDistributionRule final : public ScanRule {
public:
    std::string id() const override { return "appstore-distribution"; }
    std::string name() const override { return "App Store Distribution Compliance"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;

    static PlatformInfo platformInfo(const PlistDictionary& infoPlist);

    // The build-settings branch: scheme listing, then the Release settings.
    static std::vector<ScanIssue> evaluateBuildSettings(const ScanContext& context, PlatformInfo platform);

    // The scheme named like the input (compared case-folded, as the project
    // builder compares), else the first one listed after "Schemes:"; none
    // without such a line or names.
    static std::optional<std::string> inferScheme(std::string_view listing,
                                                  const std::filesystem::path& inputURL);

    // The value of "NAME = value" on the first line of the first target's
    // block that has it (after leading spaces and tabs), trimmed; empty when
    // that block has no such line or the value is empty.
    static std::string buildSetting(std::string_view name, std::string_view settings);

    // The sandbox issue when <input>/project.pbxproj, read as UTF-8, holds
    // "ENABLE_APP_SANDBOX = NO;".
    static std::optional<ScanIssue> sandboxIssueFromProjectFile(const std::filesystem::path& inputURL);

    // The signing branch for a macOS bundle: entitlements, then the
    // signature's details, through the code-signing tool.
    static std::vector<ScanIssue> evaluateMacBundleSigning(const ScanContext& context);

    // The first "<?xml" ... "</plist>" span of the tool's output parsed as a
    // property list, when it is a dictionary.
    static std::optional<PlistDictionary> parseEntitlements(std::string_view output);

    // A finding of this rule: both branches report in the Compliance category.
    static ScanIssue complianceIssue(const char* code, Severity severity, std::string title, std::string summary,
                                     std::string details, std::string recommendation,
                                     std::vector<std::string> evidence = {});
};

} // namespace korvane
