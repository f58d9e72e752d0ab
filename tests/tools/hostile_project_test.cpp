// Hostile Xcode projects and workspaces given to the xcodebuild stand-in: each
// run ends promptly with the expected answer, reads no file of the machine
// outside the source root (the repository holding the project), writes and
// removes nothing outside the bundle it assembles, and puts no link in it
// that leads out.

#include "StandIns.h"
#include "core/plist/PropertyList.h"
#include "support/XcodeProjectBuilder.h"
#include "xcodeproject/PbxProject.h"
#include "xcodeproject/Workspace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// Bytes that exist only on the "machine", outside every project.
constexpr const char* kMarker = "HOSTSECRET";

const char* const kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>$(EXECUTABLE_NAME)</string>
	<key>CFBundleIdentifier</key>
	<string>$(PRODUCT_BUNDLE_IDENTIFIER)</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0</string>
	<key>CFBundleVersion</key>
	<string>1</string>
</dict>
</plist>
)";

// A temporary machine: `repo` is a repository (the source root of the
// projects written into it), `host` stands for the rest of the machine.
struct Machine {
    TemporaryDirectory tmp{"korvane-hostile-project-"};
    fs::path repo = tmp / "repo";
    fs::path host = tmp / "host";
    fs::path derived = tmp / "DD";

    Machine()
    {
        fs::create_directories(repo / ".git");
        writeFile(host / "secret.txt", std::string(kMarker) + "-file\n");
        writeFile(host / "host.xcconfig", std::string("PRODUCT_BUNDLE_IDENTIFIER = com.") + kMarker + ".config\n");
        writeFile(host / "Info.plist", std::string(R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                                                   "<key>CFBundleIdentifier</key><string>") +
                                           kMarker + "-plist</string></dict></plist>");
        writeFile(host / "victim/Localizable.strings", "ORIGINAL");
    }

    // Every path below `host`, for checking that nothing there changed.
    std::set<std::string> hostListing() const
    {
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(host)) {
            out.insert(entry.path().string() + (entry.is_regular_file() ? "=" + readFile(entry.path()) : ""));
        }
        return out;
    }
};

XcodeProjectBuilder demo()
{
    return XcodeProjectBuilder{"Demo"}
        .ios()
        .target("Demo")
        .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist")
        .targetSetting("Demo", "PRODUCT_BUNDLE_IDENTIFIER", "com.example.demo")
        .file("Demo/Info.plist", kInfoPlist)
        .scheme({.name = "Demo", .targets = {"Demo"}});
}

