#include "core/rules/support/CodeUnits.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/sdk/SdkRules.h"
#include "core/rules/signing/SigningRules.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/rules/review/ReviewChecksRule.h"
#include "core/engine/RuleEngine.h"

#include "RuleTestContext.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/UniversalBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::BundleBuilder;
using test::MachOBuilder;
using test::TemporaryDirectory;
using test::UniversalBuilder;

constexpr const char* fileTimestamp = "NSPrivacyAccessedAPICategoryFileTimestamp";
constexpr const char* userDefaults = "NSPrivacyAccessedAPICategoryUserDefaults";
const std::string mainLabel = "file=Demo|note=Main Executable";

PlistDictionary manifestDeclaring(const std::string& category, PlistArray reasons)
{
    return PlistDictionary{
        {"NSPrivacyAccessedAPITypes",
         PlistArray{PlistDictionary{{"NSPrivacyAccessedAPIType", category},
                                    {"NSPrivacyAccessedAPITypeReasons", std::move(reasons)}}}}};
}

const ScanIssue* findIssue(const std::vector<ScanIssue>& issues, const std::string& code)
{
    const auto it = std::find_if(issues.begin(), issues.end(), [&](const ScanIssue& i) { return i.issueCode == code; });
    return it == issues.end() ? nullptr : &*it;
}

std::vector<std::string> codes(const std::vector<ScanIssue>& issues)
{
    std::vector<std::string> out;
    for (const ScanIssue& issue : issues) out.push_back(issue.issueCode.value_or(""));
    std::sort(out.begin(), out.end());
    return out;
}

class ExtendedRulesTest : public ::testing::Test {
protected:
    ScanContext contextFor(const fs::path& app, PlistDictionary info = {})
    {
        ScanContext context = test::ruleContext(app, app / "Demo");
        context.infoPlist = std::move(info);
        if (fs::exists(app / "PrivacyInfo.xcprivacy")) context.privacyManifestURL = app / "PrivacyInfo.xcprivacy";
        return context;
    }

    TemporaryDirectory tmp;
};

// The four outcomes for the app's own code, on one stat() call.
// The rules that read a binary's symbols and strings share one parse of them
// per scan: with the context's cache, each tool output is asked for once per
// binary however many rules (running at once) read it, and a run that fails
// fails every asker the same way instead of being retried.
TEST_F(ExtendedRulesTest, RulesOfOneScanShareEachBinarysParsedReferences)
{
    const fs::path app = BundleBuilder{"Demo.app"}
                             .executable("Demo", MachOBuilder{}.build())
                             .framework("Kit", MachOBuilder{}.build())
                             .write(tmp.path());
    const auto rules = std::vector<std::shared_ptr<const ScanRule>>{
        std::make_shared<RequiredReasonApiRule>(), std::make_shared<PurposeStringRule>(),
        std::make_shared<EntitlementCouplingRule>(), std::make_shared<ReviewChecksRule>()};

    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "nm fails to start" : "nm answers");
        const auto runner = std::make_shared<test::ScriptedProcessRunner>(
            [failing](const ProcessInvocation& invocation, const StreamCallback&) -> ProcessOutput {
                const bool nm = invocation.executable.filename().string().find("nm") != std::string::npos;
                if (nm && failing) throw std::runtime_error("nm could not start");
                return ProcessOutput{invocation.commandText(), 0, nm ? "                 U _stat\n" : "stat\n", ""};
            });
        ScanContext context = test::ruleContext(app, app / "Demo", std::nullopt, std::nullopt, runner);
        context.binaryReferences = std::make_shared<BinaryReferenceCache>();

        try {
            (void)RuleEngine(rules).run(context);
            EXPECT_FALSE(failing);
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(failing) << error.what();
        }
        std::map<std::string, int> runs;
        for (const ProcessInvocation& call : runner->calls()) {
            if (call.arguments.empty()) continue;
            const std::string file = fs::path(call.arguments.back()).filename().string();
            if (file == "Demo" || file == "Kit") ++runs[call.executable.filename().string() + " " + file];
        }
        for (const auto& [run, count] : runs) EXPECT_EQ(count, 1) << run;
        // Both binaries were read; a failed start ends the scan at the first.
        EXPECT_EQ(runs.size(), failing ? 1u : 4u);
    }
}

