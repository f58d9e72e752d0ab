// The stand-in's scheme listings, plain and JSON, for projects and
// workspaces written the way Xcode writes them.

#include "StandIns.h"
#include "support/XcodeProjectBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// Returns the builder by value so each test can keep chaining schemes, settings or extra targets
// before write; for "Demo" it yields the targets Demo, DemoTests and DemoUITests in that order,
// and the listings below expect exactly that order.
XcodeProjectBuilder appWithTests(const std::string& name)
{
    return XcodeProjectBuilder{name}
        .ios()
        .target(name)
        .target(name + "Tests", XcodeProductType::unitTests)
        .target(name + "UITests", XcodeProductType::uiTests);
}

// The expected text is compared whole, so any change to indentation, blank lines or section order
// in the plain listing fails this test.
TEST(XcodebuildList, PlainProjectListingHasTheRealToolsSections)
{
    TemporaryDirectory tmp;
    // The second scheme carries a user, so it is a per-user scheme; the expected listing shows
    // that such schemes are listed next to shared ones.
    const fs::path project = appWithTests("Demo")
                                 .scheme({.name = "Demo", .targets = {"Demo"}, .testTargets = {"DemoTests"}})
                                 .scheme({.name = "Demo-Staging", .targets = {"Demo"}, .user = "alice"})
                                 .write(tmp.path());
    // Runs the tool with the temporary folder as working directory; the result holds the exit code
    // and both output streams.
    const ProcessOutput out = xcodebuild({"-project", project.string(), "-list"}, tmp.path());
    // ASSERT stops the test here so the text comparisons never run against a failed run; merged()
    // puts both streams into the failure message.
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(out.standardOutput,
              "Information about project \"Demo\":\n"
              "    Targets:\n"
              "        Demo\n"
              "        DemoTests\n"
              "        DemoUITests\n"
              "\n"
              "    Build Configurations:\n"
              "        Debug\n"
              "        Release\n"
              "\n"
              "    If no build configuration is specified and -scheme is not passed then \"Release\" is used.\n"
              "\n"
              "    Schemes:\n"
              "        Demo\n"
              "        Demo-Staging\n"
              "\n");
    // A successful listing must write no warnings at all.
    EXPECT_EQ(out.standardError, "");
}

TEST(XcodebuildList, JsonProjectListing)
{
    TemporaryDirectory tmp;
    // The configurations are deliberately not in alphabetical order, so the expected JSON shows
    // they are listed in the order the project declares them.
    const fs::path project = appWithTests("Demo")
                                 .configurations({"Debug", "Staging", "Release"})
                                 .scheme({.name = "Demo", .targets = {"Demo"}})
                                 .write(tmp.path());
    const ProcessOutput out = xcodebuild({"-project", project.string(), "-list", "-json"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    // Comparing parsed values ignores key order and whitespace, which is why the layout is checked
    // separately by the substring search below.
    const auto json = nlohmann::json::parse(out.standardOutput);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"project": {"name": "Demo",
        "targets": ["Demo", "DemoTests", "DemoUITests"],
        "configurations": ["Debug", "Staging", "Release"],
        "schemes": ["Demo"]}})"));
    // The real tool's layout: two-space indents and " : ".
    EXPECT_NE(out.standardOutput.find("\n  \"project\" : {\n    \"configurations\" : [\n      \"Debug\",\n"),
              std::string::npos)
        << out.standardOutput;
}

