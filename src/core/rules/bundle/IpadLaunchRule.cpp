#include "core/rules/bundle/BundleCheckSupport.h"
#include "core/rules/bundle/BundleRules.h"
#include "core/bundle/ContainedFiles.h"

#include <algorithm>
#include <system_error>

namespace korvane {
namespace fs = std::filesystem;
using namespace BundleCheckSupport;

namespace {

bool supportsIpad(const PlistDictionary& info)
{
    const auto it = info.find("UIDeviceFamily");
    if (it == info.end()) return false;  // iPhone only by default
    auto isIpad = [](const PlistValue& value) {
        if (const std::int64_t* n = value.asInteger()) return *n == 2;
        if (const std::string* s = value.asString()) return *s == "2";
        return false;
    };
    if (const PlistArray* families = it->second.asArray()) return std::any_of(families->begin(), families->end(), isIpad);
    return isIpad(it->second);
}

// UIRequiresFullScreen~ipad overrides the plain key on iPad.
bool requiresFullScreen(const PlistDictionary& info)
{
    if (const auto ipad = boolean(info, "UIRequiresFullScreen~ipad")) return *ipad;
    return boolean(info, "UIRequiresFullScreen").value_or(false);
}

std::vector<std::string> strings(const PlistDictionary& info, const std::string& key)
{
    std::vector<std::string> out;
    const auto it = info.find(key);
    if (it == info.end() || !it->second.asArray()) return out;
    for (const PlistValue& value : *it->second.asArray()) {
        if (const std::string* s = value.asString()) out.push_back(*s);
    }
    return out;
}

// A compiled storyboard (<name>.storyboardc) or launch XIB (<name>.nib) at
// the bundle's top or in a localization folder.
bool launchFileExists(const fs::path& app, const std::string& name)
{
    std::vector<fs::path> folders{app};
    std::error_code ec;
    for (fs::directory_iterator it(app, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".lproj") folders.push_back(it->path());
    }
    for (const fs::path& folder : folders) {
        for (const char* ext : {".storyboardc", ".nib"}) {
            const fs::path candidate = folder / (name + ext);
            if (ContainedFiles::isFolderInside(app, candidate) || ContainedFiles::regularFile(app, candidate)) return true;
        }
    }
    return false;
}

} // namespace

std::vector<ScanIssue> IpadLaunchRule::evaluate(const ScanContext& context) const
{
    if (!isIosFamilyApp(context)) return {};
    const PlistDictionary& info = context.infoPlist;
    const auto platform = string(info, "DTPlatformName");
    if (platform && *platform != "iphoneos" && *platform != "iphonesimulator") return {};
    const std::string plist = context.appURL.filename().string() + "/Info.plist";
    std::vector<ScanIssue> issues;
    auto add = [&](std::vector<ScanIssue> found) {
        for (ScanIssue& issue : found) issues.push_back(std::move(issue));
    };

    const bool multitasking = supportsIpad(info) && !requiresFullScreen(info);
    if (multitasking) {
        const std::string key = info.contains("UISupportedInterfaceOrientations~ipad")
                                    ? "UISupportedInterfaceOrientations~ipad"
                                    : "UISupportedInterfaceOrientations";
        const std::vector<std::string> listed = strings(info, key);
        std::vector<std::string> absent;
        for (const std::string& orientation : BundleValidationData::ipadOrientations()) {
            if (std::find(listed.begin(), listed.end(), orientation) == listed.end()) absent.push_back(orientation);
        }
        std::vector<std::string> lines;
        for (const std::string& orientation : absent) lines.push_back(evidence(plist + ": " + key + " lacks " + orientation, plist));
        add(finding("ipad_orientations_incomplete", "iPad multitasking without all four orientations",
                    "The app runs on iPad with multitasking but does not support every interface orientation.",
                    "App Store Connect refuses iPad apps that allow multitasking (no UIRequiresFullScreen) unless "
                    "they list all four orientations; the ~ipad key, when present, is the one iPad reads",
                    "List all four orientations in UISupportedInterfaceOrientations~ipad, or set "
                    "UIRequiresFullScreen (deprecated in iPadOS 26, so prefer the orientations).",
                    std::move(lines), absent.empty() ? std::string() : absent.front(), "Metadata"));

        // UILaunchScreen stands in for a storyboard from iOS 14 on.
        const bool storyboard = info.contains("UILaunchStoryboardName") || info.contains("UILaunchStoryboardName~ipad") ||
                                info.contains("UILaunchStoryboards");
        const bool launchScreen = info.contains("UILaunchScreen") || info.contains("UILaunchScreen~ipad") ||
                                  info.contains("UILaunchScreens");
        const auto minimum = string(info, "MinimumOSVersion");
        const bool screenCounts =
            launchScreen && minimum &&
            !versionTextBelow(*minimum, BundleValidationData::launchScreenKeyMinimumOS);
        std::vector<std::string> lines2;
        if (!storyboard && !screenCounts) {
            lines2.push_back(evidence(plist + (launchScreen ? ": UILaunchScreen with MinimumOSVersion " +
                                                                  minimum.value_or("(none)") + " < 14.0"
                                                            : ": no UILaunchStoryboardName"),
                                      plist));
        }
        add(finding("launch_storyboard_missing", "iPad multitasking without a launch storyboard",
                    "The app runs on iPad with multitasking but declares no launch storyboard.",
                    "App Store Connect refuses such uploads; UILaunchScreen counts instead when the deployment "
                    "target is iOS 14 or later",
                    "Add a launch storyboard and name it in UILaunchStoryboardName, or use UILaunchScreen with a "
                    "deployment target of iOS 14 or later.",
                    std::move(lines2), "UILaunchStoryboardName", "Metadata"));
    }

    // A named storyboard that is not in the bundle, on iPhone and iPad alike.
    std::vector<std::string> notFound;
    std::string firstName;
    for (const std::string key : {"UILaunchStoryboardName", "UILaunchStoryboardName~ipad", "UILaunchStoryboardName~iphone"}) {
        const auto name = string(info, key);
        if (!name) continue;
        const bool withExtension = name->ends_with(".storyboard");
        if (!withExtension && name->find('/') == std::string::npos && launchFileExists(context.appURL, *name)) continue;
        notFound.push_back(evidence(plist + ": " + key + " '" + *name + "'" +
                                        (withExtension ? " (name it without .storyboard)" : ""),
                                    plist));
        if (firstName.empty()) firstName = *name;
    }
    add(finding("launch_storyboard_not_found", "Launch storyboard not in the bundle",
                "UILaunchStoryboardName names a storyboard the bundle does not hold.",
                "App Store Connect looks for the compiled <name>.storyboardc (or a launch XIB's <name>.nib) and "
                "refuses the upload when it is missing; a value that includes '.storyboard' is the usual cause",
                "Name the storyboard without its extension and make sure it is part of the app target.",
                std::move(notFound), firstName, "Metadata"));

    // From the SDK that requires it, every iOS app declares a launch screen.
    std::vector<std::string> noScreen;
    const auto sdk = buildSdk(info);
    const auto& keys = BundleValidationData::launchScreenKeys();
    const bool declared = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return info.contains(key); });
    if (sdk && !declared && !versionTextBelow(*sdk, BundleValidationData::launchScreenRequiredSdk) &&
        versionNumbers(*sdk)) {
        noScreen.push_back(evidence(plist + ": no launch screen key (SDK " + *sdk + ")", plist));
    }
    add(finding("launch_screen_missing", "No launch screen declared",
                "The app was built with the iOS " + std::string(BundleValidationData::launchScreenRequiredSdk) +
                    " SDK or later and declares no launch screen.",
                "From that SDK on App Store Connect refuses iPhone and iPad apps without UILaunchStoryboardName, "
                "UILaunchStoryboards, UILaunchScreen or UILaunchScreens",
                "Add a launch storyboard or a UILaunchScreen dictionary to the Info.plist.", std::move(noScreen),
                std::string(BundleValidationData::launchScreenRequiredSdk), "Metadata"));
    return issues;
}

} // namespace korvane