TEST_F(ExtendedRulesTest, RequiredReasonApiInTheMainExecutableAgainstTheAppManifest)
{
    struct Case {
        const char* name;
        std::optional<PlistDictionary> manifest;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"no manifest", std::nullopt, {"required_reason_api_undeclared"}},
        {"other category only", manifestDeclaring(userDefaults, {"CA92.1"}), {"required_reason_api_undeclared"}},
        {"valid reason", manifestDeclaring(fileTimestamp, {"C617.1"}), {}},
        {"reason of another category", manifestDeclaring(fileTimestamp, {"CA92.1"}), {"required_reason_api_invalid_reason"}},
        {"no reason", manifestDeclaring(fileTimestamp, {}), {"required_reason_api_invalid_reason"}},
        {"sdk-only reason", manifestDeclaring(fileTimestamp, {"0A2A.1"}), {"required_reason_api_sdk_reason_in_app"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleBuilder builder{"Demo" + std::to_string(index++) + ".app"};
        builder.executable("Demo", MachOBuilder{}.undefinedSymbol("_stat").build());
        if (c.manifest) builder.privacyManifest(PlistValue(*c.manifest));
        const fs::path app = builder.write(tmp.path());

        const auto issues = RequiredReasonApiRule{}.evaluate(contextFor(app));

        EXPECT_EQ(codes(issues), c.expected);
        if (const ScanIssue* undeclared = findIssue(issues, "required_reason_api_undeclared")) {
            EXPECT_EQ(undeclared->severity, Severity::critical);
            // The evidence names the manifest that failed to cover the use.
            const std::string where = c.manifest ? ", not declared in PrivacyInfo.xcprivacy" : ", no privacy manifest";
            EXPECT_EQ(undeclared->evidence, (std::vector<std::string>{EvidenceCodec::encode(
                                                "stat (" + std::string(fileTimestamp) + ")" + where, mainLabel)}));
            // The advice names the reasons an app may declare, not the SDK-only one.
            EXPECT_NE(undeclared->recommendation.find("C617.1"), std::string::npos);
            EXPECT_EQ(undeclared->recommendation.find("0A2A.1"), std::string::npos);
        }
    }
}

TEST_F(ExtendedRulesTest, EachBinaryIsJudgedByTheManifestOfItsOwnBundle)
{
    // The app declares file timestamps; its framework and extension use the
    // API with no declaration of their own, the SDK-only reason being fine in
    // a framework's manifest. The extension uses the API through a selector.
    const fs::path app =
        BundleBuilder{"Demo.app"}
            .executable("Demo", MachOBuilder{}.undefinedSymbol("_stat").build())
            .privacyManifest(PlistValue(manifestDeclaring(fileTimestamp, {"C617.1"})))
            .framework("Kit", MachOBuilder{}.dylib("@rpath/Kit.framework/Kit").undefinedSymbol("_stat")
                                  .undefinedSymbol("_OBJC_CLASS_$_NSUserDefaults").build())
            .file("Frameworks/Kit.framework/PrivacyInfo.xcprivacy",
                  PropertyList::toXml(PlistValue(manifestDeclaring(fileTimestamp, {"0A2A.1"}))))
            .file("PlugIns/Share.appex/Info.plist", PropertyList::toXml(PlistValue(PlistDictionary{{"CFBundleExecutable", "ShareExt"}})))
            .file("PlugIns/Share.appex/ShareExt", MachOBuilder{}.executable().undefinedSymbol("_OBJC_CLASS_$_NSProcessInfo")
                                                      .cstring("systemUptime").build(), 0755)
            .write(tmp.path());

    const auto issues = RequiredReasonApiRule{}.evaluate(contextFor(app));

    ASSERT_EQ(codes(issues), std::vector<std::string>{"required_reason_api_undeclared"});
    const fs::path kit = app / "Frameworks" / "Kit.framework" / "Kit";
    const fs::path share = app / "PlugIns" / "Share.appex" / "ShareExt";
    EXPECT_EQ(issues[0].evidence,
              (std::vector<std::string>{
                  EvidenceCodec::encode(
                      "NSProcessInfo.systemUptime (NSPrivacyAccessedAPICategorySystemBootTime), no privacy manifest",
                      "file=ShareExt|framework=Share.appex|note=" + share.string()),
                  EvidenceCodec::encode("NSUserDefaults (" + std::string(userDefaults) +
                                            "), not declared in Frameworks/Kit.framework/PrivacyInfo.xcprivacy",
                                        "file=Kit|framework=Kit.framework|note=" + kit.string()),
              }));
}

// Real iOS SDKs reference NSProcessInfo (for processInfo.environment and the
// like) and NSDictionary without calling systemUptime or fileModificationDate:
// a method counts only with its selector, and with its class when the table
// names one.
TEST_F(ExtendedRulesTest, AMethodIsUsedOnlyWhenItsSelectorIsThere)
{
    struct Case {
        const char* name;
        std::vector<std::string> symbols;
        std::vector<std::string> strings;
        std::vector<std::string> expected;
    };
    const std::string bootTime =
        "NSProcessInfo.systemUptime (NSPrivacyAccessedAPICategorySystemBootTime), no privacy manifest";
    const std::string modified =
        "NSDictionary.fileModificationDate (" + std::string(fileTimestamp) + "), no privacy manifest";
    const std::vector<Case> cases{
        {"class references only", {"_OBJC_CLASS_$_NSProcessInfo", "_OBJC_CLASS_$_NSDictionary"}, {"processInfo"}, {}},
        {"selector without its class", {}, {"systemUptime"}, {}},
        {"selector and class", {"_OBJC_CLASS_$_NSProcessInfo"}, {"processInfo", "systemUptime"}, {bootTime}},
        {"selector of a method on any dictionary", {}, {"fileModificationDate"}, {modified}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachOBuilder binary;
        for (const std::string& symbol : c.symbols) binary.undefinedSymbol(symbol);
        for (const std::string& text : c.strings) binary.cstring(text);
        TemporaryDirectory dir;
        const fs::path app = BundleBuilder{"Demo.app"}.executable("Demo", binary.build()).write(dir.path());

        std::vector<std::string> evidence;
        for (const ScanIssue& issue : RequiredReasonApiRule{}.evaluate(contextFor(app))) {
            for (const std::string& item : issue.evidence) evidence.push_back(EvidenceCodec::decode(item).value);
        }
        EXPECT_EQ(evidence, c.expected);
    }
}

TEST_F(ExtendedRulesTest, AnUnreadableExtensionManifestIsAFindingNotAFailure)
{
    const fs::path app =
        BundleBuilder{"Demo.app"}
            .executable("Demo", MachOBuilder{}.build())
            .file("PlugIns/Share.appex/Share", MachOBuilder{}.executable().undefinedSymbol("_stat").build(), 0755)
            .file("PlugIns/Share.appex/PrivacyInfo.xcprivacy", "<plist><dict><key>broken")
            .write(tmp.path());

    const auto issues = RequiredReasonApiRule{}.evaluate(contextFor(app));

    EXPECT_EQ(codes(issues),
              (std::vector<std::string>{"required_reason_api_invalid_reason", "required_reason_api_undeclared"}));
    const ScanIssue* invalid = findIssue(issues, "required_reason_api_invalid_reason");
    ASSERT_NE(invalid, nullptr);
    ASSERT_EQ(invalid->evidence.size(), 1u);
    const DecodedEvidence decoded = EvidenceCodec::decode(invalid->evidence[0]);
    EXPECT_TRUE(decoded.value.starts_with("unreadable manifest: ")) << decoded.value;
    EXPECT_NE(decoded.value.find("PrivacyInfo.xcprivacy"), std::string::npos) << "the error names the file";
}

TEST_F(ExtendedRulesTest, EverySliceOfAUniversalBinaryIsRead)
{
    // nm on its own lists the slice of the host's architecture only; here
    // the x86_64 slice is clean and the arm64 one calls stat.
    const std::string fat = UniversalBuilder{}
                                .slice(MachOBuilder{}.x86_64().executable())
                                .slice(MachOBuilder{}.arm64().executable().undefinedSymbol("_stat"))
                                .build();
    const fs::path app = BundleBuilder{"Demo.app"}.executable("Demo", fat).write(tmp.path());

    const auto issues = RequiredReasonApiRule{}.evaluate(contextFor(app));

    ASSERT_EQ(codes(issues), std::vector<std::string>{"required_reason_api_undeclared"});
    EXPECT_EQ(issues[0].evidence, (std::vector<std::string>{EvidenceCodec::encode(
                                      "stat (" + std::string(fileTimestamp) + "), no privacy manifest", mainLabel)}));
}

TEST_F(ExtendedRulesTest, UndefinedSymbolsAreReadFromEverySliceAndNothingElse)
{
    const std::string output = "\n/x/Demo (for architecture arm64):\n"
                               "                 U _stat\n"
                               "0000000100003f80 T _main\n"
                               "                 U _OBJC_CLASS_$_NSUserDefaults\n"
                               "\n/x/Demo (for architecture x86_64):\n"
                               "                 U _stat$INODE64\r\n"
                               "                 w _weak\n";
    EXPECT_EQ(CodeUnits::undefinedSymbols(output),
              (std::set<std::string>{"_OBJC_CLASS_$_NSUserDefaults", "_stat", "_stat$INODE64"}));
}

// Only whole lines of the strings output count, and only for the selectors
// the tables watch: the output itself is let go once read, so any other
// text, even a whole line, is never mentioned.
TEST_F(ExtendedRulesTest, MentionsMatchWholeStringsLinesOnly)
{
    const std::string binary = MachOBuilder{}
                                   .executable()
                                   .cstring("xsystemUptime")
                                   .cstring("registerForRemoteNotifications")
                                   .cstring("hello world")
                                   .build();
    const fs::path app = BundleBuilder{"Demo.app"}.executable("Demo", binary).write(tmp.path());
    const ScanContext context = contextFor(app);
    const auto refs =
        CodeUnits::references({app / "Demo", "Demo", std::nullopt}, context);

    ASSERT_TRUE(CodeUnits::isWatchedString("systemUptime"));
    ASSERT_TRUE(CodeUnits::isWatchedString("registerForRemoteNotifications"));
    ASSERT_FALSE(CodeUnits::isWatchedString("hello world"));
    const struct {
        const char* text;
        bool mentioned;
    } cases[] = {
        {"registerForRemoteNotifications", true},
        {"systemUptime", false}, // only inside a longer line
        {"hello world", false}, // a whole line, but not watched
        {"hello", false},
        {"world", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refs->mentions(c.text), c.mentioned) << c.text;
    }
}

TEST_F(ExtendedRulesTest, PurposeStringMissingEmptyOrPresent)
{
    struct Case {
        const char* name;
        PlistDictionary info;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"missing", {}, {"purpose_string_missing"}},
        {"empty", {{"NSCameraUsageDescription", "  "}}, {"purpose_string_empty"}},
        {"present", {{"NSCameraUsageDescription", "Scan receipts."}}, {}},
    };
    const fs::path app = BundleBuilder{"Demo.app"}
                             .executable("Demo", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_AVCaptureSession").build())
                             .write(tmp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issues = PurposeStringRule{}.evaluate(contextFor(app, c.info));
        EXPECT_EQ(codes(issues), c.expected);
        if (!issues.empty()) {
            EXPECT_EQ(issues[0].issueParameters, std::vector<std::string>{"NSCameraUsageDescription"});
            EXPECT_EQ(issues[0].evidence,
                      (std::vector<std::string>{EvidenceCodec::encode(
                          "NSCameraUsageDescription (camera; referenced: _OBJC_CLASS_$_AVCaptureSession)", mainLabel)}));
        }
    }
}

TEST_F(ExtendedRulesTest, AnOlderOrPlatformVariantOfTheKeySatisfiesThePrompt)
{
    const fs::path app = BundleBuilder{"Demo.app"}
                             .executable("Demo", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_CLLocationManager").build())
                             .write(tmp.path());
    EXPECT_TRUE(PurposeStringRule{}
                    .evaluate(contextFor(app, {{"NSLocationAlwaysAndWhenInUseUsageDescription", "Trips."}}))
                    .empty());
    EXPECT_EQ(codes(PurposeStringRule{}.evaluate(contextFor(app))), std::vector<std::string>{"purpose_string_missing"});
}

TEST_F(ExtendedRulesTest, ListedSdkWithAndWithoutItsOwnManifest)
{
    const auto dylib = [](const std::string& name) {
        return MachOBuilder{}.dylib("@rpath/" + name + ".framework/" + name).build();
    };
    // Alamofire by folder name, a renamed framework by bundle identifier;
    // GoogleSignIn ships its manifest; Private is not listed.
    const fs::path app =
        BundleBuilder{"Demo.app"}
            .executable("Demo", MachOBuilder{}.build())
            .framework("Alamofire", dylib("Alamofire"))
            .framework("Charting", dylib("Charting"), PlistDictionary{{"CFBundleIdentifier", "org.cocoapods.DGCharts"}})
            .framework("GoogleSignIn", dylib("GoogleSignIn"))
            .file("Frameworks/GoogleSignIn.framework/PrivacyInfo.xcprivacy",
                  PropertyList::toXml(PlistValue(PlistDictionary{})))
            .framework("Private", dylib("Private"))
            .write(tmp.path());

    const auto issues = ThirdPartySdkManifestRule{}.evaluate(contextFor(app));

    ASSERT_EQ(codes(issues), std::vector<std::string>{"third_party_sdk_manifest_missing"});
    EXPECT_EQ(issues[0].severity, Severity::critical);
    const fs::path frameworks = app / "Frameworks";
    EXPECT_EQ(issues[0].evidence,
              (std::vector<std::string>{
                  EvidenceCodec::encode("Alamofire", "file=Alamofire.framework|framework=Alamofire.framework|note=" +
                                                         (frameworks / "Alamofire.framework").string()),
                  EvidenceCodec::encode("Charts", "file=Charting.framework|framework=Charting.framework|note=" +
                                                      (frameworks / "Charting.framework").string()),
              }));
}

// The layouts CocoaPods (resource_bundles with use_frameworks!) gives the
// manifests of Capacitor 9.1.0, its Cordova part and expo-file-system: in a
// resource bundle directly inside the framework. Their keys are the shipped
// files' own.
PlistDictionary emptyShippedManifest()
{
    return PlistDictionary{{"NSPrivacyAccessedAPITypes", PlistArray{}},
                           {"NSPrivacyCollectedDataTypes", PlistArray{}},
                           {"NSPrivacyTrackingDomains", PlistArray{}},
                           {"NSPrivacyTracking", false}};
}

PlistDictionary expoFileSystemManifest()
{
    return PlistDictionary{
        {"NSPrivacyCollectedDataTypes", PlistArray{}},
        {"NSPrivacyTracking", false},
        {"NSPrivacyTrackingDomains", PlistArray{}},
        {"NSPrivacyAccessedAPITypes",
         PlistArray{PlistDictionary{{"NSPrivacyAccessedAPIType", fileTimestamp},
                                    {"NSPrivacyAccessedAPITypeReasons", PlistArray{"0A2A.1", "3B52.1"}}},
                    PlistDictionary{{"NSPrivacyAccessedAPIType", "NSPrivacyAccessedAPICategoryDiskSpace"},
                                    {"NSPrivacyAccessedAPITypeReasons", PlistArray{"E174.1", "85F4.1"}}}}}};
}

std::string frameworkUsing(const std::string& name, const std::vector<std::string>& symbols)
{
    MachOBuilder binary;
    binary.dylib("@rpath/" + name + ".framework/" + name);
    for (const std::string& symbol : symbols) binary.undefinedSymbol(symbol);
    return binary.build();
}

TEST_F(ExtendedRulesTest, ListedSdkWhoseManifestIsInItsResourceBundle)
{
    struct Case {
        const char* name;
        std::string framework;
        std::string manifestPath;  // relative to the app; empty for none
        bool flagged;
    };
    const std::vector<Case> cases{
        {"Capacitor 9.1.0", "Capacitor", "Frameworks/Capacitor.framework/Capacitor.bundle/PrivacyInfo.xcprivacy", false},
        {"CapacitorCordova (module Cordova)", "Cordova",
         "Frameworks/Cordova.framework/CapacitorCordova.bundle/PrivacyInfo.xcprivacy", false},
        {"at the framework's top", "Capacitor", "Frameworks/Capacitor.framework/PrivacyInfo.xcprivacy", false},
        {"SPM bundle name", "Capacitor", "Frameworks/Capacitor.framework/Capacitor_Capacitor.bundle/PrivacyInfo.xcprivacy",
         false},
        // Only bundles directly inside the framework.
        {"two bundles deep", "Capacitor",
         "Frameworks/Capacitor.framework/Capacitor.bundle/Inner.bundle/PrivacyInfo.xcprivacy", true},
        {"none", "Capacitor", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleBuilder builder{"Demo.app"};
        builder.executable("Demo", MachOBuilder{}.build()).framework(c.framework, frameworkUsing(c.framework, {}));
        if (!c.manifestPath.empty()) builder.file(c.manifestPath, PropertyList::toXml(PlistValue(emptyShippedManifest())));
        const fs::path app = builder.write(tmp.path() / std::to_string(&c - cases.data()));

        const auto issues = ThirdPartySdkManifestRule{}.evaluate(contextFor(app));

        EXPECT_EQ(codes(issues), c.flagged ? std::vector<std::string>{"third_party_sdk_manifest_missing"}
                                           : std::vector<std::string>{});
    }
}

// A framework's declarations are those of all its manifests together; the
// evidence of a use none covers names every manifest read.
TEST_F(ExtendedRulesTest, AFrameworksManifestsAreMergedWithItsResourceBundles)
{
    // ExpoFileSystem built by CocoaPods: seven APIs of two categories, all
    // declared in its resource bundle only; its NSUserDefaults use is not.
    const std::vector<std::string> uses{
        "_NSFileCreationDate",     "_NSFileModificationDate", "_NSURLContentModificationDateKey",
        "_NSURLCreationDateKey",   "_NSFileSystemFreeSize",   "_NSFileSystemSize",
        "_NSURLVolumeAvailableCapacityForImportantUsageKey",
    };
    std::vector<std::string> withDefaults = uses;
    withDefaults.push_back("_OBJC_CLASS_$_NSUserDefaults");
    const fs::path app =
        BundleBuilder{"Demo.app"}
            .executable("Demo", MachOBuilder{}.build())
            .framework("ExpoFileSystem", frameworkUsing("ExpoFileSystem", withDefaults))
            .file("Frameworks/ExpoFileSystem.framework/ExpoFileSystem_privacy.bundle/PrivacyInfo.xcprivacy",
                  PropertyList::toXml(PlistValue(expoFileSystemManifest())))
            // A top-level manifest declaring another category: merged, not replaced.
            .file("Frameworks/ExpoFileSystem.framework/PrivacyInfo.xcprivacy",
                  PropertyList::toXml(PlistValue(manifestDeclaring("NSPrivacyAccessedAPICategorySystemBootTime",
                                                                   {"35F9.1"}))))
            .framework("Kit", frameworkUsing("Kit", uses))
            .file("Frameworks/Kit.framework/Kit_privacy.bundle/PrivacyInfo.xcprivacy",
                  PropertyList::toXml(PlistValue(expoFileSystemManifest())))
            .write(tmp.path());

    const auto issues = RequiredReasonApiRule{}.evaluate(contextFor(app));

    ASSERT_EQ(codes(issues), std::vector<std::string>{"required_reason_api_undeclared"});
    const fs::path binary = app / "Frameworks" / "ExpoFileSystem.framework" / "ExpoFileSystem";
    EXPECT_EQ(issues[0].evidence,
              (std::vector<std::string>{EvidenceCodec::encode(
                  "NSUserDefaults (" + std::string(userDefaults) +
                      "), not declared in Frameworks/ExpoFileSystem.framework/PrivacyInfo.xcprivacy, "
                      "Frameworks/ExpoFileSystem.framework/ExpoFileSystem_privacy.bundle/PrivacyInfo.xcprivacy",
                  "file=ExpoFileSystem|framework=ExpoFileSystem.framework|note=" + binary.string())}));
}

// A reason of another category, or none, makes a manifest invalid wherever
// it sits; SDK-only reasons belong in SDK manifests, wherever those sit.
TEST_F(ExtendedRulesTest, EveryManifestsReasonsAreCheckedWhereverItSits)
{
    struct Case {
        const char* location;
        PlistDictionary manifest;
        std::vector<std::string> expected;
    };
    const PlistDictionary wrongReason = manifestDeclaring("NSPrivacyAccessedAPICategoryDiskSpace", {"CA92.1"});
    const PlistDictionary sdkReason = manifestDeclaring(fileTimestamp, {"0A2A.1"});
    const std::vector<Case> cases{
        {"Frameworks/Kit.framework/Kit.bundle/PrivacyInfo.xcprivacy", wrongReason, {"required_reason_api_invalid_reason"}},
        {"Frameworks/Kit.framework/PrivacyInfo.xcprivacy", wrongReason, {"required_reason_api_invalid_reason"}},
        {"Package_Target.bundle/PrivacyInfo.xcprivacy", wrongReason, {"required_reason_api_invalid_reason"}},
        {"AppClips/Clip.app/PrivacyInfo.xcprivacy", manifestDeclaring(userDefaults, {}),
         {"required_reason_api_invalid_reason"}},
        {"Frameworks/Kit.framework/Kit.bundle/PrivacyInfo.xcprivacy", sdkReason, {}},
        {"Package_Target.bundle/PrivacyInfo.xcprivacy", sdkReason, {}},
        {"PlugIns/Share.appex/PrivacyInfo.xcprivacy", sdkReason, {"required_reason_api_sdk_reason_in_app"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " " + PropertyList::toXml(PlistValue(c.manifest)));
        const fs::path app =
            BundleBuilder{"Demo.app"}
                .executable("Demo", MachOBuilder{}.build())
                .framework("Kit", frameworkUsing("Kit", {}))
                .file("PlugIns/Share.appex/Info.plist",
                      PropertyList::toXml(PlistValue(PlistDictionary{{"CFBundleExecutable", "Share"}})))
                .file("PlugIns/Share.appex/Share", MachOBuilder{}.executable().build(), 0755)
                .file(c.location, PropertyList::toXml(PlistValue(c.manifest)))
                .write(tmp.path() / std::to_string(&c - cases.data()));

        const auto issues = RequiredReasonApiRule{}.evaluate(contextFor(app));

        ASSERT_EQ(codes(issues), c.expected);
        if (issues.empty()) continue;
        ASSERT_EQ(issues[0].evidence.size(), 1u);
        EXPECT_EQ(EvidenceCodec::parseSource(EvidenceCodec::decode(issues[0].evidence[0]).source).file, c.location);
    }
}

// Apple names the iOS-family platforms for required-reason APIs, not macOS:
// on a Mac app the findings are warnings that say the scope is unconfirmed.
TEST_F(ExtendedRulesTest, RequiredReasonFindingsOnAMacAppAreWarnings)
{
    struct Case {
        const char* name;
        bool mac;
        Severity severity;
    };
    const std::vector<Case> cases{{"iOS", false, Severity::critical}, {"macOS", true, Severity::warning}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleBuilder builder{"Demo.app"};
        if (c.mac) builder.macos();
        builder.executable("Demo", MachOBuilder{}.undefinedSymbol("_stat").build())
            .privacyManifest(PlistValue(manifestDeclaring(userDefaults, {"C617.1"})));
        const fs::path app = builder.write(tmp.path() / c.name);
        const fs::path executable = c.mac ? app / "Contents" / "MacOS" / "Demo" : app / "Demo";
        ScanContext context = test::ruleContext(app, executable);
        context.infoPlist = {{"DTPlatformName", c.mac ? "macosx" : "iphoneos"}};
        context.privacyManifestURL =
            c.mac ? app / "Contents" / "Resources" / "PrivacyInfo.xcprivacy" : app / "PrivacyInfo.xcprivacy";

        const auto issues = RequiredReasonApiRule{}.evaluate(context);

        ASSERT_EQ(codes(issues),
                  (std::vector<std::string>{"required_reason_api_invalid_reason", "required_reason_api_undeclared"}));
        for (const ScanIssue& issue : issues) {
            EXPECT_EQ(issue.severity, c.severity) << *issue.issueCode;
            EXPECT_EQ(issue.details.find("unconfirmed") != std::string::npos, c.mac) << issue.details;
        }
    }
}

// The privacy manifests npm packages ship (fetched by
// scripts/fetch-real-bundles.sh into $KORVANE_REAL_BUNDLES or
// ~/.cache/korvane/real-bundles), each placed where its podspec, Package.swift
// or Xcode project puts it in a built app, beside a framework binary: every
// one of these is in apps App Store Connect accepts, so nothing critical.
TEST_F(ExtendedRulesTest, RealManifestsWhereTheirPackagesPutThem)
{
    const char* env = std::getenv("KORVANE_REAL_BUNDLES");
    const char* home = std::getenv("HOME");
    const fs::path cache = env ? fs::path(env) : fs::path(home ? home : "/") / ".cache/korvane/real-bundles";
    if (!fs::is_directory(cache)) GTEST_SKIP() << "no real bundles in " << cache << "; run scripts/fetch-real-bundles.sh";
    const std::string empty = "privacy_manifest_empty_accessed_api_types";
    // What ExpoFileSystem's declared categories cover.
    const std::vector<std::string> fileSystemUses{
        "_NSFileCreationDate",   "_NSFileModificationDate", "_NSURLContentModificationDateKey",
        "_NSURLCreationDateKey", "_NSFileSystemFreeSize",   "_NSFileSystemSize",
        "_NSURLVolumeAvailableCapacityForImportantUsageKey",
    };
    struct Real {
        const char* name;
        std::vector<std::pair<std::string, std::string>> manifests;  // package file -> place in the app
        std::string framework;                                        // empty: the code is in the app
        std::vector<std::string> uses;
        std::vector<std::string> expected;
    };
    const std::vector<Real> reals{
        // Capacitor.podspec: resource_bundles {'Capacitor' => ...}.
        {"Capacitor 9.1.0",
         {{"@capacitor/ios/package/Sources/Capacitor/PrivacyInfo.xcprivacy",
           "Frameworks/Capacitor.framework/Capacitor.bundle/PrivacyInfo.xcprivacy"}},
         "Capacitor", {}, {empty}},
        // CapacitorCordova.podspec: module_name Cordova, resource_bundles {'CapacitorCordova' => ...}.
        {"CapacitorCordova 9.1.0",
         {{"@capacitor/ios/package/Sources/Cordova/PrivacyInfo.xcprivacy",
           "Frameworks/Cordova.framework/CapacitorCordova.bundle/PrivacyInfo.xcprivacy"}},
         "Cordova", {}, {empty}},
        // CordovaLib.xcodeproj: the Cordova framework target copies the
        // manifest to its top; the app template has its own.
        {"cordova-ios 7.1.1",
         {{"cordova-ios-7/package/CordovaLib/PrivacyInfo.xcprivacy", "Frameworks/Cordova.framework/PrivacyInfo.xcprivacy"},
          {"cordova-ios-7/package/templates/project/__PROJECT_NAME__/PrivacyInfo.xcprivacy", "PrivacyInfo.xcprivacy"}},
         "Cordova", {}, {empty}},
        // The 8.x template links the Cordova package statically (SPM): its
        // resource bundle sits at the app's top.
        {"cordova-ios 8.1.1",
         {{"cordova-ios-8/package/CordovaLib/PrivacyInfo.xcprivacy", "Cordova_Cordova.bundle/PrivacyInfo.xcprivacy"},
          {"cordova-ios-8/package/templates/project/App/PrivacyInfo.xcprivacy", "PrivacyInfo.xcprivacy"}},
         "", {}, {empty}},
        // ExpoFileSystem.podspec: resource_bundles {'ExpoFileSystem_privacy' => ...}.
        {"expo-file-system 59.0.0 (CocoaPods)",
         {{"expo-file-system/package/ios/PrivacyInfo.xcprivacy",
           "Frameworks/ExpoFileSystem.framework/ExpoFileSystem_privacy.bundle/PrivacyInfo.xcprivacy"}},
         "ExpoFileSystem", fileSystemUses, {}},
        // Package.swift: package expo-file-system, target ExpoFileSystem.
        {"expo-file-system 59.0.0 (SPM)",
         {{"expo-file-system/package/ios/PrivacyInfo.xcprivacy",
           "Frameworks/ExpoFileSystem.framework/expo-file-system_ExpoFileSystem.bundle/PrivacyInfo.xcprivacy"}},
         "ExpoFileSystem", fileSystemUses, {}},
        // lottie-react-native.podspec: resource_bundles {'Lottie_React_Native_Privacy' => ...}.
        {"lottie-react-native 7.5.0",
         {{"lottie-react-native/package/ios/PrivacyInfo.xcprivacy",
           "Frameworks/lottie_react_native.framework/Lottie_React_Native_Privacy.bundle/PrivacyInfo.xcprivacy"}},
         "lottie_react_native", {}, {empty}},
        // react-native-view-shot.podspec: resource_bundles {'RNViewShotPrivacyInfo' => ...}.
        {"react-native-view-shot 6.1.1",
         {{"react-native-view-shot/package/ios/PrivacyInfo.xcprivacy",
           "Frameworks/react_native_view_shot.framework/RNViewShotPrivacyInfo.bundle/PrivacyInfo.xcprivacy"}},
         "react_native_view_shot", {}, {empty}},
    };
    std::size_t checked = 0;
    for (const Real& real : reals) {
        SCOPED_TRACE(real.name);
        bool present = true;
        for (const auto& [file, place] : real.manifests) present = present && fs::is_regular_file(cache / file);
        if (!present) {
            std::cout << "[ SKIPPED  ] " << real.name << " not in the cache (run scripts/fetch-real-bundles.sh)\n";
            continue;
        }
        ++checked;
        BundleBuilder builder{"Demo.app"};
        builder.executable("Demo", MachOBuilder{}.build());
        if (!real.framework.empty()) builder.framework(real.framework, frameworkUsing(real.framework, real.uses));
        const fs::path app = builder.write(tmp.path() / std::to_string(&real - reals.data()));
        for (const auto& [file, place] : real.manifests) {
            fs::create_directories((app / place).parent_path());
            fs::copy_file(cache / file, app / place);
        }
        ScanContext context = contextFor(app);
        std::vector<std::string> found;
        const ThirdPartySdkManifestRule sdks;
        const RequiredReasonApiRule reasons;
        const PrivacyManifestValidityRule validity;
        for (const ScanRule* rule : std::initializer_list<const ScanRule*>{&sdks, &reasons, &validity}) {
            for (const ScanIssue& issue : rule->evaluate(context)) {
                found.push_back(*issue.issueCode);
                EXPECT_NE(issue.severity, Severity::critical) << *issue.issueCode << ": " << issue.summary;
            }
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, real.expected);
    }
    if (checked == 0) GTEST_SKIP() << "none of the real manifests is in " << cache << "; run scripts/fetch-real-bundles.sh";
}

std::chrono::system_clock::time_point day(int y, unsigned m, unsigned d)
{
    return std::chrono::sys_days{std::chrono::year{y} / m / d};
}

TEST_F(ExtendedRulesTest, SdkVersionsJustBelowAndAtTheCutOffOnTwoDates)
{
    struct Case {
        std::chrono::system_clock::time_point when;
        const char* sdk;
        const char* xcode;
        bool flagged;
    };
    const std::vector<Case> cases{
        {day(2025, 4, 23), "17.5", "1540", false}, // the day before the iOS 18 cut-off
        {day(2025, 4, 24), "17.5", "1540", true},
        {day(2025, 4, 24), "18.0", "1600", false},
        {day(2026, 4, 28), "18.5", "1640", true},
        {day(2026, 4, 28), "26.0", "2600", false},
        {day(2026, 4, 28), "26.0", "1640", true}, // the SDK is new enough, Xcode is not
    };
    const fs::path app = BundleBuilder{"Demo.app"}.executable("Demo", MachOBuilder{}.build()).write(tmp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sdk) + " / " + c.xcode);
        const SdkMinimumRule rule([&] { return c.when; });
        const auto issues = rule.evaluate(contextFor(
            app, {{"DTPlatformName", "iphoneos"}, {"DTPlatformVersion", c.sdk},
                  {"DTSDKName", std::string("iphoneos") + c.sdk}, {"DTXcode", c.xcode}}));
        EXPECT_EQ(codes(issues), c.flagged ? std::vector<std::string>{"sdk_minimum_not_met"} : std::vector<std::string>{});
    }
}

TEST_F(ExtendedRulesTest, MissingBuildKeysAreInformationAndMacBundlesHaveNoMinimum)
{
    const fs::path app = BundleBuilder{"Demo.app"}.executable("Demo", MachOBuilder{}.build()).write(tmp.path());
    const SdkMinimumRule rule([] { return day(2026, 12, 13); });

    const auto missing = rule.evaluate(contextFor(app, {{"CFBundleIdentifier", "com.example.demo"}}));
    ASSERT_EQ(codes(missing), std::vector<std::string>{"sdk_build_keys_missing"});
    EXPECT_EQ(missing[0].severity, Severity::info);

    EXPECT_TRUE(rule.evaluate(contextFor(app, {{"DTPlatformName", "macosx"}, {"DTPlatformVersion", "13.0"},
                                               {"DTXcode", "1400"}}))
                    .empty());
}

TEST_F(ExtendedRulesTest, DataTablesAreConsistent)
{
    // Every API names known categories, and the cut-offs are in date order.
    for (const auto& api : UploadValidationData::requiredReasonApis()) {
        EXPECT_FALSE(api.symbols.empty() && api.selectors.empty()) << api.api;
        for (const std::string& category : api.categories) {
            const auto& categories = UploadValidationData::reasonCategories();
            EXPECT_TRUE(std::any_of(categories.begin(), categories.end(), [&](const auto& c) { return c.name == category; }))
                << api.api << " " << category;
        }
    }
    const auto& cutoffs = UploadValidationData::sdkCutoffs();
    EXPECT_TRUE(std::is_sorted(cutoffs.begin(), cutoffs.end(),
                               [](const auto& a, const auto& b) { return a.effective < b.effective; }));
}

} // namespace
} // namespace korvane
