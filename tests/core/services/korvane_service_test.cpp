/*
 * Exercises the scanning service end to end. The tests cover how an input's type is picked from
 * its extension, how `.app` bundles are scanned where they lie, how `.ipa` archives are unpacked
 * into a temporary folder, and how projects are built through a fake build tool. Each scan is
 * observed through the helpers: `RecordingRule` keeps every context a rule receives, `FailingRule`
 * throws from inside the rule stage, and `Recorder` collects the progress and build-log callbacks.
 * `scanFailure` and `korvaneCase` turn an expected throw into a comparable error case. Nearly
 * every test ends by checking that the scoped temporary folder is empty again, whether the scan
 * succeeded or failed.
 */
#include "core/services/KorvaneService.h"

#include "core/models/KorvaneError.h"
#include "core/rules/AppStoreDistributionRule.h"
#include "core/process/CachingProcessRunner.h"
#include "core/process/ProcessRunner.h"
#include "ServiceFixtures.h"
#include "support/FakeXcode.h"
#include "support/MachOBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedTemporaryFolder;
using test::TemporaryDirectory;
using test::BundleBuilder;
using test::IpaBuilder;
using test::ZipEntry;

// Expected progress stages; tests compare whole sequences with equality, so each label and
// fraction must match what the service reports exactly. An `.app` input never reports
// `extracting`, and a project inserts `buildStages` between `preparing` and `reading`.
const ScanProgress preparing{"Preparing scan", 0.05};
const ScanProgress extracting{"Extracting .ipa", 0.2};
const ScanProgress reading{"Reading bundle metadata", 0.84};
const ScanProgress running{"Running scanning rules", 0.9};
const ScanProgress computing{"Computing risk score", 0.97};
const ScanProgress complete{"Scan complete", 1.0};

// Keeps the context the engine handed it.
class RecordingRule final : public ScanRule {
public:
    std::string id() const override { return "recording"; }
    std::string name() const override { return "Recording"; }
    // Appends a copy of the context under the lock and reports no issues, so a scan with only this
    // rule has a risk score of 0.
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override
    {
        std::lock_guard lock(state_->mutex);
        state_->contexts.push_back(context);
        return {};
    }

    struct State {
        std::mutex mutex;
        std::vector<ScanContext> contexts;
    };
    // Held through a `shared_ptr` because tests copy the rule into
    // `make_shared<RecordingRule>(recording)`; the copy and the local share one `State`, so
    // contexts recorded by the engine's copy are visible through `recording.state_`. `std::mutex`
    // cannot be copied, so holding it directly would make the rule uncopyable.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FailingRule final : public ScanRule {
public:
    std::string id() const override { return "failing"; }
    std::string name() const override { return "Failing"; }
    std::vector<ScanIssue> evaluate(const ScanContext&) const override
    {
        // A plain `std::runtime_error`, not a `KorvaneError`, so tests can check that the service
        // lets a rule's own exception pass through unwrapped.
        throw std::runtime_error("rule failed on purpose");
    }
};

std::string executableBytes()
{
    // An arm64 iOS executable whose strings include `CCCrypt`; the default rules report a missing
    // encryption declaration for it.
    return test::MachOBuilder{}.arm64().executable().ios().cstring("CCCrypt").build();
}

BundleBuilder iosBundle(const std::string& name, const std::string& folderName = "")
{
    // The folder name defaults to `name + ".app"`; passing `folderName` lets tests build a bundle
    // such as `App.APP` whose folder casing differs from the executable name.
    return std::move(BundleBuilder{folderName.empty() ? name + ".app" : folderName}
                         .ios()
                         .infoPlist(test::iosInfoPlist(name))
                         .executable(name, executableBytes())
                         .privacyManifest(PlistDictionary{}));
}

IpaBuilder iosIpa(const std::string& name = "MyApp")
{
    // One iOS bundle inside an archive; after extraction it is found at `Payload/<name>.app`.
    IpaBuilder ipa;
    ipa.bundle(iosBundle(name));
    return ipa;
}

// The callbacks capture `this`, so a `Recorder` must outlive every scan it is handed to and must
// not be moved while those callbacks are in use.
struct Recorder {
    std::vector<ScanProgress> progress;
    std::vector<std::string> buildLog;

    KorvaneService::ProgressCallback onProgress()
    {
        return [this](const ScanProgress& p) { progress.push_back(p); };
    }
    KorvaneService::BuildLogCallback onBuildLog()
    {
        // Copies each piece into an owned string, since the `string_view` is only guaranteed valid
        // during the call.
        return [this](std::string_view text) { buildLog.emplace_back(text); };
    }
};

