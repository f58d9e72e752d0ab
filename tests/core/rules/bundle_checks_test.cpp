#include "core/rules/bundle/BundleRules.h"
#include "core/rules/review/ReviewChecksRule.h"
#include "core/rules/bundle/NestedBundles.h"

#include "RuleTestContext.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/UniversalBuilder.h"

#include <iostream>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::BundleBuilder;
using test::IpaBuilder;
using test::MachOBuilder;
using test::TemporaryDirectory;
using test::UniversalBuilder;

std::string xml(const PlistDictionary& values) { return PropertyList::toXml(PlistValue(values)); }

std::string frameworkBinary(const std::string& name, std::uint32_t minimumOS = MachOBuilder::version(15))
{
    return MachOBuilder{}.arm64().dylib("@rpath/" + name + ".framework/" + name).ios(minimumOS).build();
}

std::string extensionBinary() { return MachOBuilder{}.arm64().executable().ios().definedSymbol("_main").build(); }

// The nearest valid bundle every case starts from: an iPhone app with a
// launch storyboard and an icon set, one framework and one share extension,
// every version key in place.
struct Fixture {
    PlistDictionary app{
        {"CFBundleIdentifier", "com.example.demo"},
        {"CFBundleName", "Demo"},
        {"CFBundleExecutable", "Demo"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleVersion", "7"},
        {"CFBundleShortVersionString", "1.2"},
        {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}},
        {"MinimumOSVersion", "15.0"},
        {"UIDeviceFamily", PlistArray{1}},
        {"UILaunchStoryboardName", "LaunchScreen"},
        {"UISupportedInterfaceOrientations", PlistArray{"UIInterfaceOrientationPortrait"}},
        {"CFBundleIcons", PlistDictionary{{"CFBundlePrimaryIcon",
                                           PlistDictionary{{"CFBundleIconName", "AppIcon"},
                                                           {"CFBundleIconFiles", PlistArray{"AppIcon60x60"}}}}}},
        {"DTPlatformName", "iphoneos"},
        {"DTPlatformVersion", "18.0"},
        {"DTSDKName", "iphoneos18.0"},
    };
    PlistDictionary kit{
        {"CFBundleIdentifier", "com.example.kit"},
        {"CFBundleExecutable", "Kit"},
        {"CFBundlePackageType", "FMWK"},
        {"CFBundleVersion", "3"},
        {"CFBundleShortVersionString", "2.0.1"},
        {"MinimumOSVersion", "15.0"},
    };
    std::string kitBinary = frameworkBinary("Kit");
    PlistDictionary share{
        {"CFBundleIdentifier", "com.example.demo.share"},
        {"CFBundleName", "Share"},
        {"CFBundleDisplayName", "Share"},
        {"CFBundleExecutable", "Share"},
        {"CFBundlePackageType", "XPC!"},
        {"CFBundleVersion", "7"},
        {"CFBundleShortVersionString", "1.2"},
    };
    // Further files, relative to the app.
    std::vector<std::pair<std::string, std::string>> files{
        {"LaunchScreen.storyboardc/Info.plist", xml({})},
        {"AppIcon60x60@2x.png", "png"},
    };
    // Archive members beside Payload, and whether the input is an .ipa.
    bool ipa = false;
    std::vector<std::string> archiveExtras;

    void add(std::string path, std::string bytes) { files.emplace_back(std::move(path), std::move(bytes)); }
    // A nested bundle with its Info.plist and, when given, its executable.
    void bundle(const std::string& path, PlistDictionary info, std::optional<std::string> binary = std::nullopt)
    {
        add(path + "/Info.plist", xml(info));
        if (binary) {
            const auto exe = info.find("CFBundleExecutable");
            add(path + "/" + (exe != info.end() ? *exe->second.asString() : fs::path(path).stem().string()), *binary);
        }
    }
};

using Mutation = std::function<void(Fixture&)>;

struct Case {
    const char* name;
    Mutation mutate;
    std::vector<std::string> expected;
};

