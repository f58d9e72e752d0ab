// -showBuildSettings of the stand-in: one block per target the scheme
// builds, settings resolved in the real tool's order, with inheritance,
// references, modifiers and conditional keys.

#include "StandIns.h"
#include "support/XcodeProjectBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

TEST(XcodebuildSettings, IOSAppBlockHoldsTheDefaultsCallersRelyOn)
{
    TemporaryDirectory tmp;
    // The development region set here ("vi") is expected to reappear as DEVELOPMENT_LANGUAGE,
    // which ties that setting to the project rather than to a fixed default.
    const fs::path project = XcodeProjectBuilder{"Demo"}
                                 .developmentRegion("vi")
                                 .ios()
                                 .target("Demo")
                                 .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist")
                                 .scheme({.name = "Demo", .targets = {"Demo"}})
                                 .write(tmp.path());
    // No -configuration is given, so the configuration comes from the scheme, which is why
    // CONFIGURATION reads Debug below.
    const ProcessOutput out = xcodebuild({"-project", project.string(), "-scheme", "Demo", "-showBuildSettings"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(out.standardOutput.rfind("Build settings for action build and target Demo:\n", 0), 0u) << out.standardOutput;
    // settingsBlock collects the named target's block into a map; reading a missing name through
    // operator[] yields an empty string, so an absent setting and an empty one compare the same
    // here.
    auto s = settingsBlock(out.standardOutput, "Demo");
    const std::map<std::string, std::string> expected{
        {"TARGET_NAME", "Demo"},
        {"PRODUCT_NAME", "Demo"},
        {"EXECUTABLE_NAME", "Demo"},
        {"PROJECT_NAME", "Demo"},
        {"CONFIGURATION", "Debug"},  // the scheme's run configuration
        {"SRCROOT", tmp.path().string()},
        {"PRODUCT_BUNDLE_PACKAGE_TYPE", "APPL"},
        {"PRODUCT_BUNDLE_IDENTIFIER", "com.example.Demo"},
        {"DEVELOPMENT_LANGUAGE", "vi"},
        {"SDKROOT", "iphoneos"},
        {"PLATFORM_NAME", "iphoneos"},
        {"SUPPORTED_PLATFORMS", "iphoneos iphonesimulator"},
        {"CODE_SIGN_IDENTITY", "iPhone Developer"},  // from "CODE_SIGN_IDENTITY[sdk=iphoneos*]"
        {"LD_RUNPATH_SEARCH_PATHS", " @executable_path/Frameworks"},  // a list, after an empty $(inherited)
        {"WRAPPER_NAME", "Demo.app"},
        {"INFOPLIST_FILE", "Demo/Info.plist"},
        {"TARGETED_DEVICE_FAMILY", "1,2"},
        {"CODE_SIGNING_ALLOWED", "YES"},
    };
    // The streamed name tells which of the expected settings differed.
    for (const auto& [name, value] : expected) EXPECT_EQ(s[name], value) << name;

    // Lines are sorted by name and each reads "    NAME = value".
    std::vector<std::string> names;
    for (const std::string& line : linesOf(out.standardOutput)) {
        // Only lines with the four-space indent are settings; for "    SDKROOT = iphoneos" the
        // name is the text from index 4 up to " = ", here "SDKROOT", and header lines are skipped.
        if (line.rfind("    ", 0) == 0) names.push_back(line.substr(4, line.find(" = ") - 4));
    }
    // std::string ordering compares character codes, so the required order is byte-wise, not
    // case-insensitive.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // Another SDK: the conditional setting no longer applies.
    const ProcessOutput simulator = xcodebuild(
        {"-project", project.string(), "-scheme", "Demo", "-sdk", "iphonesimulator", "-configuration", "Release", "-showBuildSettings"},
        tmp.path());
    ASSERT_EQ(simulator.exitCode, 0) << simulator.merged();
    s = settingsBlock(simulator.standardOutput, "Demo");
    // Empty here means the conditional value was dropped and nothing else set the name.
    EXPECT_EQ(s["CODE_SIGN_IDENTITY"], "");
    EXPECT_EQ(s["PLATFORM_NAME"], "iphonesimulator");
    EXPECT_EQ(s["SUPPORTED_PLATFORMS"], "iphoneos iphonesimulator");
    EXPECT_EQ(s["CONFIGURATION"], "Release");
}

TEST(XcodebuildSettings, LevelsStackInTheRealToolsOrder)
{
    TemporaryDirectory tmp;
    // Each level adds one word to CHAIN through $(inherited) and each sets WINNER, so CHAIN shows
    // the stacking order and WINNER shows which level is last to set the name without inheriting.
    const fs::path project =
        XcodeProjectBuilder{"Demo"}
            .ios()
            .target("Demo")
            .projectXcconfig("Config/Project.xcconfig",
                             "// project-wide\n#include \"Shared.xcconfig\"\n#include? \"Missing.xcconfig\"\n"
                             "CHAIN = $(inherited) project-xcconfig\nWINNER = project-xcconfig\nONLY_PROJECT_XCCONFIG = yes;\n")
            .file("Config/Shared.xcconfig", "CHAIN = shared\nFROM_INCLUDE = included\n")
            .projectSetting("CHAIN", "$(inherited) project")
            .projectSetting("WINNER", "project")
            .targetXcconfig("Demo", "Config/Target.xcconfig", "CHAIN = $(inherited) target-xcconfig\nWINNER = target-xcconfig\n")
            .targetSetting("Demo", "CHAIN", std::vector<std::string>{"$(inherited)", "target"})
            .targetSetting("Demo", "WINNER", "target")
            .targetSetting("Demo", "PER_CONFIG", "debug-value", "Debug")
            .targetSetting("Demo", "PER_CONFIG", "release-value", "Release")
            .targetSetting("Demo", "IF_RELEASE[config=Release]", "only in release")
            .targetSetting("Demo", "IF_ANY_ARCH[arch=*]", "any arch")
            .write(tmp.path());
    // A NAME=value argument is the highest level; it extends CHAIN but leaves WINNER untouched.
    const ProcessOutput out = xcodebuild({"-project", project.string(), "-scheme", "Demo", "-configuration", "Release",
                                          "CHAIN=$(inherited) command-line", "-showBuildSettings"},
                                         tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    auto s = settingsBlock(out.standardOutput, "Demo");
    // Trace: the include gives "shared", then the project xcconfig, project settings, target
    // xcconfig, target settings and command line each append their word, in that order.
    EXPECT_EQ(s["CHAIN"], "shared project-xcconfig project target-xcconfig target command-line");
    // The target's setting outranks both xcconfig files and the project level, and the command
    // line does not set WINNER.
    EXPECT_EQ(s["WINNER"], "target");
    // The missing optional include ("#include?") and the comment line in the project xcconfig must
    // not cause an error.
    EXPECT_EQ(s["ONLY_PROJECT_XCCONFIG"], "yes");
    EXPECT_EQ(s["FROM_INCLUDE"], "included");
    EXPECT_EQ(s["PER_CONFIG"], "release-value");
    EXPECT_EQ(s["IF_RELEASE"], "only in release");
    // A wildcard arch condition matches even though no arch is passed.
    EXPECT_EQ(s["IF_ANY_ARCH"], "any arch");

    const ProcessOutput debug = xcodebuild({"-project", project.string(), "-scheme", "Demo", "-configuration", "Debug", "-showBuildSettings"},
                                           tmp.path());
    s = settingsBlock(debug.standardOutput, "Demo");
    // The per-configuration value follows -configuration, and the Release-only key reads empty in
    // Debug.
    EXPECT_EQ(s["PER_CONFIG"], "debug-value");
    EXPECT_EQ(s["IF_RELEASE"], "");
}

TEST(XcodebuildSettings, ReferencesAndModifiers)
{
    struct Case {
        std::string setting;
        std::string expected;
    };
    // With PRODUCT_NAME "My App_2.0": rfc1034identifier turns the space and underscore into '-'
    // and keeps the dot; c99extidentifier turns space and dot into '_'; a leading digit gets '_'
    // in front ("2nd App" to "_2nd_App"); modifiers chain left to right, and the ${} form works
    // like $().
    const std::vector<Case> cases{
        {"$(PRODUCT_NAME:rfc1034identifier)", "My-App-2.0"},
        {"com.acme.${PRODUCT_NAME:rfc1034identifier:lower}", "com.acme.my-app-2.0"},
        {"$(PRODUCT_NAME:c99extidentifier)", "My_App_2_0"},
        {"$(LEADING_DIGIT:c99extidentifier)", "_2nd_App"},
        {"$(PRODUCT_NAME:upper)", "MY APP_2.0"},
        {"$(SELECTOR_$(WHICH))", "picked"},  // a reference inside a reference
        {"$(UNSET_SETTING)", ""},
        {"$(UNSET_SETTING:default=fallback)", "fallback"},
        {"$(CYCLE_A)", ""},  // A -> B -> A resolves to nothing rather than looping
        {"$(INFOPLIST_FILE:file)", "Info.plist"},
        {"$(INFOPLIST_FILE:base)", "Info"},
        {"$(INFOPLIST_FILE:dir)", "Demo/"},
        {"$(unterminated", "$(unterminated"},
    };
    XcodeProjectBuilder builder{"Demo"};
    builder.ios().target("Demo")
        .targetSetting("Demo", "PRODUCT_NAME", "My App_2.0")
        .targetSetting("Demo", "LEADING_DIGIT", "2nd App")
        .targetSetting("Demo", "WHICH", "ONE")
        .targetSetting("Demo", "SELECTOR_ONE", "picked")
        .targetSetting("Demo", "CYCLE_A", "$(CYCLE_B)")
        .targetSetting("Demo", "CYCLE_B", "$(CYCLE_A)")
        .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist");
    // Each case goes into its own CASE_i setting so one run resolves all of them; the failure
    // message shows the raw setting text.
    for (std::size_t i = 0; i < cases.size(); ++i) builder.targetSetting("Demo", "CASE_" + std::to_string(i), cases[i].setting);
    TemporaryDirectory tmp;
    const fs::path project = builder.write(tmp.path());
    // -target is used without any scheme, so this also checks that settings can be shown for a
    // target directly.
    const ProcessOutput out = xcodebuild({"-project", project.string(), "-target", "Demo", "-showBuildSettings"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    auto s = settingsBlock(out.standardOutput, "Demo");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(s["CASE_" + std::to_string(i)], cases[i].expected) << cases[i].setting;
    }
    // EXECUTABLE_NAME takes PRODUCT_NAME unmodified, spaces included.
    EXPECT_EQ(s["EXECUTABLE_NAME"], "My App_2.0");
}

TEST(XcodebuildSettings, PlatformFamilyComesFromSdkroot)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"iphoneos", "iphoneos iphonesimulator"}, {"macosx", "macosx"},
        {"watchos", "watchos watchsimulator"},    {"appletvos", "appletvos appletvsimulator"},
        {"xros", "xros xrsimulator"},
    };
    for (const auto& [sdk, supported] : cases) {
        TemporaryDirectory tmp;
        // SDKROOT is set only at project level and no platform is chosen on the builder, so the
        // platform settings below can come only from that value; no scheme file is written, so
        // -scheme Demo relies on the derived per-target scheme.
        const fs::path project = XcodeProjectBuilder{"Demo"}.projectSetting("SDKROOT", sdk).target("Demo").write(tmp.path());
        const ProcessOutput out = xcodebuild({"-project", project.string(), "-scheme", "Demo", "-showBuildSettings"}, tmp.path());
        ASSERT_EQ(out.exitCode, 0) << out.merged();
        auto s = settingsBlock(out.standardOutput, "Demo");
        EXPECT_EQ(s["SUPPORTED_PLATFORMS"], supported) << sdk;
        // PLATFORM_NAME equals SDKROOT for each case, while the simulator partner joins only
        // SUPPORTED_PLATFORMS; macosx has none.
        EXPECT_EQ(s["PLATFORM_NAME"], sdk);
    }
}

TEST(XcodebuildSettings, MacAppWithXcconfigThatSwitchesTheSandboxOff)
{
    TemporaryDirectory tmp;
    const fs::path project = XcodeProjectBuilder{"Mac"}
                                 .macos()
                                 .target("Mac")
                                 .targetXcconfig("Mac", "Mac/Mac.xcconfig", "ENABLE_APP_SANDBOX = NO\nDEVELOPMENT_TEAM =\n")
                                 .write(tmp.path());
    const ProcessOutput out = xcodebuild(
        {"-project", project.string(), "-scheme", "Mac", "-configuration", "Release", "-showBuildSettings"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    auto s = settingsBlock(out.standardOutput, "Mac");
    // The target xcconfig's NO must win over whatever value the macOS defaults give.
    EXPECT_EQ(s["ENABLE_APP_SANDBOX"], "NO");
    EXPECT_EQ(s["PLATFORM_NAME"], "macosx");
    EXPECT_EQ(s["SUPPORTED_PLATFORMS"], "macosx");
    // An empty value keeps the real tool's form "NAME = " (a reader that
    // trims the line sees no value).
    EXPECT_NE(out.standardOutput.find("\n    DEVELOPMENT_TEAM = \n"), std::string::npos);
}

TEST(XcodebuildSettings, WorkspaceSchemePrintsABlockPerTargetInSchemeOrder)
{
    TemporaryDirectory tmp;
    // Beta is added first but the scheme names Alpha first, so the block order below shows that
    // the scheme, not the workspace, decides the order.
    const fs::path workspace =
        XcodeWorkspaceBuilder{"Suite"}
            .project(XcodeProjectBuilder{"Beta"}.macos().target("Beta"), "Beta")
            .project(XcodeProjectBuilder{"Alpha"}.ios().target("Alpha"), "Apps/Alpha")
            .scheme({.name = "Both", .targets = {"Alpha/Alpha", "Beta/Beta"}})
            .write(tmp.path());
    const ProcessOutput out = xcodebuild({"-workspace", workspace.string(), "-scheme", "Both", "-showBuildSettings"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(out.standardOutput.rfind("Build settings for action build and target Alpha:\n", 0), 0u);
    // SRCROOT is the folder of the project that owns the target, here the nested Apps/Alpha, not
    // the workspace folder.
    EXPECT_EQ(settingsBlock(out.standardOutput, "Alpha")["SRCROOT"], (tmp.path() / "Apps/Alpha").string());
    EXPECT_EQ(settingsBlock(out.standardOutput, "Beta")["SDKROOT"], "macosx");

    const ProcessOutput json =
        xcodebuild({"-workspace", workspace.string(), "-scheme", "Both", "-showBuildSettings", "-json"}, tmp.path());
    ASSERT_EQ(json.exitCode, 0) << json.merged();
    // The JSON form is an array with one object per block, each holding "target" and
    // "buildSettings".
    const auto parsed = nlohmann::json::parse(json.standardOutput);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["target"], "Alpha");
    EXPECT_EQ(parsed[1]["buildSettings"]["PLATFORM_NAME"], "macosx");
}

TEST(XcodebuildSettings, ErrorsNameWhatIsWrong)
{
    TemporaryDirectory tmp;
    const fs::path project = XcodeProjectBuilder{"Demo"}.ios().target("Demo").write(tmp.path());
    const fs::path damaged = tmp / "Damaged.xcodeproj";
    writeFile(damaged / "project.pbxproj", "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n\t\tAB = {isa = PBXGroup;\n");
    const fs::path noRoot = tmp / "NoRoot.xcodeproj";
    // The objects dictionary is empty, so the rootObject ID refers to nothing.
    writeFile(noRoot / "project.pbxproj", "{ objects = { }; rootObject = 0123456789ABCDEF01234567; }");
    // The Workspace and FileRef elements are never closed, so the XML parse fails instead of the
    // project lookup.
    writeFile(tmp / "Suite.xcworkspace" / "contents.xcworkspacedata", "<Workspace><FileRef location=\"group:A.xcodeproj\">");
    const fs::path looping = XcodeProjectBuilder{"Looping"}
                                 .ios()
                                 .target("Looping")
                                 .targetXcconfig("Looping", "Config/Loop.xcconfig", "A = 1\n#include \"Loop.xcconfig\"\n")
                                 .write(tmp.path());
    const fs::path badLine = XcodeProjectBuilder{"BadLine"}
                                 .ios()
                                 .target("BadLine")
                                 .projectXcconfig("Config/Bad.xcconfig", "A = 1\nthis is not a setting\n")
                                 .write(tmp.path());
    const fs::path missingInclude = XcodeProjectBuilder{"NoInclude"}
                                        .ios()
                                        .target("NoInclude")
                                        .projectXcconfig("Config/Top.xcconfig", "#include \"Gone.xcconfig\"\n")
                                        .write(tmp.path());
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;  // expected on standard error
    };
    // Each message is matched as a substring of standard error, so only the first case pins down a
    // whole line; the configuration case also lists the names that do exist.
    const std::vector<Case> cases{
        {{"-project", project.string(), "-scheme", "Nope", "-showBuildSettings"}, 65,
         "xcodebuild: error: The project named \"Demo\" does not contain a scheme named \"Nope\". The \"-list\" option "
         "can be used to find the names of the schemes in the project.\n"},
        {{"-project", project.string(), "-scheme", "Demo", "-configuration", "Profile", "-showBuildSettings"}, 65,
         "has no build configuration named \"Profile\" (it has: Debug, Release)"},
        {{"-project", (tmp / "Missing.xcodeproj").string(), "-list"}, 66, "Missing.xcodeproj' does not exist"},
        {{"-project", damaged.string(), "-list"}, 65, "Damaged.xcodeproj/project.pbxproj: not a valid project file: line 6, column 1: unexpected end of input"},
        {{"-project", noRoot.string(), "-list"}, 65, "rootObject 0123456789ABCDEF01234567 is not a PBXProject object"},
        {{"-workspace", (tmp / "Suite.xcworkspace").string(), "-list"}, 65,
         "Suite.xcworkspace/contents.xcworkspacedata: not well-formed XML (line 1"},
        {{"-project", looping.string(), "-scheme", "Looping", "-showBuildSettings"}, 65, "Loop.xcconfig: includes itself"},
        {{"-project", badLine.string(), "-scheme", "BadLine", "-showBuildSettings"}, 65,
         "Config/Bad.xcconfig: line 2: expected NAME = value"},
        {{"-project", missingInclude.string(), "-scheme", "NoInclude", "-showBuildSettings"}, 65,
         "Config/Top.xcconfig: line 1: included file " + (tmp / "Config/Gone.xcconfig").string() + " does not exist"},
        {{"-project", project.string(), "-frobnicate"}, 64, "xcodebuild: error: invalid option '-frobnicate'\n\nUsage: xcodebuild"},
        {{"-project", project.string(), "-scheme"}, 64, "option '-scheme' requires at least one argument"},
        {{"-project", project.string(), "-scheme", "Demo", "archive"}, 64, "the action 'archive' is not available"},
        {{"-project", project.string(), "-scheme", "Demo", "-destination", "platform=Dreamcast", "build"}, 70,
         "Unable to find a destination matching the provided destination specifier"},
        {{"-workspace", (tmp / "Suite.xcworkspace").string(), "-showBuildSettings", "-project", project.string()}, 64,
         "cannot specify both a -project and a -workspace"},
    };
    // Every failure must also leave standard output empty, so a caller that parses it never reads
    // a partial result.
    for (const Case& c : cases) {
        const ProcessOutput out = xcodebuild(c.arguments, tmp.path());
        EXPECT_EQ(out.exitCode, c.exitCode) << c.message << "\n" << out.merged();
        EXPECT_NE(out.standardError.find(c.message), std::string::npos) << out.standardError;
        EXPECT_EQ(out.standardOutput, "") << c.message;
    }
}

TEST(XcodebuildVersion, PrintsTheStandInVersion)
{
    const ProcessOutput out = xcodebuild({"-version"});
    ASSERT_EQ(out.exitCode, 0);
    // Only the start of the first line is fixed, so the rest of the version text can change
    // without breaking this test.
    EXPECT_EQ(out.standardOutput.rfind("Xcode stand-in ", 0), 0u) << out.standardOutput;
    EXPECT_NE(out.standardOutput.find("Korvane"), std::string::npos);
}

TEST(XcodeSelect, PrintsADeveloperFolderOutsideTheCommandLineTools)
{
    const ProcessOutput out = runStandIn("xcode-select", {"-p"});
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    // Without DEVELOPER_DIR the printed folder is under the build's binary folder, normalized
    // lexically so no "." or ".." parts appear, and ends in a newline.
    EXPECT_EQ(out.standardOutput, (binaryDir() / "libexec" / "korvane").lexically_normal().string() + "\n");

    // DEVELOPER_DIR is printed back unchanged, and --print-path behaves like -p.
    const ProcessOutput chosen = runStandIn("xcode-select", {"--print-path"}, fs::temp_directory_path(),
                                            {{"DEVELOPER_DIR", "/opt/Xcode.app/Contents/Developer"}});
    EXPECT_EQ(chosen.standardOutput, "/opt/Xcode.app/Contents/Developer\n");

    const ProcessOutput wrong = runStandIn("xcode-select", {"--frobnicate"});
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_NE(wrong.standardError.find("unknown option '--frobnicate'"), std::string::npos);
    // -s given with no further argument must fail with exit code 1, a different code from the
    // unknown option above.
    const ProcessOutput switching = runStandIn("xcode-select", {"-s"});
    EXPECT_EQ(switching.exitCode, 1);
}

} // namespace