KorvaneService serviceWith(std::vector<std::shared_ptr<const ScanRule>> rules,
                           std::shared_ptr<ProcessRunning> runner = std::make_shared<ProcessRunner>())
{
    // Uses a real `ProcessRunner` unless the test passes a runner such as `UnstartableRunner` to
    // count or refuse process starts.
    return KorvaneService(std::move(runner), RuleEngine(std::move(rules)), RiskScorer{});
}

KorvaneService defaultService()
{
    return KorvaneService(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
}

// Runs the scan expecting a failure; returns the exception for inspection.
std::exception_ptr scanFailure(const KorvaneService& service, const fs::path& input, Recorder& recorder)
{
    // Scans with no scheme; any exception type is caught and returned as is.
    try {
        service.scan(input, std::nullopt, recorder.onProgress(), recorder.onBuildLog());
    } catch (...) {
        return std::current_exception();
    }
    // Reached only when the scan returned normally; the null result then flows into `korvaneCase`
    // without a rethrow.
    ADD_FAILURE() << "scan of " << input << " did not fail";
    return nullptr;
}

KorvaneError::Case korvaneCase(const std::exception_ptr& failure)
{
    try {
        // A null pointer is skipped, so a scan that did not fail yields a default `Case` and the
        // caller's comparison fails instead of crashing.
        if (failure) std::rethrow_exception(failure);
    } catch (const KorvaneError& error) {
        return error.value();
    } catch (const std::exception& other) {
        // A non-Korvane exception is reported here; an exception not derived from `std::exception`
        // is not caught and escapes to the test.
        ADD_FAILURE() << "not a KorvaneError: " << other.what();
    }
    return {};
}

TEST(KorvaneServiceTest, InputTypeComesFromTheExtensionInAnyLetterCase)
{
    struct Case {
        const char* path;
        std::optional<ScanInputType> type;
    };
    // Case-insensitive extensions, a trailing slash and a name that is only `.ipa` are all
    // accepted; only the last extension counts, so `App.app.zip` is refused, as are a bare
    // trailing dot, no extension and the empty path.
    const Case cases[] = {
        {"/a/App.app", ScanInputType::app},
        {"/a/App.APP", ScanInputType::app},
        {"/a/App.App/", ScanInputType::app},
        {"/a/B.IpA", ScanInputType::ipa},
        {"/a/C.xcodeproj", ScanInputType::xcodeproj},
        {"/a/D.XCWorkspace", ScanInputType::xcworkspace},
        {"/a/with.dots.ipa", ScanInputType::ipa},
        {"/a/.ipa", ScanInputType::ipa},
        {"/a/notes.txt", std::nullopt},
        {"/a/App.app.zip", std::nullopt},
        {"/a/App.", std::nullopt},
        {"/a/README", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.type) {
            EXPECT_EQ(KorvaneService::detectInputType(c.path), *c.type) << c.path;
            continue;
        }
        // Each refused path must raise `unsupportedInput` naming that same path.
        try {
            KorvaneService::detectInputType(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const KorvaneError& error) {
            EXPECT_EQ(error, KorvaneError::unsupportedInput(c.path));
        }
    }
    // The raw names of the four input types.
    EXPECT_EQ(rawValue(ScanInputType::xcodeproj), "xcodeproj");
    EXPECT_EQ(rawValue(ScanInputType::xcworkspace), "xcworkspace");
    EXPECT_EQ(rawValue(ScanInputType::app), "app");
    EXPECT_EQ(rawValue(ScanInputType::ipa), "ipa");
}

TEST(KorvaneServiceTest, AppIsScannedWhereItLies)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    const fs::path app = iosBundle("Demo").write(inputs.path());
    RecordingRule recording;
    // Taken before the rule is copied into the service, so the test can still read what the
    // engine's copy recorded.
    const auto state = recording.state_;
    auto runner = std::make_shared<ProcessRunner>();
    const KorvaneService service = serviceWith({std::make_shared<RecordingRule>(recording)}, runner);
    Recorder recorder;

    // The scheme argument is given but has no effect on a bundle: nothing is built and the build
    // log stays empty.
    const ScanReport report = service.scan(app, "Ignored", recorder.onProgress(), recorder.onBuildLog());

    EXPECT_EQ(recorder.progress, (std::vector<ScanProgress>{preparing, reading, running, computing, complete}));
    EXPECT_TRUE(recorder.buildLog.empty());
    EXPECT_EQ(report.inputPath, app.string());
    EXPECT_EQ(report.appPath, report.inputPath);
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(report.riskScore, 0);

    // Exactly one evaluation: the engine called the rule once for the single bundle.
    ASSERT_EQ(state->contexts.size(), 1u);
    const ScanContext& context = state->contexts[0];
    EXPECT_EQ(context.inputURL, app);
    EXPECT_EQ(context.appURL, app);
    EXPECT_EQ(context.derivedDataURL, std::nullopt);
    EXPECT_EQ(context.infoPlist, test::iosInfoPlist("Demo"));
    EXPECT_EQ(context.executableURL, app / "Demo");
    EXPECT_EQ(context.privacyManifestURL, app / "PrivacyInfo.xcprivacy");
    // Rules reach the service's runner through the scan's caching layer.
    EXPECT_NE(std::dynamic_pointer_cast<CachingProcessRunner>(context.processRunner), nullptr);
    // Compared by address: rules see the service's own tool set, not a copy.
    EXPECT_EQ(&context.developerTools(), &service.tools());
    // Scanning a bundle in place creates nothing in the temporary folder.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(KorvaneServiceTest, UpperCaseAppExtensionIsScannedAsABundle)
{
    TemporaryDirectory inputs;
    const fs::path app = iosBundle("App", "App.APP").write(inputs.path());
    Recorder recorder;
    const ScanReport report = serviceWith({}).scan(app, std::nullopt, recorder.onProgress(), recorder.onBuildLog());
    EXPECT_EQ(report.appPath, app.string());
    // Five stages, the same as the `.app` sequence above, so the uppercase folder was treated as a
    // bundle and not unpacked.
    EXPECT_EQ(recorder.progress.size(), 5u);
}

TEST(KorvaneServiceTest, DefaultRulesRunEndToEndOnAnIpa)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    iosIpa("MyApp").write(inputs / "MyApp.ipa");
    Recorder recorder;

    const ScanReport report = defaultService().scan(inputs / "MyApp.ipa", std::nullopt, recorder.onProgress(),
                                                    recorder.onBuildLog());

    EXPECT_EQ(recorder.progress,
              (std::vector<ScanProgress>{preparing, extracting, reading, running, computing, complete}));
    EXPECT_TRUE(recorder.buildLog.empty());
    EXPECT_EQ(report.inputPath, (inputs / "MyApp.ipa").string());
    // The archive is unpacked under the temporary folder into a folder starting with
    // `Korvane_IPA_`, and that folder is gone once the scan returns.
    EXPECT_TRUE(report.appPath.starts_with((tmp.path() / "Korvane_IPA_").string())) << report.appPath;
    EXPECT_TRUE(report.appPath.ends_with("/Payload/MyApp.app")) << report.appPath;
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // The executable holds CCCrypt and the plist declares nothing about it;
    // the manifest lacks its data types.
    std::vector<std::string> codes;
    for (const auto& issue : report.issues) codes.push_back(issue.issueCode.value_or(""));
    EXPECT_NE(std::find(codes.begin(), codes.end(), "encryption_missing_declaration"), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "privacy_manifest_missing_collected_data"), codes.end());
    EXPECT_EQ(report.summary.criticalCount + report.summary.warningCount + report.summary.infoCount,
              static_cast<std::int64_t>(report.issues.size()));
    // Worked example: 1 critical and 2 warnings give 22 + 20 = 42; 5 criticals give 110, which is
    // capped to 100.
    EXPECT_EQ(report.riskScore, std::min<std::int64_t>(100, 22 * report.summary.criticalCount
                                                                + 10 * report.summary.warningCount
                                                                + 3 * report.summary.infoCount));
}

