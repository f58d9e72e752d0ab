#include "core/rules/IOSMetadataRule.h"
#include "core/rules/InfoPlistRule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

std::vector<std::string> codes(const std::vector<ScanIssue>& issues)
{
    std::vector<std::string> result;
    for (const auto& issue : issues) result.push_back(issue.issueCode.value_or("<none>"));
    return result;
}

ScanContext contextWith(PlistDictionary infoPlist)
{
    ScanContext context;
    context.inputURL = "/in/App.app";
    context.appURL = "/in/App.app";
    context.infoPlist = std::move(infoPlist);
    return context;
}

const PlistDictionary completeIdentity{
    {"CFBundleIdentifier", "org.korvane.demo"},
    {"CFBundleVersion", "1"},
    {"CFBundleShortVersionString", "1.0"},
    {"CFBundleExecutable", "Demo"},
};

TEST(InfoPlistRuleTest, IdentifiesItself)
{
    EXPECT_EQ(InfoPlistRule{}.id(), "info-plist");
    EXPECT_EQ(InfoPlistRule{}.name(), "Info.plist Integrity");
}

TEST(InfoPlistRuleTest, EmptyPlistMissesAllFourKeysInOrder)
{
    const auto issues = InfoPlistRule{}.evaluate(contextWith({}));
    const std::vector<std::string> keys{"CFBundleIdentifier", "CFBundleVersion", "CFBundleShortVersionString",
                                        "CFBundleExecutable"};
    ASSERT_EQ(issues.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ScanIssue& issue = issues[i];
        EXPECT_EQ(issue.issueCode, "info_plist_missing_required_key");
        EXPECT_EQ(issue.issueParameters, std::vector<std::string>{keys[i]});
        EXPECT_EQ(issue.title, "Missing required Info.plist key: " + keys[i]);
        EXPECT_EQ(issue.severity, Severity::critical);
        EXPECT_EQ(issue.category, "Metadata");
        EXPECT_EQ(issue.summary, "Required bundle metadata is missing.");
        EXPECT_EQ(issue.details, "The key " + keys[i] + " is required for App Store submissions and runtime identity.");
        EXPECT_EQ(issue.recommendation, "Add " + keys[i] + " to Info.plist with a valid value.");
        EXPECT_EQ(issue.evidence, std::vector<std::string>{"Info.plist key " + keys[i] + " not found"});
    }
    EXPECT_NE(issues[0].id, issues[1].id);
}

TEST(InfoPlistRuleTest, PresenceIsEnoughWhateverTheValue)
{
    const PlistDictionary odd{
        {"CFBundleIdentifier", ""}, {"CFBundleVersion", 3}, {"CFBundleShortVersionString", false},
        {"CFBundleExecutable", PlistArray{}}};
    EXPECT_TRUE(InfoPlistRule{}.evaluate(contextWith(odd)).empty());
}

TEST(InfoPlistRuleTest, PlaceholderIdentifierIsCaseSensitiveAndStringOnly)
{
    struct Case {
        PlistValue identifier;
        bool placeholder;
    };
    const Case cases[] = {
        {PlistValue("com.example.demo"), true},
        {PlistValue("org.korvane.com.example"), true},
        {PlistValue("COM.EXAMPLE.demo"), false},
        {PlistValue("com.examples"), true},
        {PlistValue("comexample.demo"), false},
        {PlistValue(42), false},
    };
    for (const Case& c : cases) {
        PlistDictionary plist = completeIdentity;
        plist["CFBundleIdentifier"] = c.identifier;
        const auto issues = InfoPlistRule{}.evaluate(contextWith(plist));
        if (!c.placeholder) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        const std::string bundleID = *c.identifier.asString();
        EXPECT_EQ(issues[0].issueCode, "info_plist_placeholder_bundle_identifier");
        EXPECT_EQ(issues[0].severity, Severity::warning);
        EXPECT_EQ(issues[0].title, "Placeholder bundle identifier");
        EXPECT_EQ(issues[0].summary, "Bundle identifier appears to use a placeholder value.");
        EXPECT_EQ(issues[0].details, "Using template identifiers can lead to rejection or provisioning conflicts.");
        EXPECT_EQ(issues[0].recommendation, "Use a production-ready reverse-DNS bundle identifier.");
        EXPECT_EQ(issues[0].issueParameters, std::vector<std::string>{bundleID});
        EXPECT_EQ(issues[0].evidence, std::vector<std::string>{bundleID});
    }
}

// A bundle the scan built takes its identifier from build settings, which an
// xcconfig may fill from the environment: shown masked, as secrets are.
TEST(InfoPlistRuleTest, BuiltBundleIdentifierIsMasked)
{
    PlistDictionary plist = completeIdentity;
    plist["CFBundleIdentifier"] = "com.example.ghp_abcdefghijklmnopqrstuvwxyz0123456789";
    ScanContext built = contextWith(plist);
    built.inputURL = "/in/App.xcodeproj";
    built.builtScheme = "App";
    const auto masked = InfoPlistRule{}.evaluate(built);
    ASSERT_EQ(masked.size(), 1u);
    const std::string shown = "com.example.ghp_" + std::string(32, '*') + "6789";
    EXPECT_EQ(masked[0].evidence, std::vector<std::string>{shown});
    EXPECT_EQ(masked[0].issueParameters, std::vector<std::string>{shown});

    // A bundle given as it is shows its identifier as it stands.
    const auto plain = InfoPlistRule{}.evaluate(contextWith(plist));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].evidence, std::vector<std::string>{"com.example.ghp_abcdefghijklmnopqrstuvwxyz0123456789"});
}

