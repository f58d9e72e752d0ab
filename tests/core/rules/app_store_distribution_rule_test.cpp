#include "core/rules/AppStoreDistributionRule.h"

#include "RuleTestContext.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::BundleBuilder;
using test::MachOBuilder;
using test::SigningOptions;
using test::TemporaryDirectory;
using test::writeFile;

std::vector<std::string> codesOf(const std::vector<ScanIssue>& issues)
{
    std::vector<std::string> codes;
    for (const ScanIssue& issue : issues) codes.push_back(issue.issueCode.value_or(""));
    return codes;
}

const ScanIssue* find(const std::vector<ScanIssue>& issues, const std::string& code)
{
    const auto it = std::find_if(issues.begin(), issues.end(), [&](const ScanIssue& i) { return i.issueCode == code; });
    return it == issues.end() ? nullptr : &*it;
}

// --- the pure steps, on captured text ---

TEST(AppStoreDistributionSteps, PlatformInfo)
{
    struct Case {
        const char* name;
        PlistDictionary info;
        PlatformInfo expected;
    };
    const std::vector<Case> cases{
        {"macOS, any letter case", {{"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}}, {false, true}},
        {"iOS by platform", {{"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}}, {true, false}},
        {"iOS by device family of any type", {{"UIDeviceFamily", "1"}}, {true, false}},
        {"simulator is not iOS", {{"CFBundleSupportedPlatforms", PlistArray{"iPhoneSimulator"}}}, {false, false}},
        {"platform names must match whole", {{"CFBundleSupportedPlatforms", PlistArray{"macosx-like"}}}, {false, false}},
        {"a list with a non-string is no list", {{"CFBundleSupportedPlatforms", PlistArray{"MacOSX", 1}}}, {false, false}},
        {"a string is no list", {{"CFBundleSupportedPlatforms", "MacOSX"}}, {false, false}},
        {"nothing", {}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppStoreDistributionRule::platformInfo(c.info), c.expected);
    }
}

TEST(AppStoreDistributionSteps, InferScheme)
{
    const std::string listing =
        "Information about project \"MyApp\":\n    Targets:\n        MyApp\n\n    Build Configurations:\n"
        "        Debug\n        Release\n\n    Schemes:\n        Demo\n\t  MYAPP  \n";
    struct Case {
        const char* name;
        std::string listing;
        fs::path input;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"named like the input, ignoring case", listing, "/p/MyApp.xcodeproj", "MYAPP"},
        {"else the first", listing, "/p/Other.xcodeproj", "Demo"},
        {"trailing separator", listing, "/p/MyApp.xcodeproj/", "MYAPP"},
        {"no Schemes: line", "Targets:\n  A\n", "/p/A.xcodeproj", std::nullopt},
        {"no names after it", "Schemes:\n  \n\t\n", "/p/A.xcodeproj", std::nullopt},
        {"header with spaces and tabs", " \tSchemes: \nOnly", "/p/A.xcworkspace", "Only"},
        {"header must be alone on its line", "Schemes: A\nB\n", "/p/A.xcodeproj", std::nullopt},
        // The project builder's case folding, beyond ASCII.
        {"Vietnamese name in another case", "Schemes:\n  Tools\n  ỨNG DỤNG\n", "/p/Ứng Dụng.xcodeproj", "ỨNG DỤNG"},
        {"full case folding", "Schemes:\n  Tools\n  STRASSE\n", "/p/Straße.xcodeproj", "STRASSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppStoreDistributionRule::inferScheme(c.listing, c.input), c.expected);
    }
}

TEST(AppStoreDistributionSteps, BuildSetting)
{
    const std::string settings =
        "Build settings for action build and target App:\n"
        "    DEVELOPMENT_TEAM = \n"
        "    SDKROOT_PATH = /x\n"
        "\tSDKROOT = macosx \r\n"
        "    OTHER = a = b\n"
        "Build settings for action build and target Helper:\n"
        "    SDKROOT = iphoneos\n"
        "    DEVELOPMENT_TEAM = LATER\n";
    struct Case {
        const char* name;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"SDKROOT", "macosx"},                 // first target wins, a longer name does not match
        {"DEVELOPMENT_TEAM", ""},              // present and empty in the first target: empty
        {"OTHER", "a = b"},                    // split at the first "="
        {"MISSING", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppStoreDistributionRule::buildSetting(c.name, settings), c.expected);
    }
}

TEST(AppStoreDistributionSteps, ParseEntitlements)
{
    const std::string plist = PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", true}});
    EXPECT_TRUE(AppStoreDistributionRule::parseEntitlements("Executable=/x\n" + plist + "\ntrailing"));
    EXPECT_FALSE(AppStoreDistributionRule::parseEntitlements("Executable=/x\n"));
    EXPECT_FALSE(AppStoreDistributionRule::parseEntitlements("</plist> then <?xml version=\"1.0\"?>"));
    EXPECT_FALSE(AppStoreDistributionRule::parseEntitlements("<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>"));
    EXPECT_FALSE(AppStoreDistributionRule::parseEntitlements(PropertyList::toXml(PlistArray{"a"})));
}

// --- the signing branch, through the codesign stand-in in libexec/korvane ---

const std::string kSandboxTrue =
    PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", true}});

class MacBundleSigning : public ::testing::Test {
protected:
    std::vector<ScanIssue> scan(std::optional<SigningOptions> signing)
    {
        MachOBuilder exe = MachOBuilder{}.arm64().executable().macos();
        if (signing) exe.sign(*signing);
        const PlistDictionary info{{"CFBundleExecutable", "Demo"}, {"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}};
        const fs::path app = BundleBuilder{"Demo.app"}.macos().infoPlist(info).executable("Demo", exe.build()).write(tmp_.path());
        ScanContext context = test::ruleContext(app, app / "Contents/MacOS/Demo");
        context.infoPlist = info;
        return AppStoreDistributionRule{}.evaluate(context);
    }

    TemporaryDirectory tmp_;
};

TEST_F(MacBundleSigning, SignatureVariants)
{
    const auto withRuntime = [](SigningOptions o) { return o.withFlags(SigningOptions::kFlagRuntime); };
    struct Case {
        const char* name;
        std::optional<SigningOptions> signing;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases{
        {"distribution, sandboxed, hardened", withRuntime(SigningOptions::distribution().withEntitlements(kSandboxTrue)), {}},
        {"development certificate with hardened runtime", SigningOptions::development().withEntitlements(kSandboxTrue), {}},
        {"sandbox as the string true",
         withRuntime(SigningOptions::distribution().withEntitlements(
             PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", "true"}}))),
         {"mac_sandbox_missing"}},
        {"sandbox as the number 1",
         withRuntime(SigningOptions::distribution().withEntitlements(
             PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", 1}}))),
         {}},
        {"sandbox false, get-task-allow true",
         withRuntime(SigningOptions::distribution().withEntitlements(PropertyList::toXml(PlistDictionary{
             {"com.apple.security.app-sandbox", false}, {"com.apple.security.get-task-allow", true}}))),
         {"mac_sandbox_missing", "mac_get_task_allow_enabled"}},
        {"runtime among other flags",
         SigningOptions::distribution().withEntitlements(kSandboxTrue).withFlags(SigningOptions::kFlagRuntime | 0x2000),
         {}},
        {"distribution without hardened runtime", SigningOptions::distribution().withEntitlements(kSandboxTrue),
         {"mac_hardened_runtime_disabled"}},
        {"ad-hoc without entitlements", SigningOptions::adhoc(),
         {"mac_entitlements_unreadable", "mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"linker-signed", SigningOptions::linkerSigned(),
         {"mac_entitlements_unreadable", "mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"unsigned", std::nullopt, {"mac_entitlements_unreadable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp_ / "Demo.app");
        const std::vector<ScanIssue> issues = scan(c.signing);
        EXPECT_EQ(codesOf(issues), c.codes);
        for (const ScanIssue& issue : issues) {
            EXPECT_EQ(issue.category, "Compliance");
            EXPECT_TRUE(issue.issueParameters.empty());
        }
    }
}

TEST_F(MacBundleSigning, IssueTextsCarryTheToolsOutput)
{
    const std::vector<ScanIssue> adhoc = scan(SigningOptions::adhoc());
    const ScanIssue* unreadable = find(adhoc, "mac_entitlements_unreadable");
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->severity, Severity::warning);
    EXPECT_EQ(unreadable->details, "Executable=" + (tmp_ / "Demo.app/Contents/MacOS/Demo").string() + "\n");
    const ScanIssue* identity = find(adhoc, "mac_signing_identity_invalid");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->severity, Severity::critical);
    EXPECT_EQ(identity->title, "App bundle signing identity is not App Store ready");
    EXPECT_EQ(identity->evidence, std::vector<std::string>{"Signature=adhoc"});

    fs::remove_all(tmp_ / "Demo.app");
    const std::vector<ScanIssue> unsignedIssues = scan(std::nullopt);
    ASSERT_EQ(unsignedIssues.size(), 1u);
    EXPECT_EQ(unsignedIssues[0].details, (tmp_ / "Demo.app").string() + ": code object is not signed at all\n");

    fs::remove_all(tmp_ / "Demo.app");
    const std::vector<ScanIssue> sandbox = scan(SigningOptions::development().withEntitlements(
        PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", "true"}})));
    ASSERT_EQ(sandbox.size(), 1u);
    EXPECT_EQ(sandbox[0].details, "The entitlement `com.apple.security.app-sandbox` is missing or set to false.");
    EXPECT_EQ(sandbox[0].evidence, std::vector<std::string>{"com.apple.security.app-sandbox = false"});
}

TEST(MacBundleSigningInvocations, RunsBothStepsWithoutShellOrEnvironment)
{
    auto runner = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation&, const StreamCallback&) { return ProcessOutput{"codesign", 1, "", "failed"}; });
    const DeveloperTools tools{.codesign = "/opt/tools/codesign"};
    ScanContext context = test::ruleContext("/apps/-Demo.app", std::nullopt, std::nullopt, std::nullopt, runner);
    context.tools = &tools;
    context.infoPlist = {{"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}};

    const std::vector<ScanIssue> issues = AppStoreDistributionRule{}.evaluate(context);
    EXPECT_EQ(codesOf(issues), std::vector<std::string>{"mac_entitlements_unreadable"});
    EXPECT_EQ(runner->calls(), (std::vector<ProcessInvocation>{
                                   {"/opt/tools/codesign", {"-d", "--entitlements", ":-", "/apps/-Demo.app"}, std::nullopt, {}},
                                   {"/opt/tools/codesign", {"-dvv", "/apps/-Demo.app"}, std::nullopt, {}},
                               }));

    context.processRunner = test::failingStartRunner();
    EXPECT_THROW(AppStoreDistributionRule{}.evaluate(context), std::system_error);
}

// The signature report is read by line and key: "Authority=" only at the
// start of a line, the runtime flag only from the CodeDirectory line's flags.
// Values that merely contain the markers (an identifier, a path, a team, a
// certificate name) prove nothing.
TEST(MacBundleSigningInvocations, ForgedMarkersInValuesDoNotPass)
{
    const std::string adhoc = "CodeDirectory v=20400 size=300 flags=0x2(adhoc) hashes=4+2 location=embedded\n";
    const struct {
        const char* name;
        std::string report;
        std::vector<std::string> codes;
    } cases[] = {
        {"markers in the identifier",
         "Executable=/apps/Demo.app/Contents/MacOS/Demo\nIdentifier=x Authority=Apple (runtime)\n" + adhoc +
             "Signature=adhoc\n",
         {"mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"markers in the executable path",
         "Executable=/apps/Authority=Me.app/Contents/MacOS/flags=0x10000(runtime)\nIdentifier=x\n" + adhoc +
             "Signature=adhoc\n",
         {"mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"runtime flags on a later line",
         "Identifier=x\n" + adhoc + "TeamIdentifier=flags=0x10000(runtime)\nAuthority=Apple Distribution: A (T)\n",
         {"mac_hardened_runtime_disabled"}},
        {"a second CodeDirectory line",
         "Identifier=x\n" + adhoc +
             "CodeDirectory v=20400 size=300 flags=0x10000(runtime) hashes=4+2 location=embedded\nSignature=adhoc\n",
         {"mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"runtime in the flags, authority on its line",
         "Identifier=x\nCodeDirectory v=20500 size=300 flags=0x12000(library-validation,runtime) hashes=4+2 "
         "location=embedded\nAuthority=Apple Distribution: A (T)\r\n",
         {}},
        {"runtime alone", "CodeDirectory v=20500 size=1 flags=0x10000(runtime) hashes=1+0\nAuthority=Dev\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = c.report;
        auto runner = std::make_shared<test::ScriptedProcessRunner>(
            [report](const ProcessInvocation& invocation, const StreamCallback&) {
                if (invocation.arguments.front() == "-dvv") return ProcessOutput{"codesign", 0, "", report};
                return ProcessOutput{"codesign", 0, kSandboxTrue, "Executable=/apps/Demo.app/Contents/MacOS/Demo"};
            });
        ScanContext context = test::ruleContext("/apps/Demo.app", std::nullopt, std::nullopt, std::nullopt, runner);
        context.infoPlist = {{"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}};
        EXPECT_EQ(codesOf(AppStoreDistributionRule{}.evaluate(context)), c.codes);
    }
}

// Through the stand-in: an identifier with line breaks cannot forge lines.
TEST_F(MacBundleSigning, AForgedIdentifierDoesNotPassTheSigningChecks)
{
    SigningOptions forged = SigningOptions::adhoc().withEntitlements(kSandboxTrue);
    forged.identifier = "x\nAuthority=Apple Distribution: Forged (ABCDE12345)\n"
                        "CodeDirectory v=20400 size=1 flags=0x10000(runtime) hashes=1+0 location=embedded";
    EXPECT_EQ(codesOf(scan(forged)),
              (std::vector<std::string>{"mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}));
}

TEST(MacBundleSigningInvocations, BundlesThatAreNotMacOSStartNothing)
{
    auto runner = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation&, const StreamCallback&) -> ProcessOutput { throw std::logic_error("started"); });
    ScanContext context = test::ruleContext("/x/Payload/Demo.app", std::nullopt, std::nullopt, fs::path("/x/Demo.ipa"), runner);
    context.infoPlist = {{"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}, {"UIDeviceFamily", PlistArray{1}}};
    EXPECT_TRUE(AppStoreDistributionRule{}.evaluate(context).empty());
    context.infoPlist = {};
    context.inputURL = "/x/Demo.app";
    EXPECT_TRUE(AppStoreDistributionRule{}.evaluate(context).empty());
    EXPECT_EQ(runner->callCount(), 0u);
}

// --- the build-settings branch, through scripted fake build tools ---

// A stand-in build tool: a shell script that logs its working folder and
// arguments and answers the listing and the settings from files beside it.
class BuildSettingsBranch : public ::testing::Test {
protected:
    void SetUp() override
    {
        tools_.xcodebuild = tmp_ / "bin" / "xcodebuild";
        writeFile(tools_.xcodebuild,
                  "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "printf '%s|%s\\n' \"$(pwd)\" \"$*\" >> \"$here/calls.log\"\n"
                  "case \" $* \" in\n"
                  "  *' -list '*) cat \"$here/listing.out\"; exit $(cat \"$here/listing.status\") ;;\n"
                  "esac\n"
                  "cat \"$here/settings.out\"; cat \"$here/settings.err\" >&2; exit $(cat \"$here/settings.status\")\n");
        fs::permissions(tools_.xcodebuild, fs::perms::owner_all);
        listing("    Schemes:\n        Demo\n        MyApp\n");
        settings("", 0);
    }

    void listing(const std::string& text, int status = 0)
    {
        writeFile(tmp_ / "bin/listing.out", text);
        writeFile(tmp_ / "bin/listing.status", std::to_string(status));
    }
    void settings(const std::string& text, int status, const std::string& error = "")
    {
        writeFile(tmp_ / "bin/settings.out", text);
        writeFile(tmp_ / "bin/settings.err", error);
        writeFile(tmp_ / "bin/settings.status", std::to_string(status));
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        const std::string log = fs::exists(tmp_ / "bin/calls.log") ? test::readFile(tmp_ / "bin/calls.log") : "";
        forEach(log, lines);
        return lines;
    }
    static void forEach(const std::string& text, std::vector<std::string>& lines)
    {
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
    }

    std::vector<ScanIssue> scan(const std::string& inputName, PlistDictionary info = {},
                                const std::optional<std::string>& projectFile = std::nullopt)
    {
        const fs::path input = tmp_ / "src" / inputName;
        fs::create_directories(input);
        if (projectFile) writeFile(input / "project.pbxproj", *projectFile);
        ScanContext context = test::ruleContext(tmp_ / "derived/Build/Products/Release/App.app", std::nullopt,
                                                tmp_ / "derived", input);
        context.tools = &tools_;
        context.infoPlist = std::move(info);
        return AppStoreDistributionRule{}.evaluate(context);
    }

    TemporaryDirectory tmp_;
    DeveloperTools tools_;
};

const PlistDictionary kIOSInfo{{"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}}};
const PlistDictionary kMacInfo{{"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}};

TEST_F(BuildSettingsBranch, ChoosesTheSchemeNamedLikeTheInputAndRunsInItsFolder)
{
    settings("    DEVELOPMENT_TEAM = ABCDE12345\n    SDKROOT = iphoneos\n", 0);
    EXPECT_TRUE(scan("MyApp.xcodeproj").empty());
    EXPECT_TRUE(scan("Other.xcodeproj").empty());
    const std::string src = (tmp_ / "src").string();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           src + "|-project " + src + "/MyApp.xcodeproj -list",
                           src + "|-project " + src + "/MyApp.xcodeproj -scheme MyApp -configuration Release -showBuildSettings",
                           src + "|-project " + src + "/Other.xcodeproj -list",
                           src + "|-project " + src + "/Other.xcodeproj -scheme Demo -configuration Release -showBuildSettings",
                       }));
}

TEST_F(BuildSettingsBranch, SettingsChecks)
{
    struct Case {
        const char* name;
        PlistDictionary info;
        std::string settings;
        std::vector<std::string> codes;
        std::vector<std::string> details;
    };
    const std::vector<Case> cases{
        {"iOS with an empty team and signing not allowed", kIOSInfo,
         "    DEVELOPMENT_TEAM = \n    CODE_SIGNING_ALLOWED = NO\n",
         {"build_setting_team_missing", "build_setting_signing_disabled"},
         {"Release build settings did not return a valid team ID.",
          "Found `CODE_SIGNING_ALLOWED=NO` and `CODE_SIGNING_REQUIRED=`."}},
        {"signing values upper-cased", kIOSInfo,
         "    DEVELOPMENT_TEAM = T\n    CODE_SIGNING_ALLOWED = yes\n    CODE_SIGNING_REQUIRED = no\n",
         {"build_setting_signing_disabled"},
         {"Found `CODE_SIGNING_ALLOWED=YES` and `CODE_SIGNING_REQUIRED=NO`."}},
        {"macOS without a sandbox setting", kMacInfo, "    DEVELOPMENT_TEAM = T\n",
         {"build_setting_sandbox_disabled"}, {"Release build setting `ENABLE_APP_SANDBOX` is unset."}},
        {"macOS sandbox NO", {}, "    SDKROOT = macosx\n    ENABLE_APP_SANDBOX = No\n    DEVELOPMENT_TEAM = T\n",
         {"build_setting_sandbox_disabled"}, {"Release build setting `ENABLE_APP_SANDBOX` is NO."}},
        {"macOS sandbox in lower case yes", kMacInfo, "    ENABLE_APP_SANDBOX = yes\n    DEVELOPMENT_TEAM = T\n", {}, {}},
        {"iOS target by supported platforms alone", {},
         "    SUPPORTED_PLATFORMS = iphonesimulator iphoneos\n    DEVELOPMENT_TEAM = \n",
         {"build_setting_team_missing"}, {"Release build settings did not return a valid team ID."}},
        {"neither platform, even with signing disabled", {},
         "    SDKROOT = watchos\n    CODE_SIGNING_ALLOWED = NO\n    DEVELOPMENT_TEAM = \n", {}, {}},
        // A setting missing from the first target is not read from a later one.
        {"team only in the second target", kIOSInfo,
         "Build settings for action build and target Demo:\n    CODE_SIGNING_ALLOWED = NO\n"
         "Build settings for action build and target Alpha:\n    DEVELOPMENT_TEAM = ABCDE12345\n"
         "    CODE_SIGNING_ALLOWED = YES\n",
         {"build_setting_team_missing", "build_setting_signing_disabled"},
         {"Release build settings did not return a valid team ID.",
          "Found `CODE_SIGNING_ALLOWED=NO` and `CODE_SIGNING_REQUIRED=`."}},
        // Values shown in a finding are masked like the secrets rule's evidence.
        {"setting values that look like credentials are masked", kMacInfo,
         "    DEVELOPMENT_TEAM = T\n    ENABLE_APP_SANDBOX = ghp_abcdefghijklmnopqrstuvwxyz0123456789\n"
         "    CODE_SIGNING_ALLOWED = NO\n    CODE_SIGNING_REQUIRED = sk_live_0123456789abcdefghijklmn\n",
         {"build_setting_sandbox_disabled", "build_setting_signing_disabled"},
         {"Release build setting `ENABLE_APP_SANDBOX` is GHP_" + std::string(32, '*') + "6789.",
          "Found `CODE_SIGNING_ALLOWED=NO` and `CODE_SIGNING_REQUIRED=SK_L" + std::string(24, '*') + "KLMN`."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.settings, 0);
        const std::vector<ScanIssue> issues = scan("App.xcodeproj", c.info);
        EXPECT_EQ(codesOf(issues), c.codes);
        std::vector<std::string> details;
        for (const ScanIssue& i : issues) details.push_back(i.details);
        EXPECT_EQ(details, c.details);
        for (const ScanIssue& i : issues) {
            EXPECT_EQ(i.severity, Severity::critical);
            EXPECT_EQ(i.category, "Compliance");
        }
    }
}

TEST_F(BuildSettingsBranch, ABuiltBundleWithContentsMakesAMacTarget)
{
    fs::create_directories(tmp_ / "derived/Build/Products/Release/App.app/Contents");
    settings("    DEVELOPMENT_TEAM = T\n", 0);
    EXPECT_EQ(codesOf(scan("App.xcodeproj")), std::vector<std::string>{"build_setting_sandbox_disabled"});
}

TEST_F(BuildSettingsBranch, FailingSettingsCommand)
{
    settings("partial output\n", 65, "xcodebuild: error: The project is damaged.\n");
    const std::string merged = "partial output\n\nxcodebuild: error: The project is damaged.\n";

    const std::vector<ScanIssue> plain = scan("Plain.xcodeproj", kMacInfo, "ENABLE_APP_SANDBOX = YES;\n");
    ASSERT_EQ(codesOf(plain), std::vector<std::string>{"build_settings_unreadable"});
    EXPECT_EQ(plain[0].severity, Severity::warning);
    EXPECT_EQ(plain[0].details, merged);

    const std::vector<ScanIssue> sandboxOff = scan("Off.xcodeproj", kMacInfo, "  ENABLE_APP_SANDBOX = NO;\n");
    ASSERT_EQ(codesOf(sandboxOff), std::vector<std::string>{"build_setting_sandbox_disabled"});
    EXPECT_EQ(sandboxOff[0].details, "Found `ENABLE_APP_SANDBOX = NO` in project build settings.");
    EXPECT_EQ(sandboxOff[0].evidence, std::vector<std::string>{"project.pbxproj: ENABLE_APP_SANDBOX = NO"});

    // The project-file fallback is for projects only.
    const std::vector<ScanIssue> workspace = scan("App.xcworkspace", kMacInfo, "ENABLE_APP_SANDBOX = NO;\n");
    EXPECT_EQ(codesOf(workspace), std::vector<std::string>{"build_settings_unreadable"});
    EXPECT_NE(calls().back().find("-workspace " + (tmp_ / "src/App.xcworkspace").string() + " -scheme Demo"),
              std::string::npos);
}

// With --scheme Alpha, or the builder's own choice, the rule checks what was
// built: no listing of its own, and the settings of that scheme.
TEST_F(BuildSettingsBranch, TheBuiltSchemeIsTheOneChecked)
{
    settings("    SDKROOT = iphoneos\n    DEVELOPMENT_TEAM = ABCDE12345\n", 0);
    const fs::path input = tmp_ / "src/MyApp.xcodeproj";
    fs::create_directories(input);
    ScanContext context =
        test::ruleContext(tmp_ / "derived/Build/Products/Release/App.app", std::nullopt, tmp_ / "derived", input);
    context.tools = &tools_;
    context.infoPlist = kIOSInfo;
    context.builtScheme = "Alpha";
    EXPECT_TRUE(AppStoreDistributionRule{}.evaluate(context).empty());
    const std::string src = (tmp_ / "src").string();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           src + "|-project " + src + "/MyApp.xcodeproj -scheme Alpha -configuration Release -showBuildSettings",
                       }));
}

// Where only the Command Line Tools are selected, the build ran with
// DEVELOPER_DIR; the rule's runs get the same environment.
TEST(BuildSettingsEnvironment, BothRunsGetTheBuildsEnvironment)
{
    auto runner = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation& invocation, const StreamCallback&) {
            const bool listing = std::find(invocation.arguments.begin(), invocation.arguments.end(), "-list")
                                 != invocation.arguments.end();
            return ProcessOutput{"xcodebuild", 0,
                                 listing ? "Schemes:\n    Demo\n" : "    SDKROOT = iphoneos\n    DEVELOPMENT_TEAM = T\n", ""};
        });
    const DeveloperTools tools{.xcodebuild = "/opt/tools/xcodebuild"};
    ScanContext context = test::ruleContext("/d/App.app", std::nullopt, std::nullopt, fs::path("/p/Demo.xcodeproj"), runner);
    context.tools = &tools;
    context.infoPlist = kIOSInfo;
    const std::map<std::string, std::string> environment{{"DEVELOPER_DIR", "/Applications/Xcode.app/Contents/Developer"}};
    context.buildEnvironment = environment;

    EXPECT_TRUE(AppStoreDistributionRule{}.evaluate(context).empty());
    const std::vector<ProcessInvocation> calls = runner->calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const ProcessInvocation& call : calls) EXPECT_EQ(call.environment, environment);

    context.builtScheme = "Demo";
    EXPECT_TRUE(AppStoreDistributionRule{}.evaluate(context).empty());
    ASSERT_EQ(runner->calls().size(), 3u);
    EXPECT_EQ(runner->calls().back().environment, environment);
}

TEST_F(BuildSettingsBranch, NoSchemeMeansNoIssuesAndNoSettingsRun)
{
    listing("    Schemes:\n        Demo\n", 70);
    EXPECT_TRUE(scan("A.xcodeproj", kIOSInfo).empty());
    listing("    Targets:\n        Demo\n");
    EXPECT_TRUE(scan("B.xcodeproj", kIOSInfo).empty());
    const std::vector<std::string> log = calls();
    ASSERT_EQ(log.size(), 2u);
    for (const std::string& call : log) EXPECT_NE(call.find(" -list"), std::string::npos);
}

} // namespace
} // namespace korvane