TEST(KorvaneServiceTest, IpaScanWorksWhateverTheInputIsCalled)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    // Relative names below are resolved against `inputs` by the service, since the current
    // directory is moved there for the test.
    test::ScopedCurrentPath cwd(inputs.path());
    // Names that an external tool could mistake for options (leading dashes), that hold spaces, a
    // line break or non-ASCII letters, that climb through `..`, or that hold glob brackets.
    const fs::path names[] = {
        inputs / "My App (final).ipa",
        "-dash.ipa",
        "--help.ipa",
        inputs / "\xE1\xBB\xA8ng d\xE1\xBB\xA5ng.ipa", // Vietnamese letters
        inputs / "line\nbreak.ipa",
        inputs / "sub dir/../Nested.IPA",
        inputs / "bracket[1].ipa",
    };
    // A decoy that the pattern `bracket[1].ipa` would match if the name were expanded as a glob;
    // the scan must still report the `Named` bundle.
    iosIpa("Decoy").write(inputs / "bracket1.ipa");
    // `sub dir/../Nested.IPA` only resolves if `sub dir` exists.
    fs::create_directories(inputs / "sub dir");
    for (const fs::path& name : names) {
        SCOPED_TRACE(name);
        // For an absolute `name`, `inputs / name` is `name` itself; relative names land under
        // `inputs`, where the current directory points.
        iosIpa("Named").write(inputs / name);
        Recorder recorder;
        const ScanReport report = serviceWith({}).scan(name, std::nullopt, recorder.onProgress(), recorder.onBuildLog());
        // The report keeps the input path exactly as given, with no normalizing.
        EXPECT_EQ(report.inputPath, name.string());
        EXPECT_TRUE(report.appPath.ends_with("/Payload/Named.app")) << report.appPath;
        EXPECT_EQ(recorder.progress.back(), complete);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

TEST(KorvaneServiceTest, BadIpaInputsFailClearlyAndLeaveNothingBehind)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    // The expected start of the failing command: the unzip tool's path followed by ` -q `.
    const std::string unzipPrefix = DeveloperTools::standard().unzip.string() + " -q ";

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<void(const std::exception_ptr&)> check;
        ScanProgress lastStage;
        bool onTheUnzipTool = false; // how the tool answers; in process the entries are skipped
    };
    const auto processFailed = [&](const std::exception_ptr& failure) {
        const auto value = korvaneCase(failure);
        // A tool failure must carry the command line and the tool's output.
        const auto* failed = std::get_if<KorvaneError::ProcessFailed>(&value);
        ASSERT_NE(failed, nullptr);
        EXPECT_TRUE(failed->command.starts_with(unzipPrefix)) << failed->command;
        EXPECT_FALSE(failed->output.empty());
    };
    // Builds a checker that expects `InvalidArchive` with exactly this reason.
    const auto invalidArchive = [](const std::string& reason) {
        return [reason](const std::exception_ptr& failure) {
            const auto value = korvaneCase(failure);
            const auto* refused = std::get_if<KorvaneError::InvalidArchive>(&value);
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->reason, reason);
        };
    };
    // Each case gives how to make the input, what the error must be, and the last progress stage
    // reached; stopping at `extracting` means the archive was refused before any bundle was read.
    const Case cases[] = {
        {"folder named like an archive", [](const fs::path& p) { fs::create_directories(p); },
         invalidArchive("it is not a regular file"), extracting},
        {"empty file", [](const fs::path& p) { test::writeFile(p, ""); },
         invalidArchive("it is not a ZIP archive (too short)"), extracting},
        {"text file", [](const fs::path& p) { test::writeFile(p, "not a zip\n"); },
         invalidArchive("it is not a ZIP archive (too short)"), extracting},
        {"missing file", [](const fs::path&) {}, invalidArchive("no such file"), extracting},
        {"archive without Payload",
         [](const fs::path& p) { IpaBuilder{}.entry({"MyApp.app/Info.plist", "x"}).write(p); },
         invalidArchive("it holds no Payload folder"), extracting},
        {"Payload holding only MyApp.APP",
         [](const fs::path& p) { IpaBuilder{}.bundle(iosBundle("MyApp", "MyApp.APP")).write(p); },
         [](const std::exception_ptr& failure) {
             // An `.APP` folder inside `Payload` is not found, though the same casing is accepted
             // as a direct input.
             EXPECT_EQ(korvaneCase(failure),
                       KorvaneError::Case{KorvaneError::AppNotFound{"No .app found under IPA Payload"}});
         },
         extracting},
        {"bundle without Info.plist",
         [](const fs::path& p) {
             IpaBuilder{}.bundle(BundleBuilder{"MyApp.app"}.executable("MyApp", executableBytes())).write(p);
         },
         [&](const std::exception_ptr& failure) {
             const auto value = korvaneCase(failure);
             const auto* missing = std::get_if<KorvaneError::MissingInfoPlist>(&value);
             ASSERT_NE(missing, nullptr);
             // The error names the `Contents/Info.plist` location inside the extracted copy under
             // the temporary folder; the stage is `reading`, so extraction itself succeeded.
             EXPECT_TRUE(missing->url.string().ends_with("/Payload/MyApp.app/Contents/Info.plist"));
             EXPECT_TRUE(missing->url.string().starts_with(tmp.path().string()));
         },
         reading},
        // Only a regular file counts as the Info.plist.
        {"Info.plist that is a folder",
         [](const fs::path& p) { IpaBuilder{}.bundle(BundleBuilder{"MyApp.app"}.file("Info.plist/x", "y")).write(p); },
         [](const std::exception_ptr& failure) {
             const auto value = korvaneCase(failure);
             EXPECT_NE(std::get_if<KorvaneError::MissingInfoPlist>(&value), nullptr);
         },
         reading},
        {"Info.plist that is no property list",
         [](const fs::path& p) { IpaBuilder{}.bundle(BundleBuilder{"MyApp.app"}.infoPlistBytes("\x01\x02 junk")).write(p); },
         [](const std::exception_ptr& failure) {
             // A malformed plist surfaces as a `PlistError`, not as a `KorvaneError`.
             try {
                 std::rethrow_exception(failure);
             } catch (const PlistError&) {
             } catch (...) {
                 ADD_FAILURE() << "expected a property-list error";
             }
         },
         reading},
        {"entries aimed outside the folder",
         [](const fs::path& p) {
             // Entries that climb out with `..`, an absolute entry, and one that leaves through
             // `Payload`; only the external unzip tool is asked, and it must fail the scan.
             iosIpa().entry({"../evil.txt", "x"}).entry({"/abs/evil.txt", "x"}).entry({"Payload/../../evil", "x"}).write(p);
         },
         processFailed, extracting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scoped per case, so the unpacker choice is restored before the next case.
        test::ScopedEnvironment environment;
        if (c.onTheUnzipTool) environment.set("KORVANE_UNPACKER", "unzip");
        // Each case gets its own subfolder, so even the "missing file" case has an existing parent
        // folder.
        const fs::path input = inputs / (std::string(c.name) + "/x.ipa");
        fs::create_directories(input.parent_path());
        c.make(input);
        Recorder recorder;
        const std::exception_ptr failure = scanFailure(defaultService(), input, recorder);
        c.check(failure);
        EXPECT_EQ(recorder.progress.back(), c.lastStage);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
        // Checks both that the folder is empty and that nothing was left behind in the scoped
        // temporary area.
        EXPECT_TRUE(tmp.leftovers().empty());
    }
    // The absolute entry must not have been written at its own path.
    EXPECT_FALSE(fs::exists("/abs/evil.txt"));
}

