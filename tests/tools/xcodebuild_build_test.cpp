// `xcodebuild ... build` of the stand-in: the metadata-only application
// bundle it assembles below the derived-data folder, run with the argument
// list Korvane's project build sends, and its failures. The last test scans
// an assembled bundle with the real korvane command.

#include "StandIns.h"
#include "core/plist/PropertyList.h"
#include "support/ToolRun.h"
#include "support/XcodeProjectBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

const char* const kInfoPlistSource = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>$(DEVELOPMENT_LANGUAGE)</string>
	<key>CFBundleExecutable</key>
	<string>$(EXECUTABLE_NAME)</string>
	<key>CFBundleIdentifier</key>
	<string>$(PRODUCT_BUNDLE_IDENTIFIER)</string>
	<key>CFBundleName</key>
	<string>${PRODUCT_NAME}</string>
	<key>CFBundlePackageType</key>
	<string>$(PRODUCT_BUNDLE_PACKAGE_TYPE)</string>
	<key>CFBundleShortVersionString</key>
	<string>$(MARKETING_VERSION)</string>
	<key>CFBundleVersion</key>
	<string>$(CURRENT_PROJECT_VERSION)</string>
	<key>NSAppTransportSecurity</key>
	<dict>
		<key>NSAllowsArbitraryLoads</key>
		<true/>
	</dict>
	<key>UILaunchStoryboardName</key>
	<string>LaunchScreen</string>
</dict>
</plist>
)";

const char* const kPrivacyManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>NSPrivacyTracking</key><false/><key>NSPrivacyCollectedDataTypes</key><array/></dict></plist>
)";

// The argument list Korvane's project build sends.
std::vector<std::string> korvaneBuild(const std::string& flag, const fs::path& input, const std::string& scheme,
                                      const std::string& destination, const fs::path& derivedData)
{
    std::vector<std::string> args{flag, input.string(), "-scheme", scheme, "-configuration", "Release"};
    if (!destination.empty()) args.insert(args.end(), {"-destination", destination});
    args.insert(args.end(), {"-derivedDataPath", derivedData.string(), "CODE_SIGNING_ALLOWED=NO", "CODE_SIGNING_REQUIRED=NO", "build"});
    return args;
}

PlistDictionary readInfo(const fs::path& file)
{
    EXPECT_EQ(readFile(file).substr(0, 8), "bplist00") << "Info.plist is written in binary form";
    return *PropertyList::readFile(file).asDictionary();
}

std::string stringAt(const PlistDictionary& d, const std::string& key)
{
    const auto it = d.find(key);
    return it != d.end() && it->second.asString() ? *it->second.asString() : "<missing>";
}

XcodeProjectBuilder iosAppWithInfoPlistFile()
{
    return XcodeProjectBuilder{"Demo"}
        .ios()
        .target("Demo")
        .target("DemoTests", XcodeProductType::unitTests)
        .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist")
        .file("Demo/Info.plist", kInfoPlistSource)
        .resource("Demo", "Demo/PrivacyInfo.xcprivacy", kPrivacyManifest)
        .file("Demo/Assets.xcassets/Contents.json", "{}")
        .resourceReference("Demo", "Demo/Assets.xcassets")
        .resource("Demo", "Demo/config.json", "{\"a\": 1}")
        .localizedResource("Demo", "Demo", "Localizable.strings", {{"en", "\"a\" = \"A\";\n"}, {"vi", "\"a\" = \"Á\";\n"}})
        .sourceFile("Demo", "Demo/App.swift", "import SwiftUI\n")
        .scheme({.name = "Demo", .targets = {"Demo"}, .testTargets = {"DemoTests"}});
}