TEST(XcodebuildList, ProjectWithoutSchemeFilesGetsOneSchemePerTargetExceptTestBundles)
{
    TemporaryDirectory tmp;
    // No scheme files are written, so the schemes must be derived: the app and the app extension
    // get one each, while the unit-test and UI-test bundles get none.
    const fs::path project = appWithTests("Demo").target("DemoWidget", XcodeProductType::appExtension).write(tmp.path());
    const ProcessOutput out = xcodebuild({"-project", project.string(), "-list", "-json"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(nlohmann::json::parse(out.standardOutput)["project"]["schemes"],
              nlohmann::json::parse(R"(["Demo", "DemoWidget"])"));

    // The plain listing must show the same derived schemes as the JSON one, in the same order.
    const ProcessOutput plain = xcodebuild({"-project", project.string(), "-list"}, tmp.path());
    EXPECT_NE(plain.standardOutput.find("    Schemes:\n        Demo\n        DemoWidget\n"), std::string::npos)
        << plain.standardOutput;
}

TEST(XcodebuildList, WorkspaceListsTheSchemesOfItsProjectsAndItsOwn)
{
    TemporaryDirectory tmp;
    // The four projects use different location forms (a group path, a nested group path, a
    // container path and an absolute path), so a scheme missing from the result points at the form
    // that was not resolved.
    const fs::path workspace =
        XcodeWorkspaceBuilder{"Suite"}
            .project(appWithTests("Alpha").scheme({.name = "Alpha", .targets = {"Alpha"}}), "Alpha")
            .project(XcodeProjectBuilder{"Beta"}.macos().target("Beta"), "Libraries/Beta")  // nested group, no schemes
            .project(XcodeProjectBuilder{"Gamma"}.ios().target("Gamma"), "Gamma", XcodeWorkspaceBuilder::Location::container)
            .project(XcodeProjectBuilder{"Delta"}.ios().target("Delta"), "Far/Delta", XcodeWorkspaceBuilder::Location::absolute)
            .scheme({.name = "Everything", .targets = {"Alpha/Alpha", "Beta/Beta"}})
            .write(tmp.path());
    const ProcessOutput json = xcodebuild({"-workspace", workspace.string(), "-list", "-json"}, tmp.path());
    ASSERT_EQ(json.exitCode, 0) << json.merged();
    // Alpha lists only its written scheme, and the projects without scheme files add one derived
    // scheme each; the workspace's own scheme is merged in, and Delta, Everything, Gamma show the
    // list is sorted by name, not by the order the projects were added.
    EXPECT_EQ(nlohmann::json::parse(json.standardOutput),
              nlohmann::json::parse(R"({"workspace": {"name": "Suite", "schemes": ["Alpha", "Beta", "Delta", "Everything", "Gamma"]}})"));

    const ProcessOutput plain = xcodebuild({"-workspace", workspace.string(), "-list"}, tmp.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.merged();
    // For a workspace the plain listing has only a Schemes section, with no Targets or Build
    // Configurations.
    EXPECT_EQ(plain.standardOutput,
              "Information about workspace \"Suite\":\n"
              "    Schemes:\n"
              "        Alpha\n"
              "        Beta\n"
              "        Delta\n"
              "        Everything\n"
              "        Gamma\n"
              "\n");
}

TEST(XcodebuildList, WorkspaceProjectsThatCannotBeReadAreSkippedWithAWarning)
{
    TemporaryDirectory tmp;
    // Each dangling reference names a project the builder does not create: Gone never exists,
    // Broken is created just below, and the last uses a location kind other than group.
    const fs::path workspace = XcodeWorkspaceBuilder{"Suite"}
                                   .project(XcodeProjectBuilder{"Alpha"}.ios().target("Alpha"), "Alpha")
                                   .dangling("group:Gone/Gone.xcodeproj")
                                   .dangling("group:Broken/Broken.xcodeproj")
                                   .dangling("developer:Some/Thing.xcodeproj")
                                   .write(tmp.path());
    // Written after the workspace so that Broken exists on disk but stops inside an unclosed
    // object, which must count as unreadable rather than missing.
    writeFile(tmp / "Broken/Broken.xcodeproj/project.pbxproj", "{ objects = { A = {isa = PBXGroup;");
    const ProcessOutput out = xcodebuild({"-workspace", workspace.string(), "-list", "-json"}, tmp.path());
    // Unreadable projects must not change the exit code; only the readable project's schemes
    // remain.
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(nlohmann::json::parse(out.standardOutput)["workspace"]["schemes"], nlohmann::json::parse(R"(["Alpha"])"));
    // Only the path is checked here, so the wording of the missing-project warning can change
    // freely.
    EXPECT_NE(out.standardError.find("Gone/Gone.xcodeproj"), std::string::npos) << out.standardError;
    EXPECT_NE(out.standardError.find("Broken/Broken.xcodeproj/project.pbxproj: not a valid project file"), std::string::npos)
        << out.standardError;
    // Callers take the JSON between the first '{' and the last '}' of the
    // output and the warnings together.
    const std::string merged = out.merged();
    // This extraction works only if the warning text adds no '{' before the JSON and no '}' after
    // it in the merged output, so warnings must keep free of braces.
    EXPECT_NO_THROW((void)nlohmann::json::parse(merged.substr(merged.find('{'), merged.rfind('}') - merged.find('{') + 1)));
}

TEST(XcodebuildList, ReadsEveryObjectVersionAndIgnoresUnknownObjects)
{
    // Each version gets a fresh folder; the unknown object type in every project must be skipped,
    // not rejected.
    for (int version : {46, 50, 54, 56, 60, 63, 70, 77}) {
        TemporaryDirectory tmp;
        const fs::path project = XcodeProjectBuilder{"Demo"}
                                     .objectVersion(version)
                                     .ios()
                                     .target("Demo")
                                     .unknownObject("PBXSomethingNew")
                                     .write(tmp.path());
        const ProcessOutput out = xcodebuild({"-project", project.string(), "-list", "-json"}, tmp.path());
        // ASSERT inside the loop ends the whole test at the first version that fails, and the
        // message names that version.
        ASSERT_EQ(out.exitCode, 0) << "objectVersion " << version << ": " << out.merged();
        EXPECT_EQ(nlohmann::json::parse(out.standardOutput)["project"]["targets"], nlohmann::json::parse(R"(["Demo"])"));
    }
}

// Group cycles, dangling and repeated references and values of the wrong
// type are what a damaged or hand-edited project holds: they are skipped.
TEST(XcodebuildList, OddObjectGraphsAreToleratedNotFatal)
{
    TemporaryDirectory tmp;
    // Specific cases: the project's targets list repeats T1, names an ID with no object and names
    // the group G1; G1 and G2 contain each other; a build phase list names a group; one build file
    // has no fileRef and another points at a group; the configuration list repeats C1 and names a
    // target; the project's own configuration list is a list of words instead of a reference.
    writeFile(tmp / "Odd.xcodeproj/project.pbxproj", R"(// !$*UTF8*$!
{
	archiveVersion = 1;
	objectVersion = 56;
	objects = {
		0000000000000000000000P1 = {isa = PBXProject; mainGroup = 0000000000000000000000G1; targets = (0000000000000000000000T1, 00000000000000000000DEAD, 0000000000000000000000T1, 0000000000000000000000G1); buildConfigurationList = (not, a, reference); };
		0000000000000000000000G1 = {isa = PBXGroup; children = (0000000000000000000000G1, 0000000000000000000000G2); sourceTree = "<group>"; };
		0000000000000000000000G2 = {isa = PBXGroup; children = (0000000000000000000000G1); path = Sub; sourceTree = "<group>"; };
		0000000000000000000000T1 = {isa = PBXNativeTarget; name = App; productType = "com.apple.product-type.application"; buildPhases = (0000000000000000000000R1, 0000000000000000000000G1); buildConfigurationList = 0000000000000000000000L1; };
		0000000000000000000000R1 = {isa = PBXResourcesBuildPhase; files = (0000000000000000000000B1, 0000000000000000000000B2, 00000000000000000000DEAD); };
		0000000000000000000000B1 = {isa = PBXBuildFile; fileRef = 0000000000000000000000G2; };
		0000000000000000000000B2 = {isa = PBXBuildFile; };
		0000000000000000000000L1 = {isa = XCConfigurationList; buildConfigurations = (0000000000000000000000C1, 0000000000000000000000C1, 0000000000000000000000T1); };
		0000000000000000000000C1 = {isa = XCBuildConfiguration; name = Release; buildSettings = { NESTED = { a = b; }; LIST = (x, "y z"); "BROKEN[sdk=" = 1; }; };
	};
	rootObject = 0000000000000000000000P1;
}
)");
    const ProcessOutput list = xcodebuild({"-project", (tmp / "Odd.xcodeproj").string(), "-list", "-json"}, tmp.path());
    ASSERT_EQ(list.exitCode, 0) << list.merged();
    // Only one App survives the repeated and non-target entries, and the configurations are empty
    // because the project-level list is not a reference, even though the target's own list holds
    // Release.
    EXPECT_EQ(nlohmann::json::parse(list.standardOutput),
              nlohmann::json::parse(R"({"project": {"name": "Odd", "targets": ["App"], "configurations": [], "schemes": ["App"]}})"));
    // The same file must also resolve settings, which shows the target's configuration list was
    // read despite its repeated and wrong-type entries.
    const ProcessOutput settings =
        xcodebuild({"-project", (tmp / "Odd.xcodeproj").string(), "-scheme", "App", "-showBuildSettings"}, tmp.path());
    ASSERT_EQ(settings.exitCode, 0) << settings.merged();
    auto s = settingsBlock(settings.standardOutput, "App");
    // A list value is joined with spaces, and an element that contains a space is quoted.
    EXPECT_EQ(s["LIST"], "x \"y z\"");
    // A dictionary value and a key with a broken condition are dropped instead of failing the run.
    EXPECT_FALSE(s.contains("NESTED"));
    EXPECT_FALSE(s.contains("BROKEN"));
}

TEST(XcodebuildList, WithoutAProjectArgumentUsesTheOneInTheWorkingFolder)
{
    TemporaryDirectory tmp;
    XcodeProjectBuilder{"Demo"}.ios().target("Demo").write(tmp.path());
    // With no -project or -workspace argument, the tool must find the project in its working
    // folder.
    const ProcessOutput out = xcodebuild({"-list"}, tmp.path());
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the header.
    EXPECT_EQ(out.standardOutput.rfind("Information about project \"Demo\":\n", 0), 0u) << out.standardOutput;
}

} // namespace