TEST(KorvaneServiceTest, LinkLoopInsideTheBundleDoesNotTrapTheScan)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    // Links back to the parent, a self-referencing link, and an `Info.plist` link to a file in
    // `Plugins` that has no such file; a walk that follows links blindly would loop or fail.
    IpaBuilder{}
        .bundle(iosBundle("Loop")
                    .symlink("Frameworks/parent", "..")
                    .symlink("Frameworks/self", "self")
                    .symlink("Plugins/Info.plist", "Info.plist"))
        .write(inputs / "Loop.ipa");

    Recorder recorder;
    const ScanReport report = defaultService().scan(inputs / "Loop.ipa", std::nullopt, recorder.onProgress(),
                                                    recorder.onBuildLog());
    EXPECT_EQ(recorder.progress.back(), complete);
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // A bundle whose only Info.plist is a link to itself is missing one.
    const fs::path selfLinked = inputs / "Self.app";
    // This bundle has no top-level plist; `Sub/Info.plist` points to itself and `Sub/up` leads
    // back to the bundle root, forming a cycle.
    fs::create_directories(selfLinked / "Sub");
    fs::create_symlink("Info.plist", selfLinked / "Sub/Info.plist");
    fs::create_directory_symlink("..", selfLinked / "Sub/up");
    // Reuses the same recorder; its progress is not checked here.
    const auto failure = scanFailure(defaultService(), selfLinked, recorder);
    EXPECT_TRUE(std::holds_alternative<KorvaneError::MissingInfoPlist>(korvaneCase(failure)));
}