void replaceIn(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = readFile(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

void makeFifo(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void makeLink(const fs::path& target, const fs::path& link)
{
    std::error_code ec;
    fs::remove_all(link, ec);
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

// A project.pbxproj written by hand, for shapes the builder never makes.
struct PbxText {
    std::string objects;
    void add(const std::string& id, const std::string& body) { objects += "\t\t" + id + " = {" + body + "};\n"; }
    std::string text(const std::string& rootObject) const
    {
        return "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 77;\n\tobjects = {\n" + objects +
               "\t};\n\trootObject = " + rootObject + ";\n}\n";
    }
};

std::string idList(const std::string& prefix, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += prefix + std::to_string(i) + ", ";
    return out;
}

// An application target "T<i>" with a generated Info.plist and the given
// phases; the project's configuration lists are shared.
void addTarget(PbxText& pbx, int i, const std::string& phases)
{
    pbx.add("T" + std::to_string(i), "isa = PBXNativeTarget; name = T" + std::to_string(i) +
                                         "; productType = \"com.apple.product-type.application\"; buildConfigurationList = TCL; "
                                         "buildPhases = (" + phases + ");");
}

void addProject(PbxText& pbx, int targets, const std::string& mainGroupChildren)
{
    pbx.add("ROOT", "isa = PBXProject; mainGroup = MAIN; buildConfigurationList = PCL; targets = (" + idList("T", targets) + ");");
    pbx.add("MAIN", "isa = PBXGroup; children = (" + mainGroupChildren + "); sourceTree = \"<group>\";");
    pbx.add("PCL", "isa = XCConfigurationList; buildConfigurations = (PREL); defaultConfigurationName = Release;");
    pbx.add("PREL", "isa = XCBuildConfiguration; name = Release; buildSettings = {SDKROOT = iphoneos;};");
    pbx.add("TCL", "isa = XCConfigurationList; buildConfigurations = (TREL); defaultConfigurationName = Release;");
    pbx.add("TREL", "isa = XCBuildConfiguration; name = Release; buildSettings = {GENERATE_INFOPLIST_FILE = YES; "
                    "PRODUCT_BUNDLE_IDENTIFIER = com.example.t;};");
}

fs::path writeProject(const fs::path& folder, const std::string& pbxproj)
{
    const fs::path project = folder / "Gen.xcodeproj";
    writeFile(project / "project.pbxproj", pbxproj);
    return project;
}

enum class Action { build, list, settings };

struct Case {
    std::string name;
    // Writes the input into the machine and returns its path.
    std::function<fs::path(const Machine&)> make;
    Action action;
    int exitCode;
    std::string expected;  // a piece of the output
    std::map<std::string, std::string> environment = {};
    std::string scheme = "Demo";
};

std::vector<std::string> argumentsFor(const Case& c, const fs::path& input, const fs::path& derived)
{
    const std::string flag = input.extension() == ".xcworkspace" ? "-workspace" : "-project";
    switch (c.action) {
    case Action::list:
        return {flag, input.string(), "-list", "-json"};
    case Action::settings:
        return {flag, input.string(), "-scheme", c.scheme, "-configuration", "Release", "-showBuildSettings"};
    case Action::build:
        break;
    }
    return {flag, input.string(), "-scheme", c.scheme, "-configuration", "Release", "-destination", "generic/platform=iOS",
            "-derivedDataPath", derived.string(), "CODE_SIGNING_ALLOWED=NO", "CODE_SIGNING_REQUIRED=NO", "build"};
}

// Runs the stand-in under a watchdog: a run blocked on a FIFO is ended
// after a minute and fails the case instead of hanging the test.
ProcessOutput runGuarded(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                         std::map<std::string, std::string> environment)
{
    std::vector<std::string> guarded{"-k", "5", "60", (binaryDir() / "libexec" / "korvane" / "xcodebuild").string()};
    guarded.insert(guarded.end(), arguments.begin(), arguments.end());
    environment.emplace("KORVANE_SOURCE_ROOT", "");
    environment.emplace("KORVANE_TEST_TOKEN", std::string(kMarker) + "-environment");
    ProcessRunner runner;
    return runner.run(ProcessInvocation{"/usr/bin/timeout", guarded, workingFolder, std::move(environment)});
}

// Everything below `folder`: no file holds the marker, and every link
// resolves inside `folder` (or to nothing).
void expectClean(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::exists(folder, ec)) return;
    const fs::path real = fs::canonical(folder);
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_symlink()) {
            const fs::path target = fs::weakly_canonical(p, ec);
            const auto rel = target.lexically_relative(real);
            EXPECT_TRUE(!rel.empty() && *rel.begin() != "..") << p << " leads to " << target;
        } else if (it->is_regular_file()) {
            EXPECT_EQ(readFile(p).find(kMarker), std::string::npos) << p << " holds bytes of the machine";
        }
    }
}

TEST(HostileProject, EveryRunEndsWithItsAnswerAndStaysInsideItsFolders)
{
    const std::vector<Case> cases = {
        // Writing through links.
        {"a resource linked to a folder of the machine, then a localized file through it",
         [](const Machine& m) {
             const fs::path project = demo()
                                          .resourceReference("Demo", "Links/en.lproj")
                                          .localizedResource("Demo", "Demo", "Localizable.strings", {{"en", "PROJECT"}})
                                          .write(m.repo);
             makeLink(m.host / "victim", m.repo / "Links/en.lproj");
             return project;
         },
         Action::build, 0, "warning: left out " },
        {"a resource folder holding links that lead out, a link inside it and a FIFO",
         [](const Machine& m) {
             const fs::path project = demo().resource("Demo", "Demo/Data/a.txt", "A").resourceReference("Demo", "Demo/Data").write(m.repo);
             makeLink("a.txt", m.repo / "Demo/Data/current");
             makeLink(m.host / "secret.txt", m.repo / "Demo/Data/leak");
             makeLink("../../../..", m.repo / "Demo/Data/up");
             makeLink("sub/../../..", m.repo / "Demo/Data/sideways");
             makeFifo(m.repo / "Demo/Data/pipe");
             return project;
         },
         Action::build, 0, "(to ../../../..): in the bundle it would lead outside it"},
        // Reading the machine's files.
        {"an xcconfig including a host file by absolute path",
         [](const Machine& m) {
             return demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include \"" + (m.host / "host.xcconfig").string() + "\"\n").write(m.repo);
         },
         Action::build, 65, "lies outside the source root"},
        {"an xcconfig optionally including /proc/self/environ",
         [](const Machine& m) { return demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include? \"/proc/self/environ\"\n").write(m.repo); },
         Action::build, 0, "skipping the included file /proc/self/environ: it lies outside the source root"},
        {"an xcconfig including /dev/zero",
         [](const Machine& m) { return demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include \"/dev/zero\"\n").write(m.repo); },
         Action::settings, 65, "included file /dev/zero lies outside the source root"},
        {"an xcconfig including /dev/zero with the source root widened to /dev",
         [](const Machine& m) { return demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include \"/dev/zero\"\n").write(m.repo); },
         Action::settings, 65, "included file /dev/zero is not a regular file", {{"KORVANE_SOURCE_ROOT", "/dev"}}},
        {"an xcconfig included through a link to a host file",
         [](const Machine& m) {
             const fs::path project = demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include \"Shared.xcconfig\"\n").write(m.repo);
             makeLink(m.host / "host.xcconfig", m.repo / "Config/Shared.xcconfig");
             return project;
         },
         Action::settings, 65, "is a link leading to"},
        {"a base configuration linked to a host file",
         [](const Machine& m) {
             const fs::path project = demo().targetXcconfig("Demo", "Config/App.xcconfig", "A = 1\n").write(m.repo);
             makeLink(m.host / "host.xcconfig", m.repo / "Config/App.xcconfig");
             return project;
         },
         Action::settings, 65, "(named as a base configuration)"},
        {"an absolute INFOPLIST_FILE",
         [](const Machine& m) { return demo().targetSetting("Demo", "INFOPLIST_FILE", (m.host / "Info.plist").string()).write(m.repo); },
         Action::build, 65, "lies outside the source root"},
        {"an INFOPLIST_FILE linked to a host file",
         [](const Machine& m) {
             const fs::path project = demo().write(m.repo);
             makeLink(m.host / "Info.plist", m.repo / "Demo/Info.plist");
             return project;
         },
         Action::build, 65, "; it counts as absent"},
        {"a resource linked to a host file",
         [](const Machine& m) {
             const fs::path project = demo().resource("Demo", "Demo/notes.txt", "mine").write(m.repo);
             makeLink(m.host / "secret.txt", m.repo / "Demo/notes.txt");
             return project;
         },
         Action::build, 0, "notes.txt: it is a link leading to"},
        {"a resource with an absolute path to a host file",
         [](const Machine& m) {
             const fs::path project = demo().resource("Demo", "Demo/notes.txt", "mine").write(m.repo);
             replaceIn(project / "project.pbxproj", "path = notes.txt; sourceTree = \"<group>\";",
                       "path = " + (m.host / "secret.txt").string() + "; sourceTree = \"<absolute>\";");
             return project;
         },
         Action::build, 0, "secret.txt: it lies outside the source root"},
        {"a synchronized folder linked to a host folder",
         [](const Machine& m) {
             const fs::path project = demo().synchronizedFolder("Demo", "Sync").file("Sync/a.txt", "A").write(m.repo);
             makeLink(m.host, m.repo / "Sync");
             return project;
         },
         Action::build, 0, "warning: left out the synchronized folder"},
        {"a synchronized folder holding a link to a host file",
         [](const Machine& m) {
             const fs::path project = demo().synchronizedFolder("Demo", "Sync").file("Sync/a.txt", "A").write(m.repo);
             makeLink(m.host / "secret.txt", m.repo / "Sync/b.txt");
             return project;
         },
         Action::build, 0, "b.txt: it is a link leading to"},
        {"a workspace referencing a project outside it",
         [](const Machine& m) {
             XcodeProjectBuilder{"Other"}.ios().target("Other").write(m.host);
             return XcodeWorkspaceBuilder{"Suite"}
                 .project(demo(), "App")
                 .dangling("absolute:" + (m.host / "Other.xcodeproj").string())
                 .write(m.repo);
         },
         Action::list, 0, "skipping a project of the workspace: " },
        {"project.pbxproj linked to a host file",
         [](const Machine& m) {
             const fs::path project = demo().write(m.repo);
             makeLink(m.host / "secret.txt", project / "project.pbxproj");
             return project;
         },
         Action::list, 65, "project.pbxproj: is a link leading to"},
        {"a scheme file linked to a host file",
         [](const Machine& m) {
             const fs::path project = demo().write(m.repo);
             makeLink(m.host / "secret.txt", project / "xcshareddata/xcschemes/Leak.xcscheme");
             return project;
         },
         Action::list, 0, "skipping the scheme file"},
        // Memory.
        {"an xcconfig over the size limit",
         [](const Machine& m) {
             return demo().targetXcconfig("Demo", "Config/App.xcconfig", "A = " + std::string(3u << 20, 'x') + "\n").write(m.repo);
         },
         Action::settings, 65, "is larger than the limit of 2 MiB"},
        {"a small xcconfig including a 1 MB one twenty times",
         [](const Machine& m) {
             std::string includes;
             for (int i = 0; i < 20; ++i) includes += "#include \"Big.xcconfig\"\n";
             return demo()
                 .file("Config/Big.xcconfig", "B = " + std::string(1'000'000, 'x') + "\n")
                 .targetXcconfig("Demo", "Config/App.xcconfig", includes)
                 .write(m.repo);
         },
         Action::settings, 65, "more than 16 MiB of xcconfig text"},
        // FIFOs.
        {"a FIFO as an included xcconfig",
         [](const Machine& m) {
             const fs::path project = demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include \"Pipe.xcconfig\"\n").write(m.repo);
             makeFifo(m.repo / "Config/Pipe.xcconfig");
             return project;
         },
         Action::settings, 65, "Pipe.xcconfig is not a regular file"},
        {"a FIFO as project.pbxproj",
         [](const Machine& m) {
             const fs::path project = demo().write(m.repo);
             makeFifo(project / "project.pbxproj");
             return project;
         },
         Action::list, 65, "is not a regular file"},
        {"a FIFO as contents.xcworkspacedata",
         [](const Machine& m) {
             const fs::path workspace = XcodeWorkspaceBuilder{"Suite"}.project(demo(), "App").write(m.repo);
             makeFifo(workspace / "contents.xcworkspacedata");
             return workspace;
         },
         Action::list, 65, "is not a regular file"},
        {"a FIFO as the project.pbxproj of a workspace's project",
         [](const Machine& m) {
             const fs::path workspace = XcodeWorkspaceBuilder{"Suite"}.project(demo(), "App").write(m.repo);
             makeFifo(m.repo / "App/Demo.xcodeproj/project.pbxproj");
             return workspace;
         },
         Action::list, 0, "is not a regular file"},
        {"a FIFO as a resource",
         [](const Machine& m) {
             const fs::path project = demo().resource("Demo", "Demo/pipe.txt", "x").write(m.repo);
             makeFifo(m.repo / "Demo/pipe.txt");
             return project;
         },
         Action::build, 0, "pipe.txt: it is not a regular file"},
        // Work.
        {"200,000 modifiers on a long value",
         [](const Machine& m) {
             std::string modifiers;
             for (int i = 0; i < 200'000; ++i) modifiers += ":lower";
             return demo()
                 .targetXcconfig("Demo", "Config/App.xcconfig", "LONG = " + std::string(60'000, 'X') + "\nSHORT = $(LONG" + modifiers + ")\n")
                 .write(m.repo);
         },
         Action::settings, 65, "MiB of reference and modifier work"},
        {"300 targets sharing one resources phase of 1,000 files",
         [](const Machine& m) {
             PbxText pbx;
             for (int i = 0; i < 300; ++i) addTarget(pbx, i, "PHASE");
             pbx.add("PHASE", "isa = PBXResourcesBuildPhase; files = (" + idList("B", 1000) + ");");
             for (int i = 0; i < 1000; ++i) {
                 pbx.add("B" + std::to_string(i), "isa = PBXBuildFile; fileRef = F" + std::to_string(i) + ";");
                 pbx.add("F" + std::to_string(i), "isa = PBXFileReference; path = f" + std::to_string(i) + ".txt; sourceTree = \"<group>\";");
             }
             addProject(pbx, 300, idList("F", 1000));
             return writeProject(m.repo, pbx.text("ROOT"));
         },
         Action::list, 65, "expands to more than 200000 resource files"},
        {"one phase listed 100,000 times by its target",
         [](const Machine& m) {
             PbxText pbx;
             std::string phases;
             for (int i = 0; i < 100'000; ++i) phases += "PHASE, ";
             addTarget(pbx, 0, phases);
             pbx.add("PHASE", "isa = PBXResourcesBuildPhase; files = (" + idList("B", 100) + ");");
             for (int i = 0; i < 100; ++i) {
                 pbx.add("B" + std::to_string(i), "isa = PBXBuildFile; fileRef = F" + std::to_string(i) + ";");
                 pbx.add("F" + std::to_string(i), "isa = PBXFileReference; path = f" + std::to_string(i) + ".txt; sourceTree = \"<group>\";");
                 writeFile(m.repo / ("f" + std::to_string(i) + ".txt"), "x");
             }
             addProject(pbx, 1, idList("F", 100));
             return writeProject(m.repo, pbx.text("ROOT"));
         },
         Action::build, 0, "** BUILD SUCCEEDED **", {}, "T0"},
        {"5,000 files below 250 levels of long-named groups",
         [](const Machine& m) {
             PbxText pbx;
             const std::string name(40, 'g');
             for (int level = 0; level < 250; ++level) {
                 const std::string child = level + 1 < 250 ? "G" + std::to_string(level + 1) : idList("F", 5000);
                 pbx.add("G" + std::to_string(level), "isa = PBXGroup; path = " + name + "; children = (" + child + "); sourceTree = \"<group>\";");
             }
             for (int i = 0; i < 5000; ++i) {
                 pbx.add("B" + std::to_string(i), "isa = PBXBuildFile; fileRef = F" + std::to_string(i) + ";");
                 pbx.add("F" + std::to_string(i), "isa = PBXFileReference; path = f" + std::to_string(i) + ".txt; sourceTree = \"<group>\";");
             }
             pbx.add("PHASE", "isa = PBXResourcesBuildPhase; files = (" + idList("B", 5000) + ");");
             addTarget(pbx, 0, "PHASE");
             addProject(pbx, 1, "G0");
             return writeProject(m.repo, pbx.text("ROOT"));
         },
         Action::build, 0, "** BUILD SUCCEEDED **", {}, "T0"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Machine machine;
        const fs::path input = c.make(machine);
        const std::set<std::string> hostBefore = machine.hostListing();
        const ProcessOutput out = runGuarded(argumentsFor(c, input, machine.derived), input.parent_path(), c.environment);
        if (out.exitCode == 124) {
            ADD_FAILURE() << "the run was blocked and ended after a minute";
            continue;
        }
        EXPECT_EQ(out.exitCode, c.exitCode) << out.merged();
        EXPECT_NE(out.merged().find(c.expected), std::string::npos) << out.merged();
        EXPECT_EQ(out.merged().find(kMarker), std::string::npos) << out.merged();
        EXPECT_EQ(machine.hostListing(), hostBefore) << "a file of the machine was changed";
        expectClean(machine.derived);
    }
}

TEST(HostileProject, CopiesWhatLiesInsideTheSourceRootLinksIncluded)
{
    const Machine m;
    // en.lproj leads to a folder of the repository: it is copied as a
    // folder, and the localized file goes inside the bundle's copy.
    writeFile(m.repo / "Shared/en/Shared.strings", "SHARED");
    const fs::path project = demo()
                                 .resourceReference("Demo", "Links/en.lproj")
                                 .localizedResource("Demo", "Demo", "Localizable.strings", {{"en", "PROJECT"}})
                                 .resource("Demo", "Demo/Data/a.txt", "A")
                                 .resourceReference("Demo", "Demo/Data")
                                 .write(m.repo / "App");
    makeLink("../../Shared/en", m.repo / "App/Links/en.lproj");
    makeLink("a.txt", m.repo / "App/Demo/Data/current");
    const Case build{"", nullptr, Action::build, 0, ""};
    const ProcessOutput out = runGuarded(argumentsFor(build, project, m.derived), project.parent_path(), {});
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    const fs::path app = m.derived / "Build/Products/Release-iphoneos/Demo.app";
    EXPECT_FALSE(fs::is_symlink(app / "en.lproj"));
    EXPECT_EQ(readFile(app / "en.lproj/Shared.strings"), "SHARED");
    EXPECT_EQ(readFile(app / "en.lproj/Localizable.strings"), "PROJECT");
    EXPECT_EQ(readFile(m.repo / "Shared/en/Shared.strings"), "SHARED");
    EXPECT_FALSE(fs::exists(m.repo / "Shared/en/Localizable.strings")) << "written through the link";
    EXPECT_TRUE(fs::is_symlink(app / "Data/current"));
    EXPECT_EQ(readFile(app / "Data/current"), "A");
}

TEST(HostileProject, TheSourceRootIsTheRepositoryAndKorvaneSourceRootWidensIt)
{
    const Machine m;
    // A monorepo: the project in a subfolder includes a shared xcconfig
    // from the repository's top.
    writeFile(m.repo / "Shared/Base.xcconfig", "SHARED_SETTING = from the repository\n");
    const fs::path project = XcodeProjectBuilder{"Demo"}
                                 .ios()
                                 .target("Demo")
                                 .targetXcconfig("Demo", "Config/App.xcconfig", "#include \"../../../Shared/Base.xcconfig\"\n")
                                 .scheme({.name = "Demo", .targets = {"Demo"}})
                                 .write(m.repo / "Apps/Demo");
    const Case settings{"", nullptr, Action::settings, 0, ""};
    ProcessOutput out = runGuarded(argumentsFor(settings, project, m.derived), project.parent_path(), {});
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(settingsBlock(out.standardOutput, "Demo")["SHARED_SETTING"], "from the repository");

    // Without the repository, the project's own folder is the boundary.
    fs::remove_all(m.repo / ".git");
    out = runGuarded(argumentsFor(settings, project, m.derived), project.parent_path(), {});
    EXPECT_EQ(out.exitCode, 65);
    EXPECT_NE(out.standardError.find("lies outside the source root " + fs::canonical(m.repo / "Apps/Demo").string()),
              std::string::npos)
        << out.merged();

    // KORVANE_SOURCE_ROOT adds a folder.
    out = runGuarded(argumentsFor(settings, project, m.derived), project.parent_path(),
                     {{"KORVANE_SOURCE_ROOT", (m.repo / "Shared").string()}});
    ASSERT_EQ(out.exitCode, 0) << out.merged();
    EXPECT_EQ(settingsBlock(out.standardOutput, "Demo")["SHARED_SETTING"], "from the repository");

    out = runGuarded(argumentsFor(settings, project, m.derived), project.parent_path(),
                     {{"KORVANE_SOURCE_ROOT", (m.tmp / "nowhere").string()}});
    EXPECT_EQ(out.exitCode, 65);
    EXPECT_NE(out.standardError.find("KORVANE_SOURCE_ROOT names this path, which is not a folder"), std::string::npos)
        << out.merged();
}

// A workspace that reaches one project through many links reads it once.
TEST(HostileProject, AWorkspaceListsAProjectReachedThroughManyLinksOnce)
{
    const Machine m;
    demo().write(m.repo / "App");
    std::string contents = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n";
    for (int i = 0; i < 2000; ++i) {
        makeLink("App", m.repo / ("L" + std::to_string(i)));
        contents += "<FileRef location = \"group:L" + std::to_string(i) + "/Demo.xcodeproj\"></FileRef>\n";
    }
    contents += "</Workspace>\n";
    writeFile(m.repo / "Suite.xcworkspace/contents.xcworkspacedata", contents);
    const xcode::Workspace workspace =
        xcode::readWorkspace(m.repo / "Suite.xcworkspace", xcode::SourceRoot({m.repo}));
    ASSERT_EQ(workspace.projects.size(), 1u);
    EXPECT_EQ(workspace.projects.front(), m.repo / "L0/Demo.xcodeproj");
}

// The scan itself: a project whose xcconfig reaches for the environment
// builds, and nothing of the environment reaches the report.
TEST(HostileProject, KorvaneScansAProjectReachingForTheEnvironmentWithoutIt)
{
    const Machine m;
    const fs::path project = demo().targetXcconfig("Demo", "Config/App.xcconfig", "#include? \"/proc/self/environ\"\n").write(m.repo);
    fs::create_directories(m.tmp / "scratch");
    ProcessRunner runner;
    const ProcessOutput scan = runner.run(ProcessInvocation{
        binaryDir() / "bin" / "korvane",
        {"scan", project.string(), "--format", "json", "--quiet"},
        m.tmp.path(),
        {{"TMPDIR", (m.tmp / "scratch").string()}, {"XDG_CONFIG_HOME", (m.tmp / "config").string()}, {"LC_ALL", "C"},
         {"KORVANE_SOURCE_ROOT", ""}, {"CI_TOKEN", std::string(kMarker) + "-environment"}},
    });
    ASSERT_EQ(scan.exitCode, 0) << scan.merged();
    EXPECT_EQ(scan.merged().find(kMarker), std::string::npos);
    EXPECT_TRUE(nlohmann::json::parse(scan.standardOutput).contains("issues"));
}

} // namespace