class BundleChecksTest : public ::testing::Test {
protected:
    // Writes the case's bundle (and .ipa) and runs the rule over it.
    std::vector<ScanIssue> run(const ScanRule& rule, const Case& c)
    {
        Fixture f;
        if (c.mutate) c.mutate(f);
        const fs::path folder = tmp.path() / std::to_string(counter++);
        BundleBuilder builder{"Demo.app"};
        builder.ios().infoPlist(f.app).executable("Demo", MachOBuilder{}.arm64().executable().ios().build());
        builder.framework("Kit", f.kitBinary, f.kit);
        builder.file("PlugIns/Share.appex/Info.plist", xml(f.share));
        builder.file("PlugIns/Share.appex/Share", extensionBinary(), 0755);
        for (const auto& [path, bytes] : f.files) builder.file(path, bytes, 0755);
        const fs::path app = builder.write(folder);
        ScanContext context = test::ruleContext(app, app / "Demo");
        context.infoPlist = f.app;
        if (f.ipa) {
            IpaBuilder ipa;
            ipa.bundle(builder);
            for (const std::string& extra : f.archiveExtras) ipa.entry({extra, extra.ends_with('/') ? "" : "x"});
            context.inputURL = ipa.write(folder / "Demo.ipa");
        }
        lastContext = context;
        return rule.evaluate(context);
    }

    void expectCases(const ScanRule& rule, const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<ScanIssue> issues = run(rule, c);
            std::vector<std::string> codes;
            for (const ScanIssue& issue : issues) codes.push_back(issue.issueCode.value_or(""));
            std::sort(codes.begin(), codes.end());
            std::vector<std::string> expected = c.expected;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(codes, expected);
            for (const ScanIssue& issue : issues) {
                EXPECT_FALSE(issue.evidence.empty());
                EXPECT_NE(issue.details.find("(ITMS-90"), std::string::npos) << issue.details;
            }
        }
    }

    TemporaryDirectory tmp;
    int counter = 0;
    ScanContext lastContext;
};

const std::string javaClass("\xCA\xFE\xBA\xBE\x00\x00\x00\x34rest of a class file", 28);