TEST(KorvaneServiceTest, RuleFailurePassesThroughAfterCleanUp)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    iosIpa().write(inputs / "MyApp.ipa");
    const KorvaneService service = serviceWith({std::make_shared<FailingRule>()});
    Recorder recorder;
    const auto failure = scanFailure(service, inputs / "MyApp.ipa", recorder);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& error) {
        // The rule's exception reaches the caller unchanged, and the extracted folder is still
        // removed.
        EXPECT_STREQ(error.what(), "rule failed on purpose");
    }
    EXPECT_EQ(recorder.progress.back(), running);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(KorvaneServiceTest, UnzipThatCannotStartFailsTheScanWithoutLeftovers)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    iosIpa().write(inputs / "MyApp.ipa");
    test::ScopedEnvironment environment;
    // Forces the external unzip tool, so extraction goes through the supplied runner.
    environment.set("KORVANE_UNPACKER", "unzip");
    auto runner = std::make_shared<test::UnstartableRunner>();
    Recorder recorder;
    const auto failure = scanFailure(serviceWith({}, runner), inputs / "MyApp.ipa", recorder);
    EXPECT_THROW(std::rethrow_exception(failure), std::system_error);
    // One attempt only: a start failure is not retried, and its `system_error` propagates.
    EXPECT_EQ(runner->attempts, 1);
    EXPECT_EQ(recorder.progress, (std::vector<ScanProgress>{preparing, extracting}));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(KorvaneServiceTest, UnsupportedInputFailsAfterOneNotice)
{
    Recorder recorder;
    const auto failure = scanFailure(serviceWith({}), "/somewhere/notes.txt", recorder);
    EXPECT_EQ(korvaneCase(failure), KorvaneError::Case{KorvaneError::UnsupportedInput{"/somewhere/notes.txt"}});
    // `preparing` is reported before the input type is checked, so one notice arrives before the
    // failure.
    EXPECT_EQ(recorder.progress, std::vector<ScanProgress>{preparing});
    EXPECT_TRUE(recorder.buildLog.empty());
}