TEST(XcodebuildBuild, IOSAppWithInfoPlistFile)
{
    TemporaryDirectory tmp;
    const fs::path project = iosAppWithInfoPlistFile().write(tmp.path());
    const fs::path derived = tmp / "DerivedData";
    const ProcessOutput out = xcodebuild(korvaneBuild("-project", project, "Demo", "generic/platform=iOS", derived), tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_NE(out.standardOutput.find("\nwarning: No executable was built for 'Demo'"), std::string::npos) << out.standardOutput;
    EXPECT_NE(out.standardOutput.find("binary checks will find no executable"), std::string::npos);
    EXPECT_NE(out.standardOutput.find("Build settings from command line:\n    CODE_SIGNING_ALLOWED = NO\n"), std::string::npos);
    EXPECT_TRUE(out.standardOutput.ends_with("** BUILD SUCCEEDED **\n\n")) << out.standardOutput;

    const fs::path app = derived / "Build/Products/Release-iphoneos/Demo.app";
    const PlistDictionary info = readInfo(app / "Info.plist");
    EXPECT_EQ(stringAt(info, "CFBundleExecutable"), "Demo");
    EXPECT_EQ(stringAt(info, "CFBundleIdentifier"), "com.example.Demo");
    EXPECT_EQ(stringAt(info, "CFBundleName"), "Demo");
    EXPECT_EQ(stringAt(info, "CFBundleDevelopmentRegion"), "en");
    EXPECT_EQ(stringAt(info, "CFBundlePackageType"), "APPL");
    EXPECT_EQ(stringAt(info, "CFBundleShortVersionString"), "1.0");
    EXPECT_EQ(stringAt(info, "CFBundleVersion"), "1");
    EXPECT_EQ(stringAt(info, "MinimumOSVersion"), "17.0");
    EXPECT_EQ(info.at("CFBundleSupportedPlatforms"), PlistValue(PlistArray{"iPhoneOS"}));
    EXPECT_EQ(info.at("UIDeviceFamily"), PlistValue(PlistArray{1, 2}));
    EXPECT_EQ(info.at("NSAppTransportSecurity"), PlistValue(PlistDictionary{{"NSAllowsArbitraryLoads", true}}));

    EXPECT_EQ(readFile(app / "PrivacyInfo.xcprivacy"), kPrivacyManifest);
    EXPECT_EQ(readFile(app / "config.json"), "{\"a\": 1}");
    EXPECT_EQ(readFile(app / "vi.lproj/Localizable.strings"), "\"a\" = \"Á\";\n");
    EXPECT_EQ(readFile(app / "PkgInfo"), "APPL????");
    EXPECT_FALSE(fs::exists(app / "Demo")) << "no executable can be built here";
    EXPECT_FALSE(fs::exists(app / "App.swift"));
    EXPECT_NE(out.standardOutput.find("\nnote: Assets.xcassets is compiled by a real build"), std::string::npos);  // inside the asset catalog, left out

    // Found the way Korvane finds built bundles.
    const ProcessOutput found = runTool("/usr/bin/find", {derived.string(), "-name", "*.app", "-maxdepth", "6"});
    EXPECT_EQ(found.standardOutput, app.string() + "\n");

    // A second build over the first one succeeds and overrides apply.
    const ProcessOutput renamed = xcodebuild(
        {"-project", project.string(), "-scheme", "Demo", "-configuration", "Release", "-derivedDataPath", derived.string(),
         "PRODUCT_NAME=Renamed", "build"},
        tmp.path());
    ASSERT_EQ(renamed.exitCode, 0) << renamed.merged();
    EXPECT_EQ(stringAt(readInfo(derived / "Build/Products/Release-iphoneos/Renamed.app/Info.plist"), "CFBundleExecutable"),
              "Renamed");

    const ProcessOutput clean = xcodebuild(
        {"-project", project.string(), "-scheme", "Demo", "-configuration", "Release", "-derivedDataPath", derived.string(), "clean"},
        tmp.path());
    ASSERT_EQ(clean.exitCode, 0) << clean.merged();
    EXPECT_NE(clean.standardOutput.find("** CLEAN SUCCEEDED **"), std::string::npos);
    EXPECT_FALSE(fs::exists(app));
}

TEST(XcodebuildBuild, IOSAppWithGeneratedInfoPlistAndSynchronizedFolder)
{
    TemporaryDirectory tmp;
    const fs::path project =
        XcodeProjectBuilder{"Gen"}
            .ios()
            .target("Gen")
            .targetSetting("Gen", "GENERATE_INFOPLIST_FILE", "YES")
            .targetSetting("Gen", "INFOPLIST_KEY_CFBundleDisplayName", "Generated")
            .targetSetting("Gen", "INFOPLIST_KEY_UILaunchScreen_Generation", "YES")
            .targetSetting("Gen", "INFOPLIST_KEY_UIApplicationSupportsIndirectInputEvents", "YES")
            .targetSetting("Gen", "INFOPLIST_KEY_ITSAppUsesNonExemptEncryption", "NO")
            .targetSetting("Gen", "INFOPLIST_KEY_NSCameraUsageDescription", "Scans $(PRODUCT_NAME) codes")
            .targetSetting("Gen", "INFOPLIST_KEY_UISupportedInterfaceOrientations_iPad",
                           "UIInterfaceOrientationPortrait UIInterfaceOrientationLandscapeLeft")
            .targetSetting("Gen", "TARGETED_DEVICE_FAMILY", "1")
            .targetSetting("Gen", "IPHONEOS_DEPLOYMENT_TARGET", "16.4")
            .synchronizedFolder("Gen", "Gen", {"Notes/Draft.txt"})
            // Another target's exceptions do not take files out of this one.
            .target("GenKit", XcodeProductType::framework)
            .synchronizedFolder("GenKit", "Gen", {"PrivacyInfo.xcprivacy", "Resources/logo.png"})
            .file("Gen/GenApp.swift", "import SwiftUI\n")
            .file("Gen/PrivacyInfo.xcprivacy", kPrivacyManifest)
            .file("Gen/Resources/logo.png", "PNG")
            .file("Gen/Notes/Draft.txt", "not for the bundle")
            .file("Gen/de.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Erzeugt\";\n")
            .file("Gen/Gen.entitlements", "<plist/>")
            .write(tmp.path());
    const fs::path derived = tmp / "DD";
    const ProcessOutput out = xcodebuild(korvaneBuild("-project", project, "Gen", "generic/platform=iOS", derived), tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    const fs::path app = derived / "Build/Products/Release-iphoneos/Gen.app";
    const PlistDictionary info = readInfo(app / "Info.plist");
    EXPECT_EQ(stringAt(info, "CFBundleExecutable"), "Gen");
    EXPECT_EQ(stringAt(info, "CFBundleIdentifier"), "com.example.Gen");
    EXPECT_EQ(stringAt(info, "CFBundleShortVersionString"), "1.0");
    EXPECT_EQ(stringAt(info, "CFBundleDisplayName"), "Generated");
    EXPECT_EQ(stringAt(info, "NSCameraUsageDescription"), "Scans Gen codes");
    EXPECT_EQ(stringAt(info, "MinimumOSVersion"), "16.4");
    EXPECT_EQ(info.at("ITSAppUsesNonExemptEncryption"), PlistValue(false));
    EXPECT_EQ(info.at("UIApplicationSupportsIndirectInputEvents"), PlistValue(true));
    EXPECT_EQ(info.at("UILaunchScreen"), PlistValue(PlistDictionary{}));
    EXPECT_EQ(info.at("UISupportedInterfaceOrientations~ipad"),
              PlistValue(PlistArray{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"}));
    EXPECT_EQ(info.at("UIDeviceFamily"), PlistValue(PlistArray{1}));

    EXPECT_EQ(readFile(app / "PrivacyInfo.xcprivacy"), kPrivacyManifest);
    EXPECT_EQ(readFile(app / "logo.png"), "PNG");
    EXPECT_TRUE(fs::exists(app / "de.lproj/InfoPlist.strings"));
    for (const char* absent : {"GenApp.swift", "Draft.txt", "Gen.entitlements", "Gen"}) {
        EXPECT_FALSE(fs::exists(app / absent)) << absent;
    }
}

TEST(XcodebuildBuild, MacAppWithXcconfigAndSandboxOff)
{
    TemporaryDirectory tmp;
    const fs::path project = XcodeProjectBuilder{"Mac"}
                                 .macos()
                                 .target("Mac")
                                 .targetXcconfig("Mac", "Config/Mac.xcconfig",
                                                 "ENABLE_APP_SANDBOX = NO\nINFOPLIST_FILE = Mac/Info.plist\n"
                                                 "MACOSX_DEPLOYMENT_TARGET = 13.5\n")
                                 .file("Mac/Info.plist", kInfoPlistSource)
                                 .resource("Mac", "Mac/PrivacyInfo.xcprivacy", kPrivacyManifest)
                                 .write(tmp.path());
    const fs::path derived = tmp / "DD";
    const ProcessOutput out = xcodebuild(korvaneBuild("-project", project, "Mac", "platform=macOS", derived), tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    const fs::path app = derived / "Build/Products/Release/Mac.app";
    const PlistDictionary info = readInfo(app / "Contents/Info.plist");
    EXPECT_EQ(stringAt(info, "CFBundleExecutable"), "Mac");
    EXPECT_EQ(stringAt(info, "LSMinimumSystemVersion"), "13.5");
    EXPECT_EQ(info.at("CFBundleSupportedPlatforms"), PlistValue(PlistArray{"MacOSX"}));
    EXPECT_FALSE(info.contains("UIDeviceFamily"));
    EXPECT_FALSE(info.contains("MinimumOSVersion"));
    EXPECT_EQ(readFile(app / "Contents/Resources/PrivacyInfo.xcprivacy"), kPrivacyManifest);
    EXPECT_EQ(readFile(app / "Contents/PkgInfo"), "APPL????");
    EXPECT_FALSE(fs::exists(app / "Contents/MacOS/Mac"));
}

TEST(XcodebuildBuild, WorkspaceSchemeBuildsItsApplication)
{
    TemporaryDirectory tmp;
    const fs::path workspace =
        XcodeWorkspaceBuilder{"Suite"}
            .project(XcodeProjectBuilder{"Kit"}.ios().target("Kit", XcodeProductType::framework), "Kit")
            .project(iosAppWithInfoPlistFile(), "App")
            .scheme({.name = "Suite", .targets = {"Kit/Kit", "Demo/Demo"}})
            .write(tmp.path());
    const fs::path derived = tmp / "DD";
    const ProcessOutput out = xcodebuild(korvaneBuild("-workspace", workspace, "Suite", "generic/platform=iOS", derived), tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_NE(out.standardOutput.find("note: Skipping target 'Kit'"), std::string::npos);
    EXPECT_EQ(stringAt(readInfo(derived / "Build/Products/Release-iphoneos/Demo.app/Info.plist"), "CFBundleExecutable"), "Demo");
}

TEST(XcodebuildBuild, FailuresPrintErrorLinesAndTheFailedMarker)
{
    struct Case {
        std::string what;
        XcodeProjectBuilder project;
        std::string scheme;
        std::string errorLine;
    };
    std::vector<Case> cases{
        {"no application target", XcodeProjectBuilder{"Kit"}.ios().target("Kit", XcodeProductType::framework), "Kit",
         "error: The scheme 'Kit' builds no application target"},
        {"Info.plist source missing",
         XcodeProjectBuilder{"Demo"}.ios().target("Demo").targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist"), "Demo",
         "error: Build input file cannot be found: '"},
        {"no Info.plist at all", XcodeProjectBuilder{"Demo"}.ios().target("Demo"), "Demo",
         "error: The target 'Demo' has no Info.plist"},
        {"Info.plist not a property list",
         XcodeProjectBuilder{"Demo"}.ios().target("Demo").targetSetting("Demo", "INFOPLIST_FILE", "Info.plist")
             .file("Info.plist", "<plist><dict><key>A</key></plist>"),
         "Demo", "error: unable to read input file as a property list: "},
        {"resource missing",
         XcodeProjectBuilder{"Demo"}.ios().target("Demo").targetSetting("Demo", "GENERATE_INFOPLIST_FILE", "YES")
             .resourceReference("Demo", "Demo/Gone.json"),
         "Demo", "error: Build input file cannot be found: '"},
        {"product name that leaves the products folder",
         XcodeProjectBuilder{"Demo"}.ios().target("Demo").targetSetting("Demo", "GENERATE_INFOPLIST_FILE", "YES")
             .targetSetting("Demo", "PRODUCT_NAME", "../../Escaped"),
         "Demo", "error: the product's bundle name '../../Escaped.app' is not a usable folder name"},
    };
    for (Case& c : cases) {
        TemporaryDirectory tmp;
        const fs::path project = c.project.write(tmp.path());
        const ProcessOutput out = xcodebuild(korvaneBuild("-project", project, c.scheme, "generic/platform=iOS", tmp / "DD"), tmp.path());
        EXPECT_EQ(out.exitCode, 65) << c.what << "\n" << out.merged();
        EXPECT_NE(out.standardOutput.find("\n" + c.errorLine), std::string::npos) << c.what << "\n" << out.standardOutput;
        EXPECT_NE(out.standardOutput.find("** BUILD FAILED **"), std::string::npos) << c.what;
        EXPECT_EQ(out.standardOutput.find("BUILD SUCCEEDED"), std::string::npos) << c.what;
        EXPECT_FALSE(fs::exists(tmp / "Escaped.app")) << c.what;
    }
}

TEST(XcodebuildBuild, ProductsStayInTheDerivedDataFolderWhateverTheProjectSays)
{
    TemporaryDirectory tmp;
    const fs::path elsewhere = tmp / "elsewhere";
    const fs::path project = XcodeProjectBuilder{"Demo"}
                                 .ios()
                                 .target("Demo")
                                 .targetSetting("Demo", "GENERATE_INFOPLIST_FILE", "YES")
                                 .targetSetting("Demo", "CONFIGURATION_BUILD_DIR", elsewhere.string())
                                 .targetSetting("Demo", "BUILD_DIR", elsewhere.string())
                                 .write(tmp.path());
    const ProcessOutput out = xcodebuild(korvaneBuild("-project", project, "Demo", "", tmp / "DD"), tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_TRUE(fs::exists(tmp / "DD/Build/Products/Release-iphoneos/Demo.app/Info.plist"));
    EXPECT_FALSE(fs::exists(elsewhere));
}

// The assembled bundle goes through the real scan: Info.plist-level findings
// come out, and the missing executable is reported as such.
TEST(XcodebuildBuild, KorvaneScansTheAssembledBundle)
{
    TemporaryDirectory tmp;
    const fs::path project = iosAppWithInfoPlistFile().write(tmp.path());
    const fs::path derived = tmp / "DD";
    ASSERT_EQ(xcodebuild(korvaneBuild("-project", project, "Demo", "generic/platform=iOS", derived), tmp.path()).exitCode, 0);
    const fs::path app = derived / "Build/Products/Release-iphoneos/Demo.app";

    fs::create_directories(tmp / "scratch");
    ProcessRunner runner;
    const ProcessOutput scan = runner.run(ProcessInvocation{
        binaryDir() / "bin" / "korvane",
        {"scan", app.string(), "--format", "json", "--quiet"},
        tmp.path(),
        {{"TMPDIR", (tmp / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp / "config").string()}, {"LC_ALL", "C"}, {"LANG", "C"}},
    });
    ASSERT_EQ(scan.exitCode, 0) << scan.merged();
    const auto report = nlohmann::json::parse(scan.standardOutput);
    std::vector<std::string> codes;
    for (const auto& issue : report["issues"]) codes.push_back(issue.value("issueCode", ""));
    auto has = [&](const std::string& code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    EXPECT_TRUE(has("ats_arbitrary_loads")) << scan.standardOutput;
    EXPECT_TRUE(has("encryption_executable_missing")) << scan.standardOutput;
    // The processed Info.plist has every required key and the manifest is in place.
    EXPECT_FALSE(has("info_plist_missing_required_key")) << scan.standardOutput;
    EXPECT_FALSE(has("privacy_manifest_missing")) << scan.standardOutput;
    EXPECT_FALSE(has("privacy_manifest_invalid_format")) << scan.standardOutput;
    EXPECT_TRUE(fs::is_empty(tmp / "scratch"));
}

} // namespace