TEST_F(BundleChecksTest, EmbeddedBinaries)
{
    const std::vector<Case> cases{
        {"valid bundle", nullptr, {}},
        {"framework with an Intel slice",
         [](Fixture& f) {
             f.kitBinary = UniversalBuilder{}
                               .slice(MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").ios())
                               .slice(MachOBuilder{}.x86_64().dylib("@rpath/Kit.framework/Kit").platform(7, MachOBuilder::version(15)))
                               .build();
         },
         {"embedded_binary_unsupported_slices"}},
        {"arm64 framework built for the simulator",
         [](Fixture& f) { f.kitBinary = MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").iosSimulator().build(); },
         {"embedded_binary_unsupported_slices"}},
        {"Mac app with an Intel slice",
         [](Fixture& f) {
             f.app["DTPlatformName"] = "macosx";
             f.kitBinary = MachOBuilder{}.x86_64().dylib("@rpath/Kit.framework/Kit").macos().build();
         },
         {}},
        {"framework with bitcode",
         [](Fixture& f) { f.kitBinary = MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").ios().bitcode(std::string(512, 'B')).build(); },
         {"embedded_binary_bitcode"}},
        {"framework with a bitcode marker",
         [](Fixture& f) { f.kitBinary = MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").ios().bitcode(std::string(1, '\0')).build(); },
         {"embedded_binary_bitcode"}},
        {"framework binary needs a newer OS than its Info.plist",
         [](Fixture& f) { f.kitBinary = frameworkBinary("Kit", MachOBuilder::version(17)); },
         {"framework_minimum_os_mismatch"}},
        {"framework needs a newer OS than the app, matching its own Info.plist",
         [](Fixture& f) {
             f.kitBinary = frameworkBinary("Kit", MachOBuilder::version(16));
             f.kit["MinimumOSVersion"] = "16.0";
         },
         {}},
        {"helper executable inside a framework",
         [](Fixture& f) { f.add("Frameworks/Kit.framework/helper", extensionBinary()); },
         {"stray_binary_file"}},
        {"static library copied as a resource",
         [](Fixture& f) { f.add("libVendor.a", "!<arch>\nmember"); },
         {"stray_binary_file"}},
        {"framework binary named other than its CFBundleExecutable",
         [](Fixture& f) { f.kit["CFBundleExecutable"] = "KitCore"; },
         {"stray_binary_file"}},
        {"Java class file and a Swift library in the app's Frameworks",
         [](Fixture& f) {
             f.add("Resources/Main.class", javaClass);
             f.add("Frameworks/libswiftCore.dylib", MachOBuilder{}.arm64().dylib("@rpath/libswiftCore.dylib").ios().build());
         },
         {}},
        {"framework referencing UIWebView",
         [](Fixture& f) {
             f.kitBinary = MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").ios().undefinedSymbol("_OBJC_CLASS_$_UIWebView").build();
         },
         {"uiwebview_referenced"}},
        {"UIWebView only named in a string",
         [](Fixture& f) {
             f.kitBinary = MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").ios().cstring("UIWebView").build();
             f.add("README.txt", "UIWebView is gone");
         },
         {}},
    };
    expectCases(EmbeddedBinaryRule{}, cases);
}

TEST_F(BundleChecksTest, EmbeddedBinaryEvidenceNamesTheFileAndTheSlices)
{
    const auto issues = run(EmbeddedBinaryRule{}, {"", [](Fixture& f) {
                                                       f.kitBinary = UniversalBuilder{}
                                                                         .slice(MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").ios())
                                                                         .slice(MachOBuilder{}.x86_64().dylib("@rpath/Kit.framework/Kit"))
                                                                         .build();
                                                   }, {}});
    ASSERT_EQ(issues.size(), 1u);
    ASSERT_EQ(issues[0].evidence.size(), 1u);
    EXPECT_EQ(EvidenceCodec::decode(issues[0].evidence[0]).value, "Demo.app/Frameworks/Kit.framework/Kit: [x86_64]");
    EXPECT_EQ(issues[0].severity, Severity::critical);
    EXPECT_EQ(issues[0].issueParameters, std::vector<std::string>{"Demo.app/Frameworks/Kit.framework/Kit"});
}

TEST_F(BundleChecksTest, BundleStructure)
{
    PlistDictionary inner{{"CFBundleIdentifier", "com.example.inner"}, {"CFBundleExecutable", "Inner"}};
    PlistDictionary shared{{"CFBundleIdentifier", "com.acme.Shared"}, {"CFBundleExecutable", "Shared"}};
    const std::vector<Case> cases{
        {"valid bundle", nullptr, {}},
        {"framework inside a framework",
         [&](Fixture& f) { f.bundle("Frameworks/Kit.framework/Frameworks/Inner.framework", inner, frameworkBinary("Inner")); },
         {"nested_bundle_disallowed"}},
        {"extension carrying the Swift libraries",
         [](Fixture& f) { f.add("PlugIns/Share.appex/Frameworks/libswiftCore.dylib", "x"); },
         {"nested_bundle_disallowed"}},
        {"resource bundle inside a framework",
         [](Fixture& f) { f.bundle("Frameworks/Kit.framework/Kit.bundle", {{"CFBundleIdentifier", "com.example.kit.resources"}}); },
         {}},
        {"watch app with its own frameworks and extension",
         [&](Fixture& f) {
             f.bundle("Watch/W.app", {{"CFBundleIdentifier", "com.example.demo.watchkitapp"}, {"CFBundleExecutable", "W"}},
                      extensionBinary());
             f.bundle("Watch/W.app/PlugIns/WE.appex", {{"CFBundleIdentifier", "com.example.demo.watchkitapp.ext"}, {"CFBundleExecutable", "WE"}},
                      extensionBinary());
             f.bundle("Watch/W.app/PlugIns/WE.appex/Frameworks/Inner.framework", inner, frameworkBinary("Inner"));
             // The same framework identifier in the iOS app and the watch app is another code.
             f.bundle("Watch/W.app/Frameworks/Kit.framework", {{"CFBundleIdentifier", "com.example.kit"}, {"CFBundleExecutable", "Kit"}},
                      frameworkBinary("Kit"));
         },
         {}},
        {"framework at the app's top",
         [&](Fixture& f) { f.bundle("Inner.framework", inner, frameworkBinary("Inner")); },
         {"framework_outside_frameworks_folder"}},
        // The parent of every framework is its app's Frameworks folder: one in
        // a resource bundle, an XPC service or a plug-in is just as misplaced.
        {"framework in a resource bundle",
         [&](Fixture& f) { f.bundle("Res.bundle/Shared.framework", shared, frameworkBinary("Shared")); },
         {"framework_outside_frameworks_folder"}},
        {"framework in a resource bundle inside Frameworks",
         [&](Fixture& f) { f.bundle("Frameworks/Res.bundle/Shared.framework", shared, frameworkBinary("Shared")); },
         {"framework_outside_frameworks_folder"}},
        {"framework in an XPC service",
         [&](Fixture& f) {
             f.bundle("XPCServices/Helper.xpc", {{"CFBundleIdentifier", "com.example.demo.helper"}, {"CFBundleExecutable", "Helper"}},
                      extensionBinary());
             f.bundle("XPCServices/Helper.xpc/Frameworks/Shared.framework", shared, frameworkBinary("Shared"));
         },
         {"framework_outside_frameworks_folder"}},
        {"framework in a plug-in",
         [&](Fixture& f) { f.bundle("PlugIns/Old.plugin/Shared.framework", shared, frameworkBinary("Shared")); },
         {"framework_outside_frameworks_folder"}},
        {"framework in a resource bundle of a framework is only nested",
         [&](Fixture& f) { f.bundle("Frameworks/Kit.framework/Res.bundle/Shared.framework", shared, frameworkBinary("Shared")); },
         {"nested_bundle_disallowed"}},
        // An App Clip is an app of its own with its own Frameworks folder:
        // its copy of a framework the app embeds too is no duplicate.
        {"app and App Clip embedding one framework",
         [&](Fixture& f) {
             f.bundle("Frameworks/Shared.framework", shared, frameworkBinary("Shared"));
             f.bundle("AppClips/Clip.app", {{"CFBundleIdentifier", "com.example.demo.Clip"}, {"CFBundleExecutable", "Clip"}},
                      extensionBinary());
             f.bundle("AppClips/Clip.app/Frameworks/Shared.framework", shared, frameworkBinary("Shared"));
         },
         {}},
        // CocoaPods gives a resource bundle named after its pod the pod's
        // identifier (Alamofire 5.9 and later, Capacitor 9.1.0).
        {"resource bundle with its framework's identifier",
         [](Fixture& f) {
             f.kit["CFBundleIdentifier"] = "org.cocoapods.Kit";
             f.bundle("Frameworks/Kit.framework/Kit.bundle",
                      {{"CFBundleIdentifier", "org.cocoapods.Kit"}, {"CFBundlePackageType", "BNDL"}});
         },
         {}},
        {"resource bundle with another framework's identifier",
         [](Fixture& f) {
             f.bundle("Frameworks/Other.framework", {{"CFBundleIdentifier", "org.cocoapods.Other"}, {"CFBundleExecutable", "Other"}},
                      frameworkBinary("Other"));
             f.bundle("Frameworks/Kit.framework/Kit.bundle",
                      {{"CFBundleIdentifier", "org.cocoapods.Other"}, {"CFBundlePackageType", "BNDL"}});
         },
         {"bundle_identifier_duplicate"}},
        {"App Clip embedding one framework twice",
         [&](Fixture& f) {
             f.bundle("AppClips/Clip.app", {{"CFBundleIdentifier", "com.example.demo.Clip"}, {"CFBundleExecutable", "Clip"}},
                      extensionBinary());
             f.bundle("AppClips/Clip.app/Frameworks/Shared.framework", shared, frameworkBinary("Shared"));
             f.bundle("AppClips/Clip.app/Frameworks/Copy.framework",
                      {{"CFBundleIdentifier", "com.acme.Shared"}, {"CFBundleExecutable", "Copy"}}, frameworkBinary("Copy"));
         },
         {"bundle_identifier_duplicate"}},
        {"two frameworks with one identifier, letter case aside",
         [](Fixture& f) {
             f.bundle("Frameworks/Other.framework", {{"CFBundleIdentifier", "COM.example.Kit"}, {"CFBundleExecutable", "Other"}},
                      frameworkBinary("Other"));
         },
         {"bundle_identifier_duplicate"}},
        {"underscore in a framework identifier",
         [](Fixture& f) { f.kit["CFBundleIdentifier"] = "com.example.Kit_iOS"; },
         {"bundle_identifier_invalid"}},
        {"identifier ending with a dot", [](Fixture& f) { f.kit["CFBundleIdentifier"] = "com.example."; },
         {"bundle_identifier_invalid"}},
        {"resource bundle naming an executable",
         [](Fixture& f) { f.bundle("Frameworks/Kit.framework/KitResources.bundle", {{"CFBundleExecutable", "KitResources"}}); },
         {"bundle_executable_missing"}},
        {"leftover Info.plist in a plain folder",
         [](Fixture& f) { f.add("Base.lproj/Info.plist", xml({{"CFBundleExecutable", "Demo"}})); },
         {"bundle_executable_missing"}},
        {"simulator Info.plist copied into a resource bundle",
         [](Fixture& f) { f.bundle("Vendor.bundle", {{"CFBundleSupportedPlatforms", PlistArray{"iPhoneSimulator"}}}); },
         {"supported_platforms_simulator"}},
        {"archive with ._Symbols", [](Fixture& f) { f.ipa = true; f.archiveExtras = {"._Symbols/"}; },
         {"ipa_disallowed_path"}},
        {"archive with Symbols and SwiftSupport folders",
         [](Fixture& f) {
             f.ipa = true;
             f.add("Frameworks/libswiftCore.dylib", "x");
             f.archiveExtras = {"Symbols/", "SwiftSupport/", "SwiftSupport/iphoneos/", "SwiftSupport/iphoneos/libswiftCore.dylib"};
         },
         {}},
        {"archive with the Swift runtime but no SwiftSupport",
         [](Fixture& f) {
             f.ipa = true;
             f.add("Frameworks/libswiftCore.dylib", "x");
         },
         {"swift_support_missing"}},
        {"archive of an app that embeds no Swift runtime", [](Fixture& f) { f.ipa = true; }, {}},
        {"bare .app with the Swift runtime", [](Fixture& f) { f.add("Frameworks/libswiftCore.dylib", "x"); }, {}},
    };
    expectCases(BundleStructureRule{}, cases);
}

TEST_F(BundleChecksTest, BundleVersions)
{
    const std::vector<Case> cases{
        {"valid bundle", nullptr, {}},
        {"framework without MinimumOSVersion", [](Fixture& f) { f.kit.erase("MinimumOSVersion"); },
         {"nested_bundle_value_missing"}},
        {"framework with an empty CFBundleVersion", [](Fixture& f) { f.kit["CFBundleVersion"] = ""; },
         {"nested_bundle_value_missing"}},
        {"framework without CFBundleShortVersionString", [](Fixture& f) { f.kit.erase("CFBundleShortVersionString"); },
         {"nested_bundle_value_missing"}},
        {"extension without CFBundleDisplayName", [](Fixture& f) { f.share.erase("CFBundleDisplayName"); },
         {"nested_bundle_value_missing"}},
        {"four-part marketing version", [](Fixture& f) { f.kit["CFBundleShortVersionString"] = "2.2.0.0"; },
         {"bundle_version_format_invalid"}},
        {"pre-release marketing version", [](Fixture& f) { f.kit["CFBundleShortVersionString"] = "8.22.3-beta.0"; },
         {"bundle_version_format_invalid"}},
        {"build number with a space", [](Fixture& f) { f.kit["CFBundleVersion"] = "241209 854"; },
         {"bundle_version_format_invalid"}},
        {"four-part numeric build number and a two-part marketing version",
         [](Fixture& f) {
             f.app["CFBundleVersion"] = "24.1.0.0";
             f.share["CFBundleVersion"] = "24.1.0.0";
             f.kit["CFBundleShortVersionString"] = "24.1";
         },
         {}},
        {"extension behind the app", [](Fixture& f) { f.share["CFBundleShortVersionString"] = "1.1"; },
         {"extension_version_mismatch"}},
        {"app without CFBundleName", [](Fixture& f) { f.app.erase("CFBundleName"); }, {"bundle_name_missing"}},
        {"document types without an opening mode",
         [](Fixture& f) { f.app["CFBundleDocumentTypes"] = PlistArray{PlistDictionary{{"CFBundleTypeName", "Text"}}}; },
         {"document_types_opening_mode_missing"}},
        {"document types opened as copies",
         [](Fixture& f) {
             f.app["CFBundleDocumentTypes"] = PlistArray{PlistDictionary{{"CFBundleTypeName", "Text"}}};
             f.app["LSSupportsOpeningDocumentsInPlace"] = false;
         },
         {}},
    };
    expectCases(BundleVersionRule{}, cases);
}

TEST_F(BundleChecksTest, IpadLaunchAndOrientation)
{
    const PlistArray allFour{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
                             "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"};
    const std::vector<Case> cases{
        {"iPhone-only app in portrait", nullptr, {}},
        {"iPad app in portrait only", [](Fixture& f) { f.app["UIDeviceFamily"] = PlistArray{1, 2}; },
         {"ipad_orientations_incomplete"}},
        {"iPad orientations in the ~ipad key, iPhone kept to portrait",
         [&](Fixture& f) {
             f.app["UIDeviceFamily"] = PlistArray{1, 2};
             f.app["UISupportedInterfaceOrientations~ipad"] = allFour;
         },
         {}},
        {"full-screen iPad game in landscape",
         [](Fixture& f) {
             f.app["UIDeviceFamily"] = PlistArray{2};
             f.app["UISupportedInterfaceOrientations"] = PlistArray{"UIInterfaceOrientationLandscapeLeft"};
             f.app["UIRequiresFullScreen"] = true;
         },
         {}},
        {"iPad app without a launch storyboard",
         [&](Fixture& f) {
             f.app["UIDeviceFamily"] = PlistArray{1, 2};
             f.app["UISupportedInterfaceOrientations"] = allFour;
             f.app.erase("UILaunchStoryboardName");
         },
         {"launch_storyboard_missing"}},
        {"iPad app with UILaunchScreen on iOS 15",
         [&](Fixture& f) {
             f.app["UIDeviceFamily"] = PlistArray{1, 2};
             f.app["UISupportedInterfaceOrientations"] = allFour;
             f.app.erase("UILaunchStoryboardName");
             f.app["UILaunchScreen"] = PlistDictionary{};
         },
         {}},
        {"storyboard named with its extension",
         [](Fixture& f) { f.app["UILaunchStoryboardName"] = "LaunchScreen.storyboard"; },
         {"launch_storyboard_not_found"}},
        {"storyboard not in the bundle", [](Fixture& f) { f.app["UILaunchStoryboardName"] = "Splash"; },
         {"launch_storyboard_not_found"}},
        {"launch XIB in a localization folder",
         [](Fixture& f) {
             f.app["UILaunchStoryboardName"] = "Splash";
             f.add("en.lproj/Splash.nib", "nib");
         },
         {}},
        {"no launch screen, built with the iOS 27 SDK",
         [](Fixture& f) {
             f.app.erase("UILaunchStoryboardName");
             f.app["DTPlatformVersion"] = "27.0";
         },
         {"launch_screen_missing"}},
        {"no launch screen, built with the iOS 26 SDK",
         [](Fixture& f) {
             f.app.erase("UILaunchStoryboardName");
             f.app["DTPlatformVersion"] = "26.2";
         },
         {}},
        {"UILaunchScreen, built with the iOS 27 SDK",
         [](Fixture& f) {
             f.app.erase("UILaunchStoryboardName");
             f.app["UILaunchScreen"] = PlistDictionary{};
             f.app["DTPlatformVersion"] = "27.0";
         },
         {}},
    };
    expectCases(IpadLaunchRule{}, cases);
}

TEST_F(BundleChecksTest, AppIcons)
{
    const std::vector<Case> cases{
        {"valid bundle", nullptr, {}},
        {"no icon set name", [](Fixture& f) { f.app.erase("CFBundleIcons"); }, {"app_icon_name_missing"}},
        {"icon set name at the top level",
         [](Fixture& f) {
             f.app.erase("CFBundleIcons");
             f.app["CFBundleIconName"] = "AppIcon";
         },
         {}},
        {"built before the iOS 11 SDK",
         [](Fixture& f) {
             f.app.erase("CFBundleIcons");
             f.app["DTPlatformVersion"] = "10.3";
         },
         {}},
        {"named icon file absent",
         [](Fixture& f) {
             f.app["CFBundleIconFiles"] = PlistArray{"Icon-Legacy.png"};
         },
         {"app_icon_file_missing"}},
        {"icon named without suffixes, present as ~ipad", 
         [](Fixture& f) {
             f.app["CFBundleIconFiles"] = PlistArray{"AppIcon76x76"};
             f.add("AppIcon76x76@2x~ipad.png", "png");
         },
         {}},
    };
    expectCases(AppIconRule{}, cases);
}

// The walk sees every nested bundle, with its tree and its place.
TEST_F(BundleChecksTest, NestedBundlesAreFoundInEveryPlace)
{
    run(BundleVersionRule{}, {"", [](Fixture& f) {
                                  f.bundle("AppClips/Clip.app", {{"CFBundleIdentifier", "com.example.demo.clip"}});
                                  f.bundle("AppClips/Clip.app/PlugIns/E.appex", {{"CFBundleIdentifier", "com.example.demo.clip.e"}});
                                  f.bundle("Extensions/W.appex", {{"CFBundleIdentifier", "com.example.demo.w"}});
                              }, {}});
    const BundleTree tree = BundleTree::read(lastContext);
    std::vector<std::string> found;
    for (const NestedBundle& b : tree.bundles) {
        found.push_back(b.relativePath + " " + std::to_string(static_cast<int>(b.kind)) + " " +
                        tree.bundles[b.topLevel].relativePath);
    }
    EXPECT_EQ(found, (std::vector<std::string>{
                         "Demo.app 0 Demo.app",
                         "Demo.app/AppClips/Clip.app 2 Demo.app/AppClips/Clip.app",
                         "Demo.app/AppClips/Clip.app/PlugIns/E.appex 5 Demo.app/AppClips/Clip.app",
                         "Demo.app/Extensions/W.appex 5 Demo.app",
                         "Demo.app/Frameworks/Kit.framework 4 Demo.app",
                         "Demo.app/PlugIns/Share.appex 5 Demo.app",
                     }));
}

// A hostile bundle: a framework folder and a loose binary that are links to
// files outside the app, and a FIFO named like a binary. The walk follows no
// link and opens no FIFO, so the valid bundle around them stays quiet and no
// rule blocks.
TEST_F(BundleChecksTest, LinksLeadingOutAndFifosAreNotInspected)
{
    Fixture f;
    const fs::path folder = tmp.path() / "hostile";
    BundleBuilder builder{"Demo.app"};
    builder.ios().infoPlist(f.app).executable("Demo", MachOBuilder{}.arm64().executable().ios().build());
    builder.framework("Kit", f.kitBinary, f.kit);
    builder.file("PlugIns/Share.appex/Info.plist", xml(f.share));
    builder.file("PlugIns/Share.appex/Share", extensionBinary(), 0755);
    for (const auto& [path, bytes] : f.files) builder.file(path, bytes, 0755);
    const fs::path app = builder.write(folder);

    // Outside the app: a simulator framework with a bad identifier and a loose Mach-O file.
    const fs::path host = tmp.path() / "host";
    BundleBuilder evil{"Evil.framework"};
    evil.ios()
        .infoPlist({{"CFBundleIdentifier", "com.example.evil_framework"}, {"CFBundleExecutable", "Evil"}})
        .executable("Evil", MachOBuilder{}.x86_64().dylib("@rpath/Evil.framework/Evil").platform(7, MachOBuilder::version(15)).build());
    const fs::path evilFramework = evil.write(host);
    test::writeFile(host / "tool", MachOBuilder{}.arm64().executable().ios().build());

    fs::create_directory_symlink(evilFramework, app / "Frameworks" / "Evil.framework");
    fs::create_symlink(host / "tool", app / "tool");
    ASSERT_EQ(::mkfifo((app / "helper").c_str(), 0644), 0);

    ScanContext context = test::ruleContext(app, app / "Demo");
    context.infoPlist = f.app;
    const EmbeddedBinaryRule binaries;
    const BundleStructureRule structure;
    const BundleVersionRule versions;
    const IpadLaunchRule ipad;
    const AppIconRule icons;
    for (const ScanRule* rule :
         std::initializer_list<const ScanRule*>{&binaries, &structure, &versions, &ipad, &icons}) {
        for (const ScanIssue& issue : rule->evaluate(context)) {
            ADD_FAILURE() << rule->id() << ": " << issue.issueCode.value_or("") << " " << issue.summary;
        }
    }
}

// Frameworks shipped in npm packages (fetched by scripts/fetch-real-bundles.sh
// into $KORVANE_REAL_BUNDLES or ~/.cache/korvane/real-bundles), each embedded
// in an otherwise valid app: what the checks find is what each really holds.
TEST_F(BundleChecksTest, RealFrameworksFromPackages)
{
    const char* env = std::getenv("KORVANE_REAL_BUNDLES");
    const char* home = std::getenv("HOME");
    const fs::path cache = env ? fs::path(env) : fs::path(home ? home : "/") / ".cache/korvane/real-bundles";
    if (!fs::is_directory(cache)) GTEST_SKIP() << "no real bundles in " << cache << "; run scripts/fetch-real-bundles.sh";
    struct Real {
        const char* path;
        std::vector<std::string> expected;
        std::vector<std::string> review;  // the App Review checks' codes
    };
    const std::vector<Real> reals{
        // armv7, arm64, i386, x86_64 (LC_VERSION_MIN_IPHONEOS 8.0 throughout).
        {"tns-ios/package/framework/internal/NativeScript.framework", {"embedded_binary_unsupported_slices"}},
        // The simulator build: arm64 and x86_64 for the iOS Simulator, and an
        // Info.plist that says iPhoneSimulator.
        {"cordova-plugin-smartlook/package/src/ios/SmartlookAnalytics.xcframework/ios-arm64_x86_64-simulator/"
         "SmartlookAnalytics.framework",
         {"embedded_binary_unsupported_slices", "supported_platforms_simulator"}},
        // The device build still carries 18 MB of bitcode.
        {"cordova-plugin-smartlook/package/src/ios/SmartlookAnalytics.xcframework/ios-arm64/SmartlookAnalytics.framework",
         {"embedded_binary_bitcode"}},
        // A static framework: no Info.plist at all. An attribution SDK, so the
        // review checks ask whether the app is in the Kids Category (info).
        {"com.adjust.sdk/package/src/ios/AdjustSdk.framework", {"nested_bundle_value_missing"},
         {"review_kids_category_sdk"}},
    };
    std::size_t checked = 0;
    for (const Real& real : reals) {
        SCOPED_TRACE(real.path);
        const fs::path framework = cache / real.path;
        if (!fs::is_directory(framework)) {
            std::cout << "[ SKIPPED  ] not in the cache (run scripts/fetch-real-bundles.sh): " << framework << '\n';
            continue;
        }
        ++checked;
        const fs::path folder = tmp.path() / ("real" + std::to_string(counter++));
        Fixture f;
        BundleBuilder builder{"Demo.app"};
        builder.ios().infoPlist(f.app).executable("Demo", MachOBuilder{}.arm64().executable().ios().build());
        for (const auto& [path, bytes] : f.files) builder.file(path, bytes);
        const fs::path app = builder.write(folder);
        fs::create_directories(app / "Frameworks");
        fs::copy(framework, app / "Frameworks" / framework.filename(), fs::copy_options::recursive);
        ScanContext context = test::ruleContext(app, app / "Demo");
        context.infoPlist = f.app;
        std::vector<std::string> codes;
        const EmbeddedBinaryRule binaries;
        const BundleStructureRule structure;
        const BundleVersionRule versions;
        for (const ScanRule* rule : std::initializer_list<const ScanRule*>{&binaries, &structure, &versions}) {
            for (const ScanIssue& issue : rule->evaluate(context)) codes.push_back(issue.issueCode.value_or(""));
        }
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, real.expected);

        // The same app with --review-checks: none of these frameworks holds
        // a private URL, an install link, a hot-patch engine, a login SDK or
        // a symbol named at review (Adjust reaches the advertising
        // identifier through names built at run time, which no static scan
        // sees); Adjust's framework name alone raises the Kids Category
        // question, and nothing is ever critical.
        // (The fixture's name "Demo" would itself be asked about.)
        std::vector<std::string> review;
        context.infoPlist["CFBundleName"] = PlistValue(std::string("Ledger"));
        for (const ScanIssue& issue : ReviewChecksRule{}.evaluate(context)) {
            review.push_back(issue.issueCode.value_or(""));
            EXPECT_NE(issue.severity, Severity::critical) << issue.summary;
        }
        std::sort(review.begin(), review.end());
        EXPECT_EQ(review, real.review);
    }
    if (checked == 0) GTEST_SKIP() << "none of the real frameworks is in " << cache << "; run scripts/fetch-real-bundles.sh";
}

} // namespace
} // namespace korvane