// A project whose fake build copies a ready bundle into the derived-data
// folder, as a real build would put its product there.
struct ProjectFixture {
    // Declared before `project`, which is initialized from `inputs`; members are built in
    // declaration order.
    TemporaryDirectory inputs;
    test::FakeXcode fake; // made before TMPDIR moves, so the temporary folder starts empty
    ScopedTemporaryFolder tmp;
    test::ScopedEnvironment environment;
    fs::path project = inputs / "MyApp.xcodeproj";
    fs::path builtApp;

    explicit ProjectFixture(const BundleBuilder& bundle = iosBundle("MyApp"))
    {
        fs::create_directories(project);
        // The ready bundle the fake build copies; tests may change it before scanning.
        builtApp = bundle.write(inputs / "product");
        // Unset, so the service does not treat the run as sandboxed; a later test sets it to an
        // empty string to trigger the sandbox refusal.
        environment.set("APP_SANDBOX_CONTAINER_ID", std::nullopt);
        environment.set("HOME", inputs.path().string());
        // By default the fake build prints a success line and then puts the bundle in place.
        buildPrinting("echo '** BUILD SUCCEEDED **'");
    }

    // The build runs `before`, then puts the bundle in place.
    void buildPrinting(const std::string& before)
    {
        // `builtApp` is shell-quoted because the temporary path may contain characters the shell
        // would split or expand.
        fake.build(before + "\nmkdir -p \"$derived/Build/Products/Release-iphoneos\"\n"
                   "cp -R " + test::shellQuoted(builtApp.string()) + " \"$derived/Build/Products/Release-iphoneos/\"");
    }

    KorvaneService service(std::vector<std::shared_ptr<const ScanRule>> rules = {}) const
    {
        // The service runs the fake tools, so every `xcodebuild` call is recorded and scripted.
        return KorvaneService(std::make_shared<ProcessRunner>(), RuleEngine(std::move(rules)), RiskScorer{},
                              fake.tools());
    }
};

const std::vector<ScanProgress> buildStages{{"Resolving build settings", 0.12},
                                            {"Building target with xcodebuild", 0.28},
                                            {"Locating built app bundle", 0.76},
                                            {"Build complete", 1.0}};

TEST(KorvaneServiceTest, ProjectIsBuiltScannedAndItsFolderRemoved)
{
    ProjectFixture f;
    RecordingRule recording;
    const auto state = recording.state_;
    Recorder recorder;

    // The scheme is asked for in lower case; the build must use the listing's spelling `MyApp`.
    const ScanReport report = f.service({std::make_shared<RecordingRule>(recording)})
                                  .scan(f.project, "myapp", recorder.onProgress(), recorder.onBuildLog());

    std::vector<ScanProgress> expected{preparing};
    expected.insert(expected.end(), buildStages.begin(), buildStages.end());
    expected.insert(expected.end(), {reading, running, computing, complete});
    EXPECT_EQ(recorder.progress, expected);

    ASSERT_FALSE(recorder.buildLog.empty());
    // The completion marker is sent once, as the last piece.
    EXPECT_EQ(recorder.buildLog.back(), "\n[Build Completed]\n");
    EXPECT_EQ(std::count(recorder.buildLog.begin(), recorder.buildLog.end(), "\n[Build Completed]\n"), 1);
    std::string log;
    for (const auto& piece : recorder.buildLog) log += piece;
    // The build output comes first, then a note naming the scanned bundle relative to the
    // derived-data folder, then the marker.
    EXPECT_EQ(log, "** BUILD SUCCEEDED **\n\n[Korvane] Scanning the built bundle Build/Products/Release-iphoneos/MyApp.app\n"
                   "\n[Build Completed]\n");

    ASSERT_EQ(state->contexts.size(), 1u);
    const ScanContext& context = state->contexts[0];
    ASSERT_TRUE(context.derivedDataURL.has_value());
    // Derived data lives directly in the temporary folder and is deleted after the scan.
    EXPECT_EQ(context.derivedDataURL->parent_path(), f.tmp.path());
    EXPECT_EQ(context.appURL, *context.derivedDataURL / "Build/Products/Release-iphoneos/MyApp.app");
    EXPECT_EQ(context.infoPlist, test::iosInfoPlist("MyApp"));
    // What the build used travels on to the rules.
    EXPECT_EQ(context.builtScheme, "MyApp");
    EXPECT_TRUE(context.buildEnvironment.empty());
    EXPECT_EQ(report.inputPath, f.project.string());
    EXPECT_EQ(report.appPath, context.appURL.string());
    EXPECT_TRUE(fs::is_empty(f.tmp.path())) << "the derived-data folder is removed";

    // The scheme the user picked is built under the listing's spelling.
    const auto builds = f.fake.runsOf("xcodebuild");
    ASSERT_EQ(builds.size(), 3u);
    // The third `xcodebuild` run carries the scheme at argument index 3.
    EXPECT_EQ(builds[2].arguments.at(3), "MyApp");
}