TEST(IOSMetadataRuleTest, IdentifiesItself)
{
    EXPECT_EQ(IOSMetadataRule{}.id(), "ios-metadata");
    EXPECT_EQ(IOSMetadataRule{}.name(), "iOS Metadata Compliance");
}

TEST(IOSMetadataRuleTest, ChecksOnlyIOSOrientedBundles)
{
    const PlistArray twoFamilies{1, 2};
    struct Case {
        const char* name;
        PlistDictionary plist;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"empty plist", {}, {}},
        {"macOS bundle without any version key", {{"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}}, {}},
        {"platforms not all strings hide iPhoneOS",
         {{"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS", 1}}}, {}},
        {"platforms not a list", {{"CFBundleSupportedPlatforms", "iPhoneOS"}}, {}},
        {"complete iOS bundle",
         {{"CFBundleSupportedPlatforms", PlistArray{"IPHONEOS"}}, {"UIDeviceFamily", twoFamilies},
          {"MinimumOSVersion", "15.0"}},
         {}},
        {"iPhoneOS alone",
         {{"CFBundleSupportedPlatforms", PlistArray{"iphoneos"}}},
         {"ios_uidevicefamily_missing", "ios_minimumos_missing"}},
        {"empty device family, no platforms",
         {{"UIDeviceFamily", PlistArray{}}},
         {"ios_uidevicefamily_missing", "ios_minimumos_missing", "ios_supported_platform_missing"}},
        {"device family of another type admits the bundle",
         {{"UIDeviceFamily", 1}, {"MinimumOSVersion", "15.0"}},
         {"ios_uidevicefamily_missing", "ios_supported_platform_missing"}},
        {"device family of any elements",
         {{"UIDeviceFamily", PlistArray{"phone"}}, {"LSMinimumSystemVersion", "12.0"},
          {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}},
         {}},
        {"blank MinimumOSVersion hides the macOS key",
         {{"UIDeviceFamily", twoFamilies}, {"MinimumOSVersion", "  \t\n"}, {"LSMinimumSystemVersion", "12.0"},
          {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}},
         {"ios_minimumos_missing"}},
        {"Unicode spaces are blank too",
         {{"UIDeviceFamily", twoFamilies}, {"MinimumOSVersion", "\xC2\xA0\xE3\x80\x80"},
          {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}},
         {"ios_minimumos_missing"}},
        {"numeric MinimumOSVersion falls back to the macOS key",
         {{"UIDeviceFamily", twoFamilies}, {"MinimumOSVersion", 15}, {"LSMinimumSystemVersion", "12.0"},
          {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}},
         {}},
        {"iPhoneSimulator is not iPhoneOS",
         {{"UIDeviceFamily", twoFamilies}, {"MinimumOSVersion", "15.0"},
          {"CFBundleSupportedPlatforms", PlistArray{"iPhoneSimulator"}}},
         {"ios_supported_platform_missing"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codes(IOSMetadataRule{}.evaluate(contextWith(c.plist))), c.codes) << c.name;
    }
}

TEST(IOSMetadataRuleTest, IssuesCarryTheirTexts)
{
    const auto issues = IOSMetadataRule{}.evaluate(contextWith({{"UIDeviceFamily", PlistArray{}}}));
    ASSERT_EQ(issues.size(), 3u);
    struct Expected {
        const char* title;
        const char* summary;
        const char* details;
        const char* recommendation;
    };
    const Expected expected[] = {
        {"UIDeviceFamily is missing", "The bundle does not explicitly declare supported iOS device families.",
         "App Store metadata and runtime behavior can be inconsistent without UIDeviceFamily.",
         "Set TARGETED_DEVICE_FAMILY in build settings to generate UIDeviceFamily in Info.plist."},
        {"MinimumOSVersion is missing", "The iOS deployment target is not clearly reflected in Info.plist.",
         "App Store processing relies on consistent minimum OS metadata.",
         "Set a valid iOS deployment target and ensure MinimumOSVersion is generated."},
        {"CFBundleSupportedPlatforms does not include iPhoneOS",
         "The bundle appears iOS-oriented but supported platform metadata is incomplete.",
         "Missing iPhoneOS in CFBundleSupportedPlatforms may indicate misconfigured build output.",
         "Verify target platform and archive an iOS/App Store build output."},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(issues[i].title, expected[i].title);
        EXPECT_EQ(issues[i].summary, expected[i].summary);
        EXPECT_EQ(issues[i].details, expected[i].details);
        EXPECT_EQ(issues[i].recommendation, expected[i].recommendation);
        EXPECT_EQ(issues[i].severity, Severity::warning);
        EXPECT_EQ(issues[i].category, "Metadata");
        EXPECT_TRUE(issues[i].issueParameters.empty());
        EXPECT_TRUE(issues[i].evidence.empty());
    }
}

} // namespace
} // namespace korvane
