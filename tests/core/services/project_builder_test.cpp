// The project builder against scripted xcodebuild, xcode-select and find
// programs run by the real process runner, so that every invocation is
// checked as a real tool would see it.

#include "core/services/ProjectBuilder.h"

#include "ServiceFixtures.h"
#include "core/models/KorvaneError.h"
#include "core/process/ProcessRunner.h"
#include "support/FakeXcode.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::FakeXcode;
using test::RecordedRun;
using test::ScopedTemporaryFolder;
using test::TemporaryDirectory;
using Strings = std::vector<std::string>;

const std::string retryLine = "\n[Korvane] Retrying build with SWIFT_ENABLE_EXPLICIT_MODULES=NO\n";
const std::string matchingNote = "\n\n[Korvane] Full xcodebuild log is available in Build Logs tab.";
const std::string lastLinesNote = "\n\n[Korvane] Build failed without explicit 'error:' lines; showing last log lines.";
const std::string chosenNote = "\n[Korvane] Scanning the built bundle " + std::string(test::fakeBuiltAppPath) + "\n";

// Collects progress and streamed log pieces; the log may arrive on the
// runner's reading thread.
struct Recorder {
    std::vector<ScanProgress> progress;
    std::mutex mutex;
    std::string log;

    ProjectBuilder::ProgressCallback onProgress()
    {
        return [this](const ScanProgress& p) { progress.push_back(p); };
    }
    ProjectBuilder::LogCallback onLog()
    {
        return [this](std::string_view piece) {
            std::lock_guard lock(mutex);
            log += piece;
        };
    }
};

// A project folder to build, and the builder over the fake tools.
struct Fixture {
    TemporaryDirectory inputs;
    FakeXcode fake; // made before TMPDIR moves, so the temporary folder starts empty
    ScopedTemporaryFolder tmp;
    test::ScopedEnvironment environment;
    fs::path project = inputs / "MyApp.xcodeproj";

    Fixture()
    {
        fs::create_directories(project);
        environment.set("APP_SANDBOX_CONTAINER_ID", std::nullopt);
        environment.set("HOME", inputs.path().string());
    }

    ProjectBuilder builder(const fs::path& fullDeveloperDirectory = ProjectBuilder::defaultFullDeveloperDirectory) const
    {
        return ProjectBuilder(std::make_shared<ProcessRunner>(), fake.tools(), fullDeveloperDirectory);
    }
};

KorvaneError::Case failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KorvaneError& error) {
        return error.value();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not a KorvaneError: " << other.what();
        return {};
    }
    ADD_FAILURE() << "did not fail";
    return {};
}

KorvaneError::Case buildFailed(std::string message) { return KorvaneError::BuildFailed{std::move(message)}; }

Strings buildArguments(const fs::path& project, const fs::path& derived, bool withDestination)
{
    Strings arguments{"-project", project.string(), "-scheme", "MyApp", "-configuration", "Release"};
    if (withDestination) arguments.insert(arguments.end(), {"-destination", "generic/platform=iOS"});
    arguments.insert(arguments.end(), {"-derivedDataPath", derived.string(), "CODE_SIGNING_ALLOWED=NO",
                                       "CODE_SIGNING_REQUIRED=NO", "build"});
    return arguments;
}