TEST(KorvaneServiceTest, BuildOutputArrivesWhileTheBuildRuns)
{
    ProjectFixture f;
    // The build waits (boundedly) for proof that its first line was delivered.
    const fs::path seen = f.fake.folder() / "first-line-seen";
    // The fake build waits up to 400 × 0.05 s = 20 s for the marker file; if output were delivered
    // only after the build ended, it would print the "never seen" line.
    f.buildPrinting("echo 'first line'\n"
                    "i=0; while [ ! -f \"$FAKE/first-line-seen\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "if [ -f \"$FAKE/first-line-seen\" ]; then echo 'second line, after the first was seen'; "
                    "else echo 'second line, the first was never seen'; fi");
    // Guards the log in case the callback is called from a thread other than the test's.
    std::mutex mutex;
    std::string log;
    f.service().scan(f.project, std::nullopt, {}, [&](std::string_view piece) {
        std::lock_guard lock(mutex);
        log += piece;
        // Writes the marker as soon as the first line has arrived, which releases the waiting
        // build.
        if (log.find("first line") != std::string::npos) test::writeFile(seen, "");
    });
    EXPECT_NE(log.find("second line, after the first was seen"), std::string::npos) << log;
}

TEST(KorvaneServiceTest, SilentBuildSendsNoMarker)
{
    ProjectFixture f;
    f.buildPrinting("");
    Recorder recorder;
    f.service().scan(f.project, std::nullopt, recorder.onProgress(), recorder.onBuildLog());
    // Only the note naming the scanned bundle; no marker.
    EXPECT_EQ(recorder.buildLog,
              std::vector<std::string>{"\n[Korvane] Scanning the built bundle Build/Products/Release-iphoneos/MyApp.app\n"});
    // An empty build still finishes the whole scan.
    EXPECT_EQ(recorder.progress.back(), complete);
    EXPECT_TRUE(fs::is_empty(f.tmp.path()));
}

TEST(KorvaneServiceTest, ProjectFailuresLeaveNoDerivedData)
{
    struct Case {
        const char* name;
        std::function<void(ProjectFixture&)> arrange;
        std::vector<std::shared_ptr<const ScanRule>> rules;
        std::function<void(const KorvaneError::Case&)> check;
        ScanProgress lastStage;
    };
    const auto isBuildFailed = [](const KorvaneError::Case& value) {
        EXPECT_TRUE(std::holds_alternative<KorvaneError::BuildFailed>(value));
    };
    // The build and listing scripts exit with non-zero codes; the other cases break the scan at a
    // later step, and each stage noted is where progress stopped.
    const Case cases[] = {
        {"build fails twice",
         [](ProjectFixture& f) { f.fake.build("echo 'a.swift:1:1: error: no'; exit 65"); }, {}, isBuildFailed,
         buildStages[1]},
        {"only test bundles built",
         [](ProjectFixture& f) { f.fake.build("mkdir -p \"$derived/Build/Products/Release-iphoneos/MyAppTests.app\""); },
         {}, [](const KorvaneError::Case& value) { EXPECT_TRUE(std::holds_alternative<KorvaneError::AppNotFound>(value)); },
         buildStages[2]},
        {"scheme listing fails", [](ProjectFixture& f) { f.fake.listing("echo 'broken project' >&2; exit 74"); }, {},
         isBuildFailed, buildStages[0]},
        {"built bundle without Info.plist",
         [](ProjectFixture& f) {
             // Removed before the fake build copies the bundle, so the built product lacks its
             // plist.
             fs::remove(f.builtApp / "Info.plist");
         },
         {}, [](const KorvaneError::Case& value) { EXPECT_TRUE(std::holds_alternative<KorvaneError::MissingInfoPlist>(value)); },
         reading},
        {"a rule fails", [](ProjectFixture&) {}, {std::make_shared<FailingRule>()}, {}, running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so fake scripts and recorded runs do not carry over.
        ProjectFixture f;
        c.arrange(f);
        Recorder recorder;
        const auto failure = scanFailure(f.service(c.rules), f.project, recorder);
        if (c.check) c.check(korvaneCase(failure));
        EXPECT_EQ(recorder.progress.back(), c.lastStage);
        EXPECT_TRUE(fs::is_empty(f.tmp.path())) << "left behind: " << ::testing::PrintToString(f.tmp.leftovers());
    }
}

// Two targets: Demo without a team and with signing off, Alpha set up for
// distribution. Scanned with the scheme Alpha, the distribution rule checks
// Alpha, whatever it would have inferred on its own.
TEST(KorvaneServiceTest, TheDistributionRuleChecksTheSchemeThatWasBuilt)
{
    ProjectFixture f;
    // The listing answers JSON when `-json` is among the arguments and a text listing otherwise;
    // both name `Demo` and `Alpha`.
    f.fake.listing("case \" $* \" in *' -json '*) echo '{\"project\":{\"schemes\":[\"Demo\",\"Alpha\"]}}' ;;\n"
                   "  *) printf '    Schemes:\\n        Demo\\n        Alpha\\n' ;; esac");
    // Only runs naming `Alpha` get a team and signing allowed; every other scheme gets an empty
    // team and signing off.
    f.fake.settings("echo 'Build settings for action build and target X:'\n"
                    "echo '    SDKROOT = iphoneos'\n"
                    "case \" $* \" in\n"
                    "  *' Alpha '*) echo '    DEVELOPMENT_TEAM = ABCDE12345'; echo '    CODE_SIGNING_ALLOWED = YES' ;;\n"
                    "  *) echo '    DEVELOPMENT_TEAM = '; echo '    CODE_SIGNING_ALLOWED = NO' ;;\n"
                    "esac");
    const KorvaneService service(std::make_shared<ProcessRunner>(),
                                 RuleEngine({std::make_shared<AppStoreDistributionRule>()}), RiskScorer{}, f.fake.tools());

    const ScanReport alpha = service.scan(f.project, "alpha", {}, {});
    // The streamed message is only evaluated when the expectation fails, so `front()` runs only
    // when there is an issue.
    EXPECT_TRUE(alpha.issues.empty()) << alpha.issues.size() << " issues, first: " << alpha.issues.front().title;
    EXPECT_EQ(alpha.riskScore, 0);
    for (const test::RecordedRun& run : f.fake.runsOf("xcodebuild")) {
        // Only runs passing `Release` are checked; each must name `Alpha` at index 3.
        if (std::find(run.arguments.begin(), run.arguments.end(), "Release") == run.arguments.end()) continue;
        EXPECT_EQ(run.arguments.at(3), "Alpha") << ::testing::PrintToString(run.arguments);
    }

    // Built with the builder's choice (Demo: no scheme is named like the
    // project), the same scheme is checked.
    const ScanReport demo = service.scan(f.project, std::nullopt, {}, {});
    std::vector<std::string> codes;
    for (const ScanIssue& issue : demo.issues) codes.push_back(issue.issueCode.value_or(""));
    // Sorted so the comparison does not depend on the order the rule reports issues.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"build_setting_signing_disabled", "build_setting_team_missing"}));
}

TEST(KorvaneServiceTest, ProjectSchemesComeFromTheBuildTool)
{
    ProjectFixture f;
    f.fake.listing(R"(echo '{"project":{"schemes":["MyApp","MyAppTests"]}}')");
    EXPECT_EQ(f.service().availableSchemes(f.project), (std::vector<std::string>{"MyApp", "MyAppTests"}));
    const auto runs = f.fake.runs();
    // Two runs were recorded; the second is the JSON scheme listing for the project.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].arguments, (std::vector<std::string>{"-project", f.project.string(), "-list", "-json"}));

    // An empty value still marks the process as sandboxed.
    f.environment.set("APP_SANDBOX_CONTAINER_ID", "");
    EXPECT_THROW(f.service().availableSchemes(f.project), KorvaneError);
    // The refusal happens before any tool is started.
    EXPECT_EQ(f.fake.runs().size(), 2u) << "no tool started inside the sandbox";
}

TEST(KorvaneServiceTest, BundlesHaveNoSchemes)
{
    auto runner = std::make_shared<test::UnstartableRunner>();
    const KorvaneService service = serviceWith({}, runner);
    EXPECT_TRUE(service.availableSchemes("/x/MyApp.ipa").empty());
    EXPECT_TRUE(service.availableSchemes("/x/MyApp.app").empty());
    // Bundles and archives answer without starting any process.
    EXPECT_EQ(runner->attempts, 0);
    try {
        service.availableSchemes("/x/notes.txt");
        ADD_FAILURE() << "a .txt was accepted";
    } catch (const KorvaneError& error) {
        EXPECT_EQ(error, KorvaneError::unsupportedInput("/x/notes.txt"));
    }
}

TEST(KorvaneServiceTest, CallbacksMayBeLeftOut)
{
    TemporaryDirectory inputs;
    const fs::path app = iosBundle("Quiet").write(inputs.path());
    // Progress and build-log callbacks have defaults, so a scan can run without them.
    EXPECT_NO_THROW(serviceWith({}).scan(app, std::nullopt));
}

TEST(KorvaneServiceTest, CleanupRemovesEachFolderAndIgnoresFailures)
{
    TemporaryDirectory tmp;
    test::writeFile(tmp / "a/deep/file", "x");
    test::writeFile(tmp / "b/file", "x");
    // `gone` does not exist; no exception is raised, and `b`, listed after it, is still removed.
    KorvaneService::cleanupTemporaryDirectories({tmp / "a", tmp / "gone", tmp / "b"});
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

} // namespace
} // namespace korvane
