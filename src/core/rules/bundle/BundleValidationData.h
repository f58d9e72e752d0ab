#pragma once

#include "core/models/Severity.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane::BundleValidationData {

// One check on the structure, binaries and Info.plist values of an app and
// its nested bundles: its issue code, the ITMS numbers App Store Connect
// reports it under, and how hard it hits (critical: the upload or its
// processing fails; warning: delivery succeeds with a warning email).
struct BundleCheck {
    std::string_view code;
    std::string_view itms;  // "ITMS-90060, ITMS-90058"
    Severity severity;
};

const std::vector<BundleCheck>& bundleChecks();
const BundleCheck& bundleCheck(std::string_view code);

// The four orientations an iPad app that supports multitasking must list.
const std::vector<std::string>& ipadOrientations();
// Launch screen keys: any of them declares a launch screen (the per-URL
// and per-device variants count as well).
const std::vector<std::string>& launchScreenKeys();
// The SDK from which a launch screen is required of every iOS app.
inline constexpr std::string_view launchScreenRequiredSdk = "27.0";
// UILaunchScreen stands in for a storyboard from this deployment target on.
inline constexpr std::string_view launchScreenKeyMinimumOS = "14.0";
// From this SDK on, the app's Info.plist must name its asset-catalog icon.
inline constexpr std::string_view iconNameRequiredSdk = "11.0";
// The suffixes an icon file named in CFBundleIconFiles may carry on disk.
const std::vector<std::string>& iconFileSuffixes();
// Top-level archive paths App Store Connect is known to refuse.
const std::vector<std::string>& disallowedIpaPaths();

} // namespace korvane::BundleValidationData