TEST(ProjectBuilderTest, BuildRunsEachToolAsARealOneWouldBeRun)
{
    Fixture f;
    Recorder recorder;
    const BuildResult result = f.builder().build(f.project, std::nullopt, "Release", recorder.onProgress(), recorder.onLog());

    const fs::path derived = result.derivedDataURL;
    EXPECT_EQ(derived.parent_path(), f.tmp.path());
    EXPECT_TRUE(std::regex_match(derived.filename().string(),
                                 std::regex("Korvane_DerivedData_[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << derived;
    EXPECT_TRUE(fs::is_directory(derived)) << "the caller owns the folder";
    EXPECT_EQ(result.appURL, derived / test::fakeBuiltAppPath);
    EXPECT_EQ(result.logs, "** BUILD SUCCEEDED **\n");
    EXPECT_EQ(recorder.log, "** BUILD SUCCEEDED **\n" + chosenNote);
    EXPECT_EQ(result.scheme, "MyApp");
    EXPECT_TRUE(result.environment.empty());
    EXPECT_EQ(recorder.progress, (std::vector<ScanProgress>{{"Resolving build settings", 0.12},
                                                            {"Building target with xcodebuild", 0.28},
                                                            {"Locating built app bundle", 0.76},
                                                            {"Build complete", 1.0}}));

    const fs::path folder = fs::canonical(f.inputs.path());
    const std::vector<RecordedRun> runs = f.fake.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], (RecordedRun{"xcode-select", {"-p"}, fs::canonical(fs::current_path()), std::nullopt}));
    EXPECT_EQ(runs[1], (RecordedRun{"xcodebuild", {"-project", f.project.string(), "-list", "-json"}, folder, std::nullopt}));
    EXPECT_EQ(runs[2], (RecordedRun{"xcodebuild", {"-project", f.project.string(), "-scheme", "MyApp", "-showBuildSettings"},
                                    folder, std::nullopt}));
    EXPECT_EQ(runs[3], (RecordedRun{"xcodebuild", buildArguments(f.project, derived, true), folder, std::nullopt}));
}

TEST(ProjectBuilderTest, DestinationComesFromTheFirstBlockOfBuildSettings)
{
    struct Case {
        const char* settings;
        std::optional<std::string> destination;
    };
    const Case cases[] = {
        {"echo '    SUPPORTED_PLATFORMS = macosx'; echo '    SDKROOT = macosx'", "platform=macOS"},
        {"echo '\tSUPPORTED_PLATFORMS = iphonesimulator iphoneos'", "generic/platform=iOS"},
        {"echo 'SUPPORTED_PLATFORMS = macosx'; echo 'SDKROOT = iPhoneOS17.2'", "generic/platform=iOS"},
        {"echo 'SDKROOT_PATH = macosx'", std::nullopt},
        {"echo 'SDKROOT = appletvos'", std::nullopt},
        {"echo 'SDKROOT = macosx'; echo 'SDKROOT = iphoneos'", "platform=macOS"},
        {"echo 'SDKROOT = iphoneos'; exit 65", std::nullopt},
        {"", std::nullopt},
        // The first target's block alone decides, even where it lacks the setting.
        {"echo 'Build settings for action build and target Tool:'; echo '    SDKROOT = appletvos'\n"
         "echo 'Build settings for action build and target MyApp:'; echo '    SDKROOT = iphoneos'",
         std::nullopt},
        {"echo 'Build settings for action build and target Tool:'; echo '    PRODUCT_NAME = Tool'\n"
         "echo 'Build settings for action build and target MyApp:'; echo '    SUPPORTED_PLATFORMS = macosx'",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Fixture f;
        f.fake.settings(c.settings);
        const BuildResult result = f.builder().build(f.project, std::nullopt, "Release");
        const auto builds = f.fake.runsOf("xcodebuild");
        ASSERT_EQ(builds.size(), 3u);
        Strings expected = buildArguments(f.project, result.derivedDataURL, false);
        if (c.destination) expected.insert(expected.begin() + 6, {"-destination", *c.destination});
        EXPECT_EQ(builds[2].arguments, expected);
    }
}

TEST(ProjectBuilderTest, FailedBuildIsRetriedOnceWithTwoSettingsOff)
{
    Fixture f;
    f.fake.build("if [ \"$attempt\" = 1 ]; then echo 'first run output'; echo 'first error' >&2; exit 65; fi\n"
                 "mkdir -p \"$derived/Build/Products/Release-iphoneos/MyApp.app\"\n"
                 "echo 'second run output'");
    Recorder recorder;
    const BuildResult result = f.builder().build(f.project, std::nullopt, "Release", recorder.onProgress(), recorder.onLog());

    EXPECT_EQ(result.logs, "second run output\n");
    // stdout and stderr pieces of the first run may arrive in either order.
    const auto retry = recorder.log.find(retryLine);
    ASSERT_NE(retry, std::string::npos) << recorder.log;
    const std::string before = recorder.log.substr(0, retry);
    EXPECT_TRUE(before == "first run output\nfirst error\n" || before == "first error\nfirst run output\n") << before;
    EXPECT_EQ(recorder.log.substr(retry + retryLine.size()), "second run output\n" + chosenNote);

    const auto builds = f.fake.runsOf("xcodebuild");
    ASSERT_EQ(builds.size(), 4u);
    Strings retried = buildArguments(f.project, result.derivedDataURL, true);
    EXPECT_EQ(builds[2].arguments, retried);
    retried.insert(retried.end(), {"SWIFT_ENABLE_EXPLICIT_MODULES=NO", "COMPILER_INDEX_STORE_ENABLE=NO"});
    EXPECT_EQ(builds[3].arguments, retried);
    EXPECT_EQ(recorder.progress.back(), (ScanProgress{"Build complete", 1.0}));
}

TEST(ProjectBuilderTest, BuildThatFailsTwiceReportsTheSecondRunAndLeavesNoFolder)
{
    Fixture f;
    f.fake.build("if [ \"$attempt\" = 1 ]; then echo '/src/Old.swift:1:1: error: first run'; exit 65; fi\n"
                 "echo 'CompileSwift normal arm64'\n"
                 "echo '/src/App.swift:3:5: error: cannot find type Foo in scope' >&2\n"
                 "exit 65");
    Recorder recorder;
    const auto failure = failureOf([&] { f.builder().build(f.project, std::nullopt, "Release", recorder.onProgress(), recorder.onLog()); });
    EXPECT_EQ(failure, buildFailed("/src/App.swift:3:5: error: cannot find type Foo in scope" + matchingNote));
    EXPECT_EQ(recorder.progress.back(), (ScanProgress{"Building target with xcodebuild", 0.28}));
    EXPECT_NE(recorder.log.find("first run"), std::string::npos) << "the build log keeps both runs";
    EXPECT_TRUE(fs::is_empty(f.tmp.path())) << "the derived-data folder is removed";
}

TEST(ProjectBuilderTest, FailureSummaryKeepsMatchingLinesOrTheLastOnes)
{
    const auto numbered = [](int count, const std::string& text) {
        std::vector<std::string> lines;
        for (int i = 1; i <= count; ++i) lines.push_back(text + std::to_string(i));
        return lines;
    };
    const auto join = [](const std::vector<std::string>& lines) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        return text;
    };
    const auto plain200 = numbered(200, "step ");
    const auto errors40 = numbered(40, "a.c:1: error: number ");
    std::vector<std::string> mixed{"noise", "ERROR: upper case at the start", "x", "** BUILD FAILED **", "",
                                   "The following build commands failed:", "error:no space", "an error:not spaced"};

    struct Case {
        const char* name;
        std::string log;
        std::string summary;
    };
    const Case cases[] = {
        {"one compiler diagnostic", "Compiling\nmain.swift:1:1: error: boom\nDone\n", "main.swift:1:1: error: boom" + matchingNote},
        {"200 lines without a match", join(plain200),
         join(std::vector<std::string>(plain200.end() - 80, plain200.end())) + lastLinesNote},
        {"10 lines without a match", join(numbered(10, "line ")), join(numbered(10, "line ")) + lastLinesNote},
        {"40 matching lines", join(errors40), join(std::vector<std::string>(errors40.begin(), errors40.begin() + 30)) + matchingNote},
        {"each marker in any letter case", join(mixed),
         "ERROR: upper case at the start\n** BUILD FAILED **\nThe following build commands failed:\nerror:no space" + matchingNote},
        {"empty output", "", lastLinesNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjectBuilder::summarizedBuildFailure(c.log), c.summary);
    }
}

TEST(ProjectBuilderTest, OnlyTestBundlesMeanNoAppAndNoFolderLeft)
{
    Fixture f;
    f.fake.build("mkdir -p \"$derived/Build/Products/Release-iphoneos/MyAppTests.app\" "
                 "\"$derived/Build/Products/Release-iphoneos/MyAppUITests.app\"");
    Recorder recorder;
    const fs::path tmp = f.tmp.path();
    const auto failure = failureOf([&] { f.builder().build(f.project, std::nullopt, "Release", recorder.onProgress()); });
    const auto* notFound = std::get_if<KorvaneError::AppNotFound>(&failure);
    ASSERT_NE(notFound, nullptr);
    EXPECT_TRUE(notFound->explanation.starts_with("Looked under " + (tmp / "Korvane_DerivedData_").string()))
        << notFound->explanation;
    EXPECT_EQ(recorder.progress.back(), (ScanProgress{"Locating built app bundle", 0.76}));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Which bundle is scanned depends on names alone, never on the order in
// which the file system lists a folder, and only real folders below the
// derived-data folder count.
TEST(ProjectBuilderTest, TheBuiltBundleIsChosenByNameAmongRealFolders)
{
    TemporaryDirectory outside;
    fs::create_directories(outside / "Host.app");
    const std::string products = "$derived/Build/Products/Release-iphoneos/";
    struct Case {
        const char* name;
        std::string settings; // extra lines of the first target's settings
        std::string build;
        bool found;
        std::string expected; // the chosen path, or the start of the appNotFound text
        std::string note;
    };
    const std::string link = "ln -s " + test::shellQuoted((outside / "Host.app").string()) + " ";
    const Case cases[] = {
        {"named like the scheme's product, among others", "",
         "mkdir -p " + products + "Alpha.app " + products + "MyApp.app/PlugIns/Widget.app " + products + "Zeta.app",
         true, "Build/Products/Release-iphoneos/MyApp.app",
         ", named like the scheme's product, of 4 built bundles"},
        {"named like WRAPPER_NAME of the first target", "echo '    WRAPPER_NAME = Zeta.app'",
         "mkdir -p " + products + "Alpha.app " + products + "MyApp.app " + products + "Zeta.app",
         true, "Build/Products/Release-iphoneos/Zeta.app", ", named like the scheme's product, of 3 built bundles"},
        {"else the first by name", "echo '    PRODUCT_NAME = Shop'",
         "mkdir -p " + products + "Zeta.app " + products + "Beta.app " + products + "Alpha.app/PlugIns/Widget.app",
         true, "Build/Products/Release-iphoneos/Alpha.app",
         ", the first by name of 4 built bundles (none is named Shop.app)"},
        {"a link named like a bundle is no candidate", "",
         "mkdir -p " + products + "\n" + link + products + "AAA.app\nmkdir -p " + products + "Real.app",
         true, "Build/Products/Release-iphoneos/Real.app", ""},
        {"a link alone is no bundle", "", "mkdir -p " + products + "\n" + link + products + "MyApp.app",
         false, "Looked under ", ""},
        {"a file named like a bundle is no bundle", "", "mkdir -p " + products + "\ntouch " + products + "MyApp.app",
         false, "Looked under ", ""},
        {"a line break in a name is refused", "", "mkdir -p \"" + products + "MyApp\nOther.app\" " + products + "Z.app",
         false, "Refused the built bundle Build/Products/Release-iphoneos/MyApp\\nOther.app under ",
         ""},
        {"deeper than six levels", "", "mkdir -p \"$derived/1/2/3/4/5/6/Deep.app\"", false, "Looked under ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.fake.settings("echo 'Build settings for action build and target MyApp:'\n"
                        "echo '    SDKROOT = iphoneos'\n" + (c.settings.empty() ? std::string(":") : c.settings) + "\n"
                        "echo 'Build settings for action build and target Other:'\n"
                        "echo '    WRAPPER_NAME = Alpha.app'");
        f.fake.build(c.build);
        Recorder recorder;
        if (c.found) {
            const BuildResult result = f.builder().build(f.project, std::nullopt, "Release", {}, recorder.onLog());
            const std::string& chosen = c.expected;
            EXPECT_EQ(result.appURL, result.derivedDataURL / chosen);
            EXPECT_EQ(recorder.log, "\n[Korvane] Scanning the built bundle " + chosen + c.note + "\n");
        } else {
            const auto failure = failureOf([&] { f.builder().build(f.project, std::nullopt, "Release"); });
            const auto* notFound = std::get_if<KorvaneError::AppNotFound>(&failure);
            ASSERT_NE(notFound, nullptr);
            EXPECT_TRUE(notFound->explanation.starts_with(c.expected)) << notFound->explanation;
            EXPECT_TRUE(fs::is_empty(f.tmp.path()));
        }
        EXPECT_TRUE(fs::exists(outside / "Host.app"));
    }
}

TEST(ProjectBuilderTest, TestsInTheTemporaryFolderNameDoesNotHideTheApp)
{
    Fixture f;
    const fs::path tmp = f.tmp.path() / "UnitTests tmp";
    fs::create_directories(tmp);
    f.environment.set("TMPDIR", tmp.string());
    const BuildResult result = f.builder().build(f.project, std::nullopt, "Release");
    EXPECT_EQ(result.appURL, tmp / result.derivedDataURL.filename() / test::fakeBuiltAppPath);
}

TEST(ProjectBuilderTest, SandboxedRuntimeMakesNoFolderAndStartsNoTool)
{
    for (const auto& [variable, value] : std::vector<std::pair<std::string, std::string>>{
             {"APP_SANDBOX_CONTAINER_ID", ""}, {"HOME", "/Users/x/Library/Containers/y/Data"}}) {
        SCOPED_TRACE(variable);
        Fixture f;
        f.environment.set(variable, value);
        // A case of its own, worded in the interface language where it is shown.
        const KorvaneError::Case sandboxed = KorvaneError::SandboxRestricted{};
        EXPECT_EQ(failureOf([&] { f.builder().build(f.project, std::nullopt, "Release"); }), sandboxed);
        EXPECT_EQ(failureOf([&] { f.builder().availableSchemes(f.project); }), sandboxed);
        EXPECT_TRUE(f.fake.runs().empty());
        EXPECT_TRUE(fs::is_empty(f.tmp.path()));
    }
}

TEST(ProjectBuilderTest, SchemeListingsInTheirForms)
{
    struct Case {
        const char* name;
        std::string listing;
        std::variant<Strings, std::string> expected; // schemes, or the failure message
    };
    const Case cases[] = {
        {"JSON after a warning line",
         "echo 'warning: the selected platform is deprecated'\n"
         R"(echo '{"project":{"configurations":["Debug"],"schemes":["MyApp","MyAppTests"]}}')",
         Strings{"MyApp", "MyAppTests"}},
        {"workspace listing", R"(echo '{"workspace":{"name":"W","schemes":["Core","MyApp"]}}')", Strings{"Core", "MyApp"}},
        {"project preferred over workspace", R"(echo '{"workspace":{"schemes":["W"]},"project":{"schemes":["P"]}}')",
         Strings{"P"}},
        {"empty JSON list falls back to the plain reading", R"(echo '{"project":{"schemes":[]}}')",
         std::string("No shared schemes found in project/workspace.")},
        {"plain listing", "printf 'Information about project \"MyApp\":\\n    Targets:\\n        MyApp\\n\\n    Schemes:\\n"
                          "        MyApp\\n\\t\\tMy App Beta  \\n\\n'",
         Strings{"MyApp", "My App Beta"}},
        {"plain listing with an empty Schemes section", "printf '    Schemes:\\n   \\n'",
         std::string("Could not infer scheme for build.")},
        {"JSON of the wrong shape", R"(echo '{"project":{"schemes":"MyApp"}}')",
         std::string("No shared schemes found in project/workspace.")},
        {"failing listing", "echo 'xcodebuild: error: project is damaged'; echo 'details' >&2; exit 74",
         std::string("xcodebuild: error: project is damaged\n\ndetails\n")},
        // Standard output holds the listing; standard error cannot spoil it.
        {"JSON on standard output, a brace on standard error",
         R"(echo '{"project":{"schemes":["MyApp"]}}'; echo 'warning: unexpected } in user data' >&2)", Strings{"MyApp"}},
        {"plain listing on standard output, JSON-like text on standard error",
         R"(printf '    Schemes:\n        MyApp\n'; echo '{"project":{"schemes":["Other"]}}' >&2)", Strings{"MyApp"}},
        {"a listing only on standard error is still read",
         R"(echo 'note: nothing here'; echo '{"workspace":{"schemes":["W"]}}' >&2)", Strings{"W"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.fake.listing(c.listing);
        if (const auto* schemes = std::get_if<Strings>(&c.expected)) {
            EXPECT_EQ(f.builder().availableSchemes(f.project), *schemes);
        } else {
            EXPECT_EQ(failureOf([&] { f.builder().availableSchemes(f.project); }), buildFailed(std::get<std::string>(c.expected)));
        }
    }
}

TEST(ProjectBuilderTest, JsonListingIsFoundBetweenOtherText)
{
    struct Case {
        std::string text;
        std::optional<Strings> schemes;
    };
    const Case cases[] = {
        {R"(note: {"project":{"schemes":["A"]}} trailing)", Strings{"A"}},
        {R"({"project":{"schemes":[]}})", Strings{}},
        {R"({"project":{"name":"x"},"workspace":{"schemes":["W"]}})", Strings{"W"}},
        {R"({"project":null,"workspace":{"schemes":["W"]}})", Strings{"W"}},
        {R"({"project":{}})", std::nullopt},
        {"no braces at all", std::nullopt},
        {"} reversed {", std::nullopt},
        {R"({"project":{"schemes":["A"]}} and a stray })", std::nullopt},
        {R"({"project":{"schemes":[1]}})", std::nullopt},
        {R"({"project":[]})", std::nullopt},
        {"{\"project\":{\"schemes\":[\"\xff\"]}}", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectBuilder::parseSchemesFromJSONOutput(c.text), c.schemes) << c.text;
    }
}

TEST(ProjectBuilderTest, SchemeInference)
{
    struct Case {
        const char* input;
        Strings schemes;
        std::optional<std::string> preferred;
        std::variant<std::string, KorvaneError::Case> expected;
    };
    const Case cases[] = {
        {"/p/MyApp.xcodeproj", {"Foo", "FooTests", "Pods-Foo"}, std::nullopt, "Foo"},
        {"/p/MyApp.xcworkspace", {"MyAppKit", "MyApp-Beta"}, std::nullopt, "MyAppKit"},
        {"/p/MyApp.xcodeproj", {"Other", "MYAPP"}, std::nullopt, "MYAPP"},
        {"/p/MyApp.xcodeproj", {"Core", "Demo App"}, std::nullopt, "Demo App"},
        {"/p/MyApp.xcodeproj", {"UnitTests", "Pods"}, std::nullopt, "UnitTests"},
        {"/p/Ứng Dụng.xcodeproj", {"Tools", "ỨNG DỤNG"}, std::nullopt, "ỨNG DỤNG"},
        // Full case folding: ß and SS are one letter pair.
        {"/p/Straße.xcodeproj", {"Tools", "STRASSE"}, std::nullopt, "STRASSE"},
        {"/p/Straße.xcodeproj", {"Tools", "strasse"}, "STRASSE", "strasse"},
        // Test words count as whole words only.
        {"/p/Shop.xcodeproj", {"ShopKitTests", "Community"}, std::nullopt, "Community"},
        {"/p/News.xcodeproj", {"Pods-Latest", "LatestUITests", "Latest"}, std::nullopt, "Latest"},
        {"/p/MyApp.xcodeproj", {"MyApp", "Other"}, "myapp", "MyApp"},
        {"/p/MyApp.xcodeproj", {"MyApp"}, "Other",
         KorvaneError::BuildFailed{"Selected scheme 'Other' was not found in this project/workspace.\nAvailable schemes: MyApp"}},
        {"/p/MyApp.xcodeproj", {"A", "B"}, "", KorvaneError::BuildFailed{"Selected scheme '' was not found in this project/workspace.\nAvailable schemes: A, B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + (" " + ::testing::PrintToString(c.schemes)));
        if (const auto* scheme = std::get_if<std::string>(&c.expected)) {
            EXPECT_EQ(ProjectBuilder::inferScheme(c.input, c.schemes, c.preferred), *scheme);
        } else {
            EXPECT_EQ(failureOf([&] { ProjectBuilder::inferScheme(c.input, c.schemes, c.preferred); }),
                      std::get<KorvaneError::Case>(c.expected));
        }
    }
    EXPECT_EQ(ProjectBuilder::schemeMatchScore("MyApp", "myapp"), 100 + 20 + 10 + 3);
    EXPECT_EQ(ProjectBuilder::schemeMatchScore("Kit", "mykit"), 10);
}

TEST(ProjectBuilderTest, TestAndDependencySchemesByWholeWords)
{
    struct Case {
        const char* scheme;
        bool excluded;
    };
    const Case cases[] = {
        {"AppTests", true},     {"App-UITests", true}, {"Pods-App", true},   {"UnitTests", true},
        {"MyAppUITest", true},  {"app_tests", true},   {"Test2", true},      {"uitests", true},
        {"Foo Unit", true},     {"App.Test", true},    {"Community", false}, {"Latest", false},
        {"Contest", false},     {"Unity", false},      {"Podsy", false},     {"TESTFLIGHT", false},
        {"", false},            {"ỨngDụngTests", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectBuilder::isTestOrDependencyScheme(c.scheme), c.excluded) << c.scheme;
    }
    EXPECT_EQ(ProjectBuilder::schemeWords("App-UITests2 beta_x.Y"),
              (Strings{"app", "ui", "tests", "2", "beta", "x", "y"}));
}

TEST(ProjectBuilderTest, BuildSettingValue)
{
    const std::string settings = "Build settings for action build and target A:\n"
                                 "    SDKROOT_PATH = /x\n"
                                 "\tSDKROOT = iphoneos17.0  \n"
                                 "    PRODUCT_NAME = A = B\n"
                                 "    SDKROOT = macosx\n";
    EXPECT_EQ(ProjectBuilder::buildSettingValue("SDKROOT", settings), "iphoneos17.0");
    EXPECT_EQ(ProjectBuilder::buildSettingValue("PRODUCT_NAME", settings), "A = B");
    EXPECT_EQ(ProjectBuilder::buildSettingValue("SDK", settings), "");
    EXPECT_EQ(ProjectBuilder::buildSettingValue("MISSING", settings), "");

    // Only the first target's block counts.
    const std::string twoTargets = "Build settings for action build and target Demo:\n"
                                   "    DEVELOPMENT_TEAM =\n"
                                   "Build settings for action build and target Alpha:\n"
                                   "    DEVELOPMENT_TEAM = ABCDE12345\n"
                                   "    WRAPPER_NAME = Alpha.app\n";
    EXPECT_EQ(ProjectBuilder::buildSettingValue("DEVELOPMENT_TEAM", twoTargets), "");
    EXPECT_EQ(ProjectBuilder::buildSettingValue("WRAPPER_NAME", twoTargets), "");
    EXPECT_EQ(ProjectBuilder::productBundleName(twoTargets, "Demo"), "Demo.app");
}

TEST(ProjectBuilderTest, CommandLineToolsNeedAFullDeveloperDirectory)
{
    TemporaryDirectory full;
    Fixture f;
    f.fake.xcodeSelect("echo /Library/Developer/CommandLineTools");

    const BuildResult result = f.builder(full.path()).build(f.project, std::nullopt, "Release");
    EXPECT_TRUE(fs::exists(result.appURL));
    const auto builds = f.fake.runsOf("xcodebuild");
    ASSERT_EQ(builds.size(), 3u);
    for (const RecordedRun& run : builds) EXPECT_EQ(run.developerDir, full.path().string());
    EXPECT_EQ(f.fake.runsOf("xcode-select").at(0).developerDir, std::nullopt);
    // Handed on, so that later runs for this project get it too.
    EXPECT_EQ(result.environment, (ProjectBuilder::Environment{{"DEVELOPER_DIR", full.path().string()}}));

    f.fake.forgetRuns();
    const auto failure = failureOf([&] { f.builder(full / "missing").build(f.project, std::nullopt, "Release"); });
    EXPECT_EQ(failure, buildFailed("xcodebuild requires full Xcode, but the active developer directory is Command Line Tools.\n"
                                   "Install Xcode and run:\n"
                                   "sudo xcode-select -s /Applications/Xcode.app/Contents/Developer"));
    EXPECT_TRUE(f.fake.runsOf("xcodebuild").empty());
    fs::remove_all(result.derivedDataURL);
    EXPECT_TRUE(fs::is_empty(f.tmp.path()));
}

TEST(ProjectBuilderTest, DeveloperDirectoryFailures)
{
    struct Case {
        const char* answer;
        std::string message;
    };
    const Case cases[] = {
        {"echo 'xcode-select: error: unable to get active developer directory' >&2; exit 2",
         "Could not resolve active Xcode developer directory.\nxcode-select: error: unable to get active developer directory\n"},
        {"printf '  \\n\\t\\n'", "xcode-select returned an empty developer directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Fixture f;
        f.fake.xcodeSelect(c.answer);
        EXPECT_EQ(failureOf([&] { f.builder().availableSchemes(f.project); }), buildFailed(c.message));
        EXPECT_EQ(failureOf([&] { f.builder().build(f.project, std::nullopt, "Release"); }), buildFailed(c.message));
        EXPECT_TRUE(fs::is_empty(f.tmp.path()));
    }
    // Trimmed of white space and line ends.
    Fixture f;
    f.fake.xcodeSelect("printf ' /Library/Developer/CommandLineTools \\r\\n'");
    EXPECT_EQ(f.builder().selectedDeveloperDirectory(), "/Library/Developer/CommandLineTools");
}

TEST(ProjectBuilderTest, MissingToolIsAStartFailureNamingItsPath)
{
    Fixture f;
    DeveloperTools tools = f.fake.tools();
    tools.xcodeSelect = f.inputs / "libexec/korvane/xcode-select";
    const ProjectBuilder builder(std::make_shared<ProcessRunner>(), tools);
    try {
        builder.build(f.project, std::nullopt, "Release");
        ADD_FAILURE() << "built without xcode-select";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find(tools.xcodeSelect.string()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_empty(f.tmp.path()));
}

TEST(ProjectBuilderTest, RelativeAndOddInputPathsReachTheToolAbsolute)
{
    Fixture f;
    const fs::path folder = f.inputs / "sub dir";
    fs::create_directories(folder / "-My App.XCWORKSPACE");
    test::ScopedCurrentPath cwd(f.inputs.path());
    f.fake.listing(R"(echo '{"workspace":{"schemes":["MyApp"]}}')");

    const BuildResult result = f.builder().build("sub dir/-My App.XCWORKSPACE/", "MYAPP", "Release");
    const auto builds = f.fake.runsOf("xcodebuild");
    ASSERT_EQ(builds.size(), 3u);
    for (const RecordedRun& run : builds) {
        EXPECT_EQ(run.arguments.at(0), "-workspace");
        EXPECT_EQ(fs::path(run.arguments.at(1)), folder / "-My App.XCWORKSPACE/");
        EXPECT_EQ(run.workingFolder, fs::canonical(folder));
    }
    EXPECT_TRUE(result.derivedDataURL.is_absolute());
    EXPECT_EQ(failureOf([&] { ProjectBuilder::projectSpecifier("/p/App.app"); }),
              KorvaneError::Case{KorvaneError::UnsupportedInput{"/p/App.app"}});
}

} // namespace
} // namespace korvane
