#pragma once

#include "core/engine/ScanRule.h"

namespace korvane {

// Checks run with --extended-checks on what App Store Connect refuses in the
// app's own folder: every nested bundle counts (frameworks, app extensions,
// watch apps, App Clips and the bundles inside them). iOS-family apps only;
// macOS bundles are laid out and validated differently.

// The Mach-O files of every bundle, read in process: simulator and Intel
// slices, bitcode, a framework binary's minimum OS against its Info.plist,
// Mach-O files and archives that are no bundle's executable, and references
// to UIWebView (from the symbol listing the other rules share).
class EmbeddedBinaryRule final : public ScanRule {
public:
    std::string id() const override { return "embedded-binaries"; }
    std::string name() const override { return "Embedded Binaries"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

// Where bundles sit and what they are called: bundles and Frameworks folders
// inside frameworks and extensions, frameworks outside a Frameworks folder,
// bundle identifiers (characters, duplicates), executables named but absent,
// simulator platforms in CFBundleSupportedPlatforms, and in an .ipa refused
// archive paths and the Swift support folder.
class BundleStructureRule final : public ScanRule {
public:
    std::string id() const override { return "bundle-structure"; }
    std::string name() const override { return "Bundle Structure"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

// Version strings and names: values missing from nested bundles, version
// formats App Store Connect refuses, extensions whose versions differ from
// their app, CFBundleName, and document types without an opening mode.
class BundleVersionRule final : public ScanRule {
public:
    std::string id() const override { return "bundle-versions"; }
    std::string name() const override { return "Bundle Versions"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

// An iPad app with multitasking: all four orientations and a launch
// storyboard; the named launch storyboard must be in the bundle; builds with
// the SDK that requires it must declare a launch screen.
class IpadLaunchRule final : public ScanRule {
public:
    std::string id() const override { return "ipad-launch"; }
    std::string name() const override { return "iPad Launch and Orientation"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

// The app's Info.plist names its asset-catalog icon, and every icon file
// it names is in the bundle.
class AppIconRule final : public ScanRule {
public:
    std::string id() const override { return "app-icons"; }
    std::string name() const override { return "App Icons"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

} // namespace korvane
