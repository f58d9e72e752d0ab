// Bundle-structure facts compiled from App Store Connect's upload messages
// (as quoted in public reports, 2015-2026) and Apple's bundle and Info.plist
// key documentation, as of 2026-12-13. Update this one file when Apple
// changes a rule.
//
// Severities follow what the message does to the upload: refused at upload
// or in processing (critical), or delivered with a warning email (warning).
// Only what the messages confirm is here: of the archive paths only
// "._Symbols" is known to be refused; a four-part numeric CFBundleVersion is
// accepted in practice despite the message wording; one- and two-part
// CFBundleShortVersionString values are accepted.
#include "core/rules/bundle/BundleValidationData.h"

#include <stdexcept>

namespace korvane::BundleValidationData {

const std::vector<BundleCheck>& bundleChecks()
{
    static const std::vector<BundleCheck> table{
        {"embedded_binary_unsupported_slices", "ITMS-90087", Severity::critical},
        {"embedded_binary_bitcode", "ITMS-90482", Severity::critical},
        {"framework_minimum_os_mismatch", "ITMS-90208", Severity::critical},
        {"stray_binary_file", "ITMS-90171", Severity::critical},
        {"uiwebview_referenced", "ITMS-90809", Severity::critical},
        {"nested_bundle_disallowed", "ITMS-90205, ITMS-90206", Severity::critical},
        {"framework_outside_frameworks_folder", "ITMS-90680", Severity::critical},
        {"bundle_identifier_duplicate", "ITMS-90685", Severity::critical},
        {"bundle_identifier_invalid", "ITMS-90049", Severity::critical},
        {"bundle_executable_missing", "ITMS-90535", Severity::critical},
        {"supported_platforms_simulator", "ITMS-90542", Severity::critical},
        {"ipa_disallowed_path", "ITMS-90048", Severity::critical},
        {"swift_support_missing", "ITMS-90426", Severity::critical},
        {"nested_bundle_value_missing", "ITMS-90360, ITMS-90530, ITMS-90056, ITMS-90057", Severity::critical},
        {"bundle_version_format_invalid", "ITMS-90060, ITMS-90058", Severity::critical},
        {"extension_version_mismatch", "ITMS-90473", Severity::warning},
        {"bundle_name_missing", "ITMS-90784", Severity::critical},
        {"document_types_opening_mode_missing", "ITMS-90737", Severity::warning},
        {"ipad_orientations_incomplete", "ITMS-90474", Severity::critical},
        {"launch_storyboard_missing", "ITMS-90475", Severity::critical},
        {"launch_storyboard_not_found", "ITMS-90476", Severity::critical},
        {"launch_screen_missing", "ITMS-90870", Severity::critical},
        {"app_icon_name_missing", "ITMS-90713", Severity::critical},
        {"app_icon_file_missing", "ITMS-90032", Severity::critical},
    };
    return table;
}

const BundleCheck& bundleCheck(std::string_view code)
{
    for (const BundleCheck& check : bundleChecks()) {
        if (check.code == code) return check;
    }
    throw std::logic_error("no bundle check " + std::string(code));
}

const std::vector<std::string>& ipadOrientations()
{
    static const std::vector<std::string> table{
        "UIInterfaceOrientationPortrait",
        "UIInterfaceOrientationPortraitUpsideDown",
        "UIInterfaceOrientationLandscapeLeft",
        "UIInterfaceOrientationLandscapeRight",
    };
    return table;
}

const std::vector<std::string>& launchScreenKeys()
{
    static const std::vector<std::string> table{
        "UILaunchStoryboardName", "UILaunchStoryboardName~ipad", "UILaunchStoryboardName~iphone",
        "UILaunchStoryboards",    "UILaunchScreen",              "UILaunchScreen~ipad",
        "UILaunchScreen~iphone",  "UILaunchScreens",
    };
    return table;
}

const std::vector<std::string>& iconFileSuffixes()
{
    static const std::vector<std::string> table{
        "", ".png", "@2x.png", "@3x.png", "~ipad.png", "@2x~ipad.png", "~iphone.png", "@2x~iphone.png", "@3x~iphone.png",
    };
    return table;
}

const std::vector<std::string>& disallowedIpaPaths()
{
    static const std::vector<std::string> table{"._Symbols"};
    return table;
}

} // namespace korvane::BundleValidationData
