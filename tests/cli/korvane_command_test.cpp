// Runs the built korvane program as a user would, on archives built by the
// fixture builders, and checks exit codes, output streams and leftovers.

#include "core/evidence/ParsedEvidence.h"
#include "core/models/ReportJson.h"
#include "core/process/ProcessRunner.h"
#include "support/BundleBuilder.h"
#include "support/FakeXcode.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

class KorvaneCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp_ / "scratch");
        fs::create_directories(tmp_ / "config");
    }

    // Runs korvane with a private temporary folder and preferences file, and
    // a locale without a language, so that results do not depend on the host.
    ProcessOutput korvane(std::vector<std::string> arguments) const
    {
        ProcessRunner runner;
        return runner.run(ProcessInvocation{
            binaryDir() / "bin" / "korvane",
            std::move(arguments),
            tmp_.path(),
            {{"TMPDIR", (tmp_ / "scratch").string()},
             {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
             {"LC_ALL", "C"},
             {"LANG", "C"},
             {"NO_COLOR", "1"}},
        });
    }

    fs::path writeSampleIpa(const std::string& fileName) const
    {
        const std::string exe = MachOBuilder{}
                                    .arm64()
                                    .executable()
                                    .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit")
                                    .cstring("CCCrypt")
                                    .undefinedSymbol("_OBJC_CLASS_$_AVCaptureSession")
                                    .build();
        BundleBuilder bundle = BundleBuilder{"Demo.app"}
                                   .ios()
                                   .infoPlist({{"CFBundleIdentifier", "com.acme.demo"},
                                               {"CFBundleVersion", "1"},
                                               {"CFBundleShortVersionString", "1.0"},
                                               {"CFBundleExecutable", "Demo"},
                                               {"NSAppTransportSecurity",
                                                PlistDictionary{{"NSAllowsArbitraryLoads", true}}}})
                                   .executable("Demo", exe);
        return IpaBuilder{}.bundle(bundle).write(tmp_ / fileName);
    }

    bool scratchIsEmpty() const { return fs::is_empty(tmp_ / "scratch"); }

    // A copy of the command in tmp/install/bin whose Xcode stand-ins in
    // ../libexec/korvane are the given fakes (none: no stand-ins at all).
    fs::path installWith(const FakeXcode* fake) const
    {
        const fs::path install = tmp_ / "install";
        fs::remove_all(install);
        fs::create_directories(install / "bin");
        fs::copy_file(binaryDir() / "bin" / "korvane", install / "bin" / "korvane");
        if (fake) {
            const DeveloperTools tools = fake->tools();
            fs::create_directories(install / "libexec" / "korvane");
            fs::copy_file(tools.xcodebuild, install / "libexec" / "korvane" / "xcodebuild");
            fs::copy_file(tools.xcodeSelect, install / "libexec" / "korvane" / "xcode-select");
        }
        return install / "bin" / "korvane";
    }

    ProcessOutput run(const fs::path& program, std::vector<std::string> arguments) const
    {
        ProcessRunner runner;
        return runner.run(ProcessInvocation{
            program,
            std::move(arguments),
            tmp_.path(),
            {{"TMPDIR", (tmp_ / "scratch").string()},
             {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
             {"LC_ALL", "C"},
             {"LANG", "C"},
             {"NO_COLOR", "1"}},
        });
    }

    // MyApp.xcodeproj beside a built bundle that the fake build copies into
    // its derived-data folder after running `before`.
    fs::path writeProject(FakeXcode& fake, const std::string& before = "echo 'Compiling MyApp'",
                          const PlistDictionary& moreInfo = {}) const
    {
        const fs::path project = tmp_ / "MyApp.xcodeproj";
        fs::create_directories(project);
        PlistDictionary info{{"CFBundleIdentifier", "com.acme.myapp"},
                             {"CFBundleVersion", "1"},
                             {"CFBundleShortVersionString", "1.0"},
                             {"CFBundleExecutable", "MyApp"}};
        info.insert(moreInfo.begin(), moreInfo.end());
        const fs::path app = BundleBuilder{"MyApp.app"}
                                 .ios()
                                 .infoPlist(info)
                                 .executable("MyApp", MachOBuilder{}.arm64().executable().build())
                                 .write(tmp_ / "product");
        fake.listing(R"(echo '{"project":{"schemes":["MyApp","MyAppTests"]}}')");
        fake.build(before + "\nmkdir -p \"$derived/Build/Products/Release-iphoneos\"\n"
                   "cp -R " + shellQuoted(app.string()) + " \"$derived/Build/Products/Release-iphoneos/\"");
        return project;
    }

    TemporaryDirectory tmp_;
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST_F(KorvaneCommand, HelpVersionAndUsageErrors)
{
    const ProcessOutput help = korvane({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.standardOutput.find("Usage: korvane scan INPUT"), std::string::npos);
    EXPECT_NE(help.standardOutput.find("Exit status"), std::string::npos);

    const ProcessOutput version = korvane({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.standardOutput.rfind("korvane ", 0), 0u);

    const ProcessOutput usage = korvane({"scan", "--format", "xml", "A.app"});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_TRUE(usage.standardOutput.empty());
    EXPECT_NE(usage.standardError.find("invalid value 'xml' for '--format'"), std::string::npos);
    EXPECT_NE(usage.standardError.find("korvane --help"), std::string::npos);
}

TEST_F(KorvaneCommand, JsonReportIsTheEncoderOutputAndProgressIsOneLinePerStage)
{
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    const ProcessOutput out = korvane({"scan", ipa.string(), "--format", "json"});
    ASSERT_EQ(out.exitCode, 0) << out.standardError;

    const ScanReport report = decodeReport(out.standardOutput);
    EXPECT_EQ(report.inputPath, ipa.string());
    EXPECT_EQ(encodeReport(report), out.standardOutput) << "exactly the encoder's bytes";
    EXPECT_TRUE(std::any_of(report.issues.begin(), report.issues.end(),
                            [](const ScanIssue& i) { return i.issueCode == "ats_arbitrary_loads"; }));

    EXPECT_EQ(linesOf(out.standardError),
              (std::vector<std::string>{"  5%  Preparing scan", " 20%  Extracting .ipa",
                                        " 84%  Reading bundle metadata", " 90%  Running scanning rules",
                                        " 97%  Computing risk score", "100%  Scan complete"}));
    EXPECT_TRUE(scratchIsEmpty()) << "the unpacking folder is removed";
}

TEST_F(KorvaneCommand, ExtendedChecksAddTheirFindingsOnlyWhenAsked)
{
    // The sample's executable references a camera class without a usage
    // description, and its Info.plist has no build keys, no CFBundleName and
    // no app icon name.
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    const auto codesOf = [](const ProcessOutput& out) {
        std::set<std::string> codes;
        for (const ScanIssue& issue : decodeReport(out.standardOutput).issues) codes.insert(issue.issueCode.value_or(""));
        return codes;
    };
    const ProcessOutput standard = korvane({"scan", ipa.string(), "--format", "json", "--quiet"});
    const ProcessOutput extended = korvane({"scan", ipa.string(), "--format", "json", "--quiet", "--extended-checks"});
    ASSERT_EQ(standard.exitCode, 0) << standard.standardError;
    ASSERT_EQ(extended.exitCode, 0) << extended.standardError;

    std::set<std::string> added;
    const std::set<std::string> before = codesOf(standard);
    for (const std::string& code : codesOf(extended)) {
        if (!before.contains(code)) added.insert(code);
    }
    EXPECT_EQ(added, (std::set<std::string>{"purpose_string_missing", "sdk_build_keys_missing", "bundle_name_missing",
                                            "app_icon_name_missing"}));
}

// Both runs pass --extended-checks, so the one added flag is the only difference between them, and
// any new code in that category comes from it.
TEST_F(KorvaneCommand, ReviewChecksShowThePlantedFaultsOnlyWhenAsked)
{
    // The sample plants one fault per kind of review check: a private
    // Settings URL in a framework, a hot-patch engine class and a symbol named
    // at review in the executable, an unused background mode and a
    // placeholder purpose string in the Info.plist.
    const fs::path ipa = binaryDir() / "samples" / "KorvaneSample.ipa";
    ASSERT_TRUE(fs::exists(ipa)) << ipa;
    // Only issues in the one category the filter names are collected, so findings from the other
    // checks cannot affect the comparison. A missing code counts as "".
    const auto reviewCodesOf = [](const ProcessOutput& out) {
        std::set<std::string> codes;
        for (const ScanIssue& issue : decodeReport(out.standardOutput).issues) {
            if (issue.category == "Review") codes.insert(issue.issueCode.value_or(""));
        }
        return codes;
    };
    // The set of category codes must be empty without the flag and exactly the five planted codes
    // with it.
    const ProcessOutput standard = korvane({"scan", ipa.string(), "--format", "json", "--quiet", "--extended-checks"});
    const ProcessOutput review =
        korvane({"scan", ipa.string(), "--format", "json", "--quiet", "--extended-checks", "--review-checks"});
    ASSERT_EQ(standard.exitCode, 0) << standard.standardError;
    ASSERT_EQ(review.exitCode, 0) << review.standardError;
    EXPECT_TRUE(reviewCodesOf(standard).empty());
    EXPECT_EQ(reviewCodesOf(review),
              (std::set<std::string>{"review_private_settings_url", "review_hot_patch_engine",
                                     "review_nonpublic_symbol", "review_background_mode_unused",
                                     "review_purpose_string_placeholder"}));
    // The other findings stay as they were.
    EXPECT_EQ(decodeReport(review.standardOutput).issues.size(),
              decodeReport(standard.standardOutput).issues.size() + 5);
}

// Settings come from korvane.toml beside the input, or from the file named by --config. A file
// that does not parse ends the command with status 64 before anything is scanned.
TEST_F(KorvaneCommand, ProjectFileBesideTheInputOrGivenDecidesChecksAndStopsWhenInvalid)
{
    const fs::path sample = binaryDir() / "samples" / "KorvaneSample.ipa";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    // The sample is copied into tmp_ so that korvane.toml can sit beside the input without
    // touching the build folder's samples.
    const fs::path ipa = tmp_ / "App.ipa";
    fs::copy_file(sample, ipa);
    // Each scan runs the same JSON scan with the added checks on and quiet progress; `extra`
    // appends more options after the input.
    const auto scan = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"scan", ipa.string(), "--format", "json", "--quiet", "--review-checks"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return korvane(arguments);
    };
    const ProcessOutput plain = scan({});
    ASSERT_EQ(plain.exitCode, 0) << plain.standardError;
    const ScanReport before = decodeReport(plain.standardOutput);

    // Beside the input: a code turned off, another made critical.
    writeFile(tmp_ / "korvane.toml",
              "[checks]\nreview_hot_patch_engine = \"off\"\nreview_purpose_string_placeholder = \"critical\"\n");
    // Turning one code off and raising another to critical must change the issue count by exactly
    // one.
    const ProcessOutput changed = scan({});
    ASSERT_EQ(changed.exitCode, 0) << changed.standardError;
    const ScanReport after = decodeReport(changed.standardOutput);
    // Only the turned-off code removes an issue; a change of severity keeps the count.
    EXPECT_EQ(after.issues.size(), before.issues.size() - 1);
    bool placeholder = false;
    for (const ScanIssue& issue : after.issues) {
        EXPECT_NE(issue.issueCode, "review_hot_patch_engine");
        if (issue.issueCode == "review_purpose_string_placeholder") {
            placeholder = true;
            EXPECT_EQ(issue.severity, Severity::critical);
        }
    }
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(after.summary.criticalCount, before.summary.criticalCount);  // one critical less, one more
    // Issues stay ordered from the highest severity down after the change, so the finding raised
    // to critical moves forward.
    EXPECT_TRUE(std::is_sorted(after.issues.begin(), after.issues.end(),
                               [](const ScanIssue& a, const ScanIssue& b) { return a.severity > b.severity; }));

    // An invalid file stops the command before the scan, naming the line.
    writeFile(tmp_ / "korvane.toml", "[app]\nkids_category = true\ndistribution = \"beta\"\n");
    // The third line of the file, `distribution = "beta"`, is the bad value. The message names it
    // as file:line, and stdout stays empty.
    const ProcessOutput invalid = scan({});
    EXPECT_EQ(invalid.exitCode, 64);
    EXPECT_TRUE(invalid.standardOutput.empty());
    EXPECT_NE(invalid.standardError.find("korvane.toml:3: distribution must be"), std::string::npos)
        << invalid.standardError;

    // --config names another file, and the one beside the input is not read.
    writeFile(tmp_ / "other.toml", "[checks]\nreview_nonpublic_symbol = \"off\"\n");
    // korvane.toml beside the input still holds the invalid file from above, so exit 0 here shows
    // it was not read. One issue fewer shows other.toml was applied.
    const ProcessOutput given = scan({"--config", (tmp_ / "other.toml").string()});
    ASSERT_EQ(given.exitCode, 0) << given.standardError;
    EXPECT_EQ(decodeReport(given.standardOutput).issues.size(), before.issues.size() - 1);
    // A --config file that does not exist is a usage error, 64, not a scan failure.
    const ProcessOutput missing = scan({"--config", (tmp_ / "absent.toml").string()});
    EXPECT_EQ(missing.exitCode, 64);
}

// With --quiet and --output, both streams stay empty, and the text report in the file uses the
// Vietnamese wording for the risk score and the ATS finding.
TEST_F(KorvaneCommand, QuietOutputFileAndLanguage)
{
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    const fs::path reportFile = tmp_ / "report.txt";
    const ProcessOutput out = korvane({"scan", ipa.string(), "--quiet", "--language", "vi", "--output",
                                       reportFile.string()});
    ASSERT_EQ(out.exitCode, 0) << out.standardError;
    EXPECT_TRUE(out.standardOutput.empty());
    EXPECT_TRUE(out.standardError.empty());
    const std::string text = readFile(reportFile);
    EXPECT_NE(text.find("Điểm rủi ro: "), std::string::npos) << text;
    EXPECT_NE(text.find("ATS cho phép tải tùy ý"), std::string::npos) << text;
}

// Each name needs care on the command line or in output: a space, a leading dash, non-ASCII
// characters and a newline.
TEST_F(KorvaneCommand, InputPathsThatNeedCare)
{
    // The name is copied from each literal into a std::string so that it can be passed on and
    // concatenated.
    for (const std::string name : {"with space.ipa", "-leading-dash.ipa", "Ứng dụng ☃.ipa", "new\nline.ipa"}) {
        SCOPED_TRACE(name);
        const fs::path ipa = writeSampleIpa(name);
        // Relative to the working folder, so that the dash really leads.
        const ProcessOutput out = korvane({"scan", "--quiet", "--format", "json", "--", name});
        ASSERT_EQ(out.exitCode, 0) << out.standardError;
        // The report names the input absolutely, as typed.
        EXPECT_EQ(decodeReport(out.standardOutput).inputPath, (tmp_ / name).string());
        EXPECT_TRUE(scratchIsEmpty());
    }
}

// The signing checks of a macOS bundle run the codesign stand-in from
// libexec/korvane beside the command, as an installed tree would.
TEST_F(KorvaneCommand, MacAppSignatureVariantsGiveTheirSigningFindings)
{
    // Both entitlement plists enable the app sandbox; the second also sets get-task-allow, which
    // the development case expects to report.
    const std::string sandboxed = PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", true}});
    const std::string debuggable = PropertyList::toXml(
        PlistDictionary{{"com.apple.security.app-sandbox", true}, {"com.apple.security.get-task-allow", true}});
    // An empty `signing` means the executable is built without a signature. `codes` is the exact
    // set of Compliance codes expected.
    struct Case {
        const char* name;
        std::optional<SigningOptions> signing;
        std::set<std::string> codes;
    };
    // Only the distribution signature with the runtime flag and sandbox entitlements gives no
    // signing finding. Ad-hoc and linker-signed give the same three codes; unsigned gives only
    // unreadable entitlements.
    const std::vector<Case> cases{
        {"distribution", SigningOptions::distribution().withEntitlements(sandboxed).withFlags(SigningOptions::kFlagRuntime), {}},
        {"development, debuggable", SigningOptions::development().withEntitlements(debuggable), {"mac_get_task_allow_enabled"}},
        {"adhoc", SigningOptions::adhoc(),
         {"mac_entitlements_unreadable", "mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"linker-signed", SigningOptions::linkerSigned(),
         {"mac_entitlements_unreadable", "mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"unsigned", std::nullopt, {"mac_entitlements_unreadable"}},
    };
    // Each case writes its own bundle, named after the case, into tmp_, so the bundles do not
    // overwrite one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachOBuilder exe = MachOBuilder{}.arm64().executable().macos();
        if (c.signing) exe.sign(*c.signing);
        const fs::path app = BundleBuilder{std::string(c.name) + ".app"}
                                 .macos()
                                 .infoPlist({{"CFBundleIdentifier", "com.example.app"},
                                             {"CFBundleExecutable", "Demo"},
                                             {"CFBundleSupportedPlatforms", PlistArray{"MacOSX"}}})
                                 .executable("Demo", exe.build())
                                 .write(tmp_.path());
        const ProcessOutput out = korvane({"scan", "--quiet", "--format", "json", app.string()});
        ASSERT_EQ(out.exitCode, 0) << out.standardError;
        std::set<std::string> codes;
        for (const ScanIssue& issue : decodeReport(out.standardOutput).issues) {
            // Only Compliance findings are compared, so findings from other categories do not
            // matter here.
            if (issue.category == "Compliance") codes.insert(issue.issueCode.value_or(""));
        }
        EXPECT_EQ(codes, c.codes);
    }
}

// Every failure to read the input exits 2, prints nothing on stdout, writes "korvane: Scan Error:
// " and a specific message on stderr, and leaves the scratch folder empty.
TEST_F(KorvaneCommand, FailuresExitWithStatusTwoAndAClearMessage)
{
    // Three bad inputs: a file of an unsupported type, a .ipa that is text, and a folder named
    // .ipa.
    writeFile(tmp_ / "notes.txt", "hello");
    writeFile(tmp_ / "text.ipa", "this is not a zip archive\n");
    fs::create_directories(tmp_ / "folder.ipa");

    struct Case {
        std::vector<std::string> arguments;
        std::string messagePart;
    };
    // Messages for existing inputs name the absolute path. For the missing ones only the name as
    // typed is matched, since find looks for a substring.
    const Case cases[] = {
        {{"scan", "notes.txt"}, "Unsupported input type for " + (tmp_ / "notes.txt").string() + "."},
        {{"scan", "missing.ipa"}, "missing.ipa: No such file or directory"},
        {{"scan", "text.ipa"}, "Cannot unpack " + (tmp_ / "text.ipa").string() + ": it is not a ZIP archive"},
        {{"scan", "folder.ipa"}, "Cannot unpack " + (tmp_ / "folder.ipa").string() + ": it is not a regular file"},
        {{"scan", "missing.xcodeproj"}, "missing.xcodeproj: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProcessOutput out = korvane(c.arguments);
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_TRUE(out.standardOutput.empty());
        EXPECT_NE(out.standardError.find("korvane: Scan Error: "), std::string::npos) << out.standardError;
        EXPECT_NE(out.standardError.find(c.messagePart), std::string::npos) << out.standardError;
        EXPECT_TRUE(scratchIsEmpty());
    }

    // The unsupported-type message is translated when --language vi is given, and the absolute
    // path stays in it.
    const ProcessOutput vi = korvane({"scan", "--language", "vi", "notes.txt"});
    EXPECT_EQ(vi.exitCode, 2);
    EXPECT_NE(vi.standardError.find("Loại đầu vào không được hỗ trợ: " + (tmp_ / "notes.txt").string() + "."), std::string::npos)
        << vi.standardError;
}

// The sandbox refusal is worded where it is shown, in the language asked for.
TEST_F(KorvaneCommand, SandboxRefusalSpeaksTheChosenLanguage)
{
    // An empty project folder is enough, because the refusal comes before any xcodebuild is
    // started.
    fs::create_directories(tmp_ / "MyApp.xcodeproj");
    // The usual environment plus APP_SANDBOX_CONTAINER_ID. With it set, both scan and schemes
    // refuse a project with status 2.
    const auto runSandboxed = [&](std::vector<std::string> arguments) {
        return ProcessRunner().run(ProcessInvocation{
            binaryDir() / "bin" / "korvane",
            std::move(arguments),
            tmp_.path(),
            {{"TMPDIR", (tmp_ / "scratch").string()},
             {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
             {"LC_ALL", "C"},
             {"LANG", "C"},
             {"NO_COLOR", "1"},
             {"APP_SANDBOX_CONTAINER_ID", "com.acme.sandboxed"}},
        });
    };
    const std::string vietnamese = "Build thất bại: Không thể quét project trong App Sandbox.";
    // Both commands must word the refusal in the language asked for, Vietnamese with --language vi
    // and English by default.
    for (const char* command : {"scan", "schemes"}) {
        SCOPED_TRACE(command);
        const ProcessOutput vi = runSandboxed({command, "--language", "vi", "MyApp.xcodeproj"});
        EXPECT_EQ(vi.exitCode, 2);
        EXPECT_NE(vi.standardError.find(vietnamese), std::string::npos) << vi.standardError;
        const ProcessOutput en = runSandboxed({command, "MyApp.xcodeproj"});
        EXPECT_EQ(en.exitCode, 2);
        EXPECT_NE(en.standardError.find("Build failed: Project scan is not available in App Sandbox."), std::string::npos)
            << en.standardError;
    }
    EXPECT_TRUE(scratchIsEmpty());
}

// Interrupting a scan of an .ipa while it is unpacking must end with the shell's status for that
// signal and leave no helper process and no file in the scratch folder.
TEST_F(KorvaneCommand, InterruptedScanLeavesNoTemporaryFiles)
{
    // Big enough that unpacking and the string tools take a moment.
    const std::string big = MachOBuilder{}.arm64().executable().randomCstrings(40u << 20, 3).build();
    const BundleBuilder bundle = BundleBuilder{"Big.app"}
                                     .ios()
                                     .infoPlist({{"CFBundleIdentifier", "com.acme.big"},
                                                 {"CFBundleExecutable", "Big"}})
                                     .executable("Big", big)
                                     .framework("One", big)
                                     .framework("Two", big);
    const fs::path ipa = IpaBuilder{}.bundle(bundle).write(tmp_ / "Big.ipa");

    // Wait until the unpacking folder exists (unzip is running), interrupt,
    // then count the processes still working on the scan's files.
    const std::string script =
        "\"$0\" scan --quiet \"$1\" >/dev/null & pid=$!\n"
        "while [ -z \"$(find \"$TMPDIR\" -name 'Korvane_IPA_*' 2>/dev/null)\" ]; do\n"
        "  kill -0 $pid 2>/dev/null || { echo early; exit 0; }\n"
        "  sleep 0.01\n"
        "done\n"
        "kill -$2 $pid; wait $pid; echo \"status=$?\"\n"
        "echo \"children=$(ps -eo args | grep -F \"$TMPDIR\" | grep -v grep | wc -l)\"\n";
    // The expected status is 128 plus the signal number: SIGINT is 2, giving 130, and SIGQUIT is
    // 3, giving 131.
    const struct {
        const char* signal;
        int status;
    } cases[] = {{"INT", 130}, {"QUIT", 131}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ProcessRunner runner;
        // Only TMPDIR and XDG_CONFIG_HOME are set here; the script itself passes TMPDIR's value to
        // find and grep.
        const ProcessOutput out = runner.run(ProcessInvocation{
            "/bin/sh",
            {"-c", script, (binaryDir() / "bin" / "korvane").string(), ipa.string(), c.signal},
            tmp_.path(),
            {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
        });
        // The exact stdout shows both the signal status and that no process still had scratch
        // paths in its arguments.
        ASSERT_EQ(out.standardOutput, "status=" + std::to_string(c.status) + "\nchildren=0\n") << out.standardError;
        EXPECT_TRUE(scratchIsEmpty()) << "nothing of the interrupted scan may remain";
    }
}

// A reader that went away before the report was written: the command ends
// as if by SIGPIPE, quietly, and removes its temporary folder.
TEST_F(KorvaneCommand, AClosedStandardOutputEndsTheCommandCleanly)
{
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    ProcessRunner runner;
    const ProcessOutput out = runner.run(ProcessInvocation{
        "/bin/bash",
        {"-c", "\"$0\" scan --quiet \"$1\" | true; echo \"status=${PIPESTATUS[0]}\"",
         (binaryDir() / "bin" / "korvane").string(), ipa.string()},
        tmp_.path(),
        {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
    });
    // 141 is 128 plus SIGPIPE's 13. stderr must be empty too.
    EXPECT_EQ(out.standardOutput, "status=141\n");
    EXPECT_EQ(out.standardError, "");
    EXPECT_TRUE(scratchIsEmpty());
}

// Output targets that would overwrite or enter the input are refused with status 64. A write that
// fails exits 2 and leaves no temporary file, and a normal write replaces an existing file.
TEST_F(KorvaneCommand, TheReportNeverReplacesItsInputAndAFailedWriteKeepsTheOldFile)
{
    const fs::path ipa = writeSampleIpa("v.ipa");
    const std::string archive = readFile(ipa);
    const fs::path app = tmp_ / "Demo.app";
    fs::create_directories(app);
    // The pairs are the archive as its own output, a file inside the input app folder, and the app
    // folder itself.
    for (const auto& [input, output] : std::vector<std::pair<fs::path, fs::path>>{
             {ipa, ipa}, {app, app / "report.json"}, {app, app}}) {
        const ProcessOutput out = korvane({"scan", input.string(), "--quiet", "--output", output.string()});
        EXPECT_EQ(out.exitCode, 64) << output;
        EXPECT_NE(out.standardError.find("will not write the report to " + output.string()), std::string::npos)
            << out.standardError;
    }
    // The refused runs must not have touched the archive bytes or created report.json in the app.
    EXPECT_EQ(readFile(ipa), archive);
    EXPECT_FALSE(fs::exists(app / "report.json"));

    // A report goes through a temporary file and a rename: a folder in the
    // way fails the rename and leaves no temporary file.
    const fs::path blocked = tmp_ / "blocked.json";
    // A non-empty folder at the output path makes the final rename fail, so the run exits 2 as a
    // runtime failure, not 64, and the folder survives.
    fs::create_directories(blocked / "inside");
    const ProcessOutput failed = korvane({"scan", ipa.string(), "--quiet", "--output", blocked.string()});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_TRUE(fs::exists(blocked / "inside"));
    // Temporary report files start with ".korvane-", and none may be left in tmp_ after the failed
    // rename.
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".korvane-"), std::string::npos) << entry.path();
    }

    // A normal write replaces the older content with the JSON report.
    const fs::path good = tmp_ / "good.json";
    writeFile(good, "older report");
    ASSERT_EQ(korvane({"scan", ipa.string(), "--quiet", "--format", "json", "--output", good.string()}).exitCode, 0);
    EXPECT_NE(readFile(good).find("\"riskScore\""), std::string::npos);
}

// A missing parent folder for --output is a write failure, status 2, with "cannot write" in the
// message.
TEST_F(KorvaneCommand, UnwritableOutputFails)
{
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    const ProcessOutput out =
        korvane({"scan", ipa.string(), "--quiet", "--output", (tmp_ / "no/such/dir/r.json").string()});
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.standardError.find("cannot write"), std::string::npos) << out.standardError;
}

// The project scan runs the installed copy, so the FakeXcode scripts in libexec/korvane answer its
// xcodebuild calls.
TEST_F(KorvaneCommand, ProjectScanSavesTheBuildLogAndKeepsItOffStandardError)
{
    FakeXcode fake;
    const fs::path project = writeProject(fake);
    const fs::path korvane = installWith(&fake);
    const fs::path log = tmp_ / "build.log";

    const ProcessOutput out = run(korvane, {"scan", project.string(), "--scheme", "myapp", "--format", "json",
                                            "--build-log", log.string()});
    ASSERT_EQ(out.exitCode, 0) << out.standardError;
    EXPECT_EQ(decodeReport(out.standardOutput).inputPath, project.string());
    // The log holds the build's own output, Korvane's note naming the bundle path relative to
    // derived data, and a completion line.
    const std::string buildLog = "Compiling MyApp\n\n[Korvane] Scanning the built bundle "
                                 "Build/Products/Release-iphoneos/MyApp.app\n\n[Build Completed]\n";
    EXPECT_EQ(readFile(log), buildLog);
    // Build stages run up to "100% Build complete" and then the bundle scan resumes at 84%, so the
    // percentages are not monotonic over the whole run.
    EXPECT_EQ(linesOf(out.standardError),
              (std::vector<std::string>{"  5%  Preparing scan", " 12%  Resolving build settings",
                                        " 28%  Building target with xcodebuild", " 76%  Locating built app bundle",
                                        "100%  Build complete", " 84%  Reading bundle metadata",
                                        " 90%  Running scanning rules", " 97%  Computing risk score",
                                        "100%  Scan complete"}));
    EXPECT_TRUE(scratchIsEmpty()) << "the derived-data folder is removed";
    // Listing, settings and one build; the distribution rule asks too.
    const auto runs = fake.runsOf("xcodebuild");
    const auto build = std::find_if(runs.begin(), runs.end(),
                                    [](const auto& run) { return !run.arguments.empty() && run.arguments.back() == "build"; });
    ASSERT_NE(build, runs.end());
    EXPECT_EQ(build->arguments.at(3), "MyApp");
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                            [](const auto& run) { return !run.arguments.empty() && run.arguments.back() == "build"; }),
              1);

    // --verbose sends the build log to stderr even with --quiet, and nothing else is written
    // there.
    const ProcessOutput verbose = run(korvane, {"scan", project.string(), "--quiet", "--verbose"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.standardError;
    EXPECT_EQ(verbose.standardError, buildLog);
    EXPECT_TRUE(scratchIsEmpty());
}

// The derived-data folder is gone after the scan: the JSON keeps the stored
// paths, the other reports point into the built bundle.
TEST_F(KorvaneCommand, ProjectScanReportsPointIntoTheBundleNotTheRemovedBuildFolder)
{
    // The added Info.plist key allows arbitrary loads, which produces the ATS finding in the
    // project's bundle.
    FakeXcode fake;
    const fs::path project = writeProject(fake, "echo 'Compiling MyApp'",
                                          {{"NSAppTransportSecurity", PlistDictionary{{"NSAllowsArbitraryLoads", true}}}});
    const fs::path korvane = installWith(&fake);
    const ProcessOutput out =
        run(korvane, {"scan", project.string(), "--quiet", "--fail-on", "critical", "--format", "sarif", "--output",
                      (tmp_ / "r.sarif").string(), "--report", "text=" + (tmp_ / "r.txt").string(), "--report",
                      "json=" + (tmp_ / "r.json").string()});
    // Exit 1 here is the --fail-on critical result, so the scan finished and its findings reached
    // that level. All three reports were written in one run.
    ASSERT_EQ(out.exitCode, 1) << out.standardError;
    // Only the JSON report keeps the stored paths into the removed derived-data folder. The text
    // and SARIF reports use paths relative to the bundle, with SARIF's base id BUNDLE.
    EXPECT_NE(readFile(tmp_ / "r.json").find("Korvane_DerivedData_"), std::string::npos);
    const std::string text = readFile(tmp_ / "r.txt");
    const std::string sarif = readFile(tmp_ / "r.sarif");
    EXPECT_EQ(text.find("Korvane_DerivedData_"), std::string::npos) << text;
    EXPECT_EQ(sarif.find("Korvane_DerivedData_"), std::string::npos) << sarif;
    EXPECT_NE(text.find("Path: MyApp.app/Info.plist"), std::string::npos) << text;
    EXPECT_NE(sarif.find("\"uri\": \"Info.plist\",\n                  \"uriBaseId\": \"BUNDLE\""), std::string::npos)
        << sarif;
    EXPECT_TRUE(scratchIsEmpty());
}

// A failing build is retried once with SWIFT_ENABLE_EXPLICIT_MODULES=NO. Both attempts land in the
// saved log, the error line from the build's stderr becomes the message, and the exit status is 2.
TEST_F(KorvaneCommand, FailedBuildKeepsItsLogAndExitsWithStatusTwo)
{
    FakeXcode fake;
    const fs::path project = writeProject(fake);
    // This replaces the build script from writeProject. $attempt is set by the FakeXcode script,
    // and exit 65 makes each attempt fail.
    fake.build("echo \"build attempt $attempt\"; echo 'main.swift:1:1: error: broken' >&2; exit 65");
    const fs::path korvane = installWith(&fake);
    const fs::path log = tmp_ / "build.log";

    const ProcessOutput out = run(korvane, {"scan", project.string(), "--quiet", "--build-log", log.string()});
    EXPECT_EQ(out.exitCode, 2);
    // stderr is matched exactly, so no build output other than the error line may reach it.
    EXPECT_EQ(out.standardError, "korvane: Scan Error: Build failed: main.swift:1:1: error: broken\n\n"
                                 "[Korvane] Full xcodebuild log is available in Build Logs tab.\n");
    const std::string saved = readFile(log);
    EXPECT_NE(saved.find("build attempt 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Korvane] Retrying build with SWIFT_ENABLE_EXPLICIT_MODULES=NO"), std::string::npos);
    EXPECT_NE(saved.find("build attempt 2"), std::string::npos);
    EXPECT_TRUE(scratchIsEmpty()) << "the derived-data folder is removed";

    // A --build-log path that cannot be written fails with status 2 before any xcodebuild starts.
    const ProcessOutput unwritable =
        run(korvane, {"scan", project.string(), "--quiet", "--build-log", (tmp_ / "no/such/dir/log").string()});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_NE(unwritable.standardError.find("cannot write " + (tmp_ / "no/such/dir/log").string()), std::string::npos)
        << unwritable.standardError;
    // The count stays at what the first scan recorded, so the second scan adds no xcodebuild run.
    EXPECT_EQ(fake.runsOf("xcodebuild").size(), 4u) << "nothing is started when the log cannot be written";
}

// schemes prints one scheme per line from the listing, prints nothing for an .ipa, reports a
// failing listing with status 2, and names the missing tool when the install has none.
TEST_F(KorvaneCommand, SchemesCommand)
{
    FakeXcode fake;
    const fs::path project = writeProject(fake);
    const fs::path korvane = installWith(&fake);

    const ProcessOutput listed = run(korvane, {"schemes", project.string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.standardError;
    EXPECT_EQ(listed.standardOutput, "MyApp\nMyAppTests\n");
    EXPECT_TRUE(listed.standardError.empty());

    const fs::path ipa = writeSampleIpa("Demo.ipa");
    // An .ipa has no schemes, so the result is status 0 and empty stdout, not an error.
    const ProcessOutput none = run(korvane, {"schemes", ipa.string()});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.standardOutput.empty());

    // The listing now fails with status 74, and its stderr line becomes the translated "Build
    // failed" message.
    fake.listing("echo 'xcodebuild: error: The project is damaged.' >&2; exit 74");
    // The install is rebuilt after changing the listing, because installWith copies the tool files
    // at the time of the call.
    installWith(&fake);
    const ProcessOutput failed = run(korvane, {"schemes", "--language", "vi", project.string()});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_TRUE(failed.standardOutput.empty());
    EXPECT_NE(failed.standardError.find("Build thất bại: xcodebuild: error: The project is damaged.\n"), std::string::npos)
        << failed.standardError;

    // Until the Xcode stand-ins are installed, starting one fails by name.
    const fs::path bare = installWith(nullptr);
    const ProcessOutput missing = run(bare, {"schemes", project.string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.standardError.find("cannot start " + (tmp_ / "install/libexec/korvane/xcode-select").string()),
              std::string::npos)
        << missing.standardError;

    // schemes with no project argument is a usage error, 64.
    const ProcessOutput usage = run(bare, {"schemes"});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_TRUE(scratchIsEmpty());
}

// Scheme names come from the project: a line break or an escape sequence in
// one stays visible on its own line, in the listing and in the error that
// lists them; a reader that goes away ends the listing quietly.
TEST_F(KorvaneCommand, SchemesWithHostileNamesStayOnTheirLines)
{
    FakeXcode fake;
    const fs::path project = writeProject(fake);
    fake.listing("cat <<'JSON'\n"
                 R"({"project":{"schemes":["Evil\nInjected","\u001b[31mRed\u001b]0;title\u0007","\u009b2J"]}})"
                 "\nJSON");
    const fs::path korvane = installWith(&fake);

    const ProcessOutput listed = run(korvane, {"schemes", project.string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.standardError;
    EXPECT_EQ(listed.standardOutput, "Evil\\x0aInjected\n\\x1b[31mRed\\x1b]0;title\\x07\n\\u009b2J\n");

    // The unknown scheme name holds a raw ESC. The error must carry it escaped, with no raw 0x1b
    // byte, and still list the project's schemes.
    const ProcessOutput unknown = run(korvane, {"scan", project.string(), "--quiet", "--scheme", "Other\x1b[2J"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.standardError.find('\x1b'), std::string::npos) << unknown.standardError;
    EXPECT_NE(unknown.standardError.find("Selected scheme 'Other\\x1b[2J' was not found"), std::string::npos)
        << unknown.standardError;
    EXPECT_NE(unknown.standardError.find("Available schemes: Evil"), std::string::npos) << unknown.standardError;

    // A reader that exits at once makes the listing end with status 141 and an empty stderr, as
    // with a scan.
    ProcessRunner runner;
    const ProcessOutput closed = runner.run(ProcessInvocation{
        "/bin/bash",
        {"-c", "\"$0\" schemes \"$1\" | true; echo \"status=${PIPESTATUS[0]}\"", korvane.string(), project.string()},
        tmp_.path(),
        {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
    });
    EXPECT_EQ(closed.standardOutput, "status=141\n");
    EXPECT_EQ(closed.standardError, "");
    EXPECT_TRUE(scratchIsEmpty());
}

// Interrupting a project scan mid-build must end with status 130, remove derived data from the
// scratch folder, and print only the interruption notice.
TEST_F(KorvaneCommand, InterruptedProjectScanLeavesNoDerivedData)
{
    FakeXcode fake;
    // The build stops in the middle (boundedly) until it is ended.
    const fs::path project =
        writeProject(fake, "echo partial > \"$derived/partial\"; i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done");
    const fs::path korvane = installWith(&fake);

    // stderr goes to err.txt in tmp_, the working folder. The loop waits until `partial` exists
    // under TMPDIR, which shows the build has started inside the scratch folder.
    const std::string script =
        "\"$0\" scan --quiet \"$1\" >/dev/null 2>err.txt & pid=$!\n"
        "while [ -z \"$(find \"$TMPDIR\" -name partial 2>/dev/null)\" ]; do\n"
        "  kill -0 $pid 2>/dev/null || { echo early; exit 0; }\n"
        "  sleep 0.01\n"
        "done\n"
        "kill -INT $pid; wait $pid; echo \"status=$?\"\n";
    ProcessRunner runner;
    const ProcessOutput out = runner.run(ProcessInvocation{
        "/bin/sh",
        {"-c", script, korvane.string(), project.string()},
        tmp_.path(),
        {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
    });
    ASSERT_EQ(out.standardOutput, "status=130\n") << out.standardError;
    EXPECT_TRUE(scratchIsEmpty()) << "nothing of the interrupted build may remain";
    // The ended build is no failure of its own: only the interruption is told.
    EXPECT_EQ(readFile(tmp_ / "err.txt"), "\nkorvane: interrupted; removing temporary files\n");
}

// Where --output, --report and --build-log name something other than a plain
// file: standard output ("-"), a FIFO or a link to a device is written into
// as it is; a link is kept and the file it leads to replaced.
TEST_F(KorvaneCommand, OutputPathsThatAreNotPlainFilesAreWrittenThroughNotReplaced)
{
    // The links test how paths resolve: an absolute link whose target does not exist yet, relative
    // links, a link to this process's stdout via /proc/self/fd/1, and relative targets that pass
    // through a link to a folder.
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    fs::create_directories(tmp_ / "real");
    fs::create_symlink(tmp_ / "real" / "report.json", tmp_ / "link.json");        // dangling until written
    fs::create_symlink("real/older.json", tmp_ / "relative-link.json");
    writeFile(tmp_ / "real" / "older.json", "older report");
    fs::create_symlink("/proc/self/fd/1", tmp_ / "to-stdout");
    // "deep/../older.json" from a link to a folder: the kernel leaves the
    // folder the link leads to (real/nested), landing in real/.
    fs::create_directories(tmp_ / "real" / "nested");
    fs::create_symlink(tmp_ / "real" / "nested", tmp_ / "deep");
    fs::create_symlink("deep/../older.json", tmp_ / "through-folder-link.json");
    // tmp_/older.json is what "deep/../older.json" would name if ".." were removed from the text.
    // It must stay unchanged, because the kernel resolves deep first.
    writeFile(tmp_ / "older.json", "not this one");

    // reportOnStandardOutput says the JSON report is expected on stdout. reportFile is the file
    // that must then hold a report.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool reportOnStandardOutput;
        fs::path reportFile; // empty: none
    };
    // "dash report" writes the main text report to r.txt and the JSON report to stdout. The link
    // to /proc/self/fd/1 resolves to korvane's own stdout, so the report appears there.
    const Case cases[] = {
        {"dash", {"--output", "-"}, true, {}},
        {"dash report", {"--output", "r.txt", "--report", "json=-"}, true, tmp_ / "r.txt"},
        {"link to standard output", {"--output", (tmp_ / "to-stdout").string()}, true, {}},
        {"dangling link", {"--output", (tmp_ / "link.json").string()}, false, tmp_ / "real" / "report.json"},
        {"relative link", {"--output", "relative-link.json"}, false, tmp_ / "real" / "older.json"},
        {"relative link through a folder link", {"--output", "through-folder-link.json"}, false,
         tmp_ / "real" / "older.json"},
        {"folder link then ..", {"--output", "deep/../older.json"}, false, tmp_ / "real" / "older.json"},
    };
    // Each case adds its options after a quiet JSON scan of the same archive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"scan", ipa.string(), "--quiet", "--format", "json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessOutput out = korvane(arguments);
        ASSERT_EQ(out.exitCode, 0) << out.standardError;
        if (c.reportOnStandardOutput) {
            EXPECT_EQ(decodeReport(out.standardOutput).inputPath, ipa.string());
        } else {
            EXPECT_EQ(out.standardOutput, "");
        }
        if (!c.reportFile.empty()) EXPECT_NE(readFile(c.reportFile).find("\"riskScore\""), std::string::npos);
        // "-" always means stdout and must never create a file of that name in the working folder.
        EXPECT_FALSE(fs::exists(tmp_ / "-"));
    }
    // Writing through each link kept it a link and changed only the file it leads to.
    EXPECT_TRUE(fs::is_symlink(tmp_ / "link.json"));
    EXPECT_TRUE(fs::is_symlink(tmp_ / "relative-link.json"));
    EXPECT_TRUE(fs::is_symlink(tmp_ / "to-stdout"));
    EXPECT_TRUE(fs::is_symlink(tmp_ / "through-folder-link.json"));
    EXPECT_EQ(readFile(tmp_ / "older.json"), "not this one");

    // A FIFO stays a FIFO and its reader gets the report and the build log.
    const std::string script =
        "mkfifo report.fifo log.fifo || exit 9\n"
        "cat report.fifo > got-report & r=$!\n"
        "cat log.fifo > got-log & l=$!\n"
        "\"$0\" scan --quiet \"$1\" --format json --output report.fifo --build-log log.fifo; echo \"status=$?\"\n"
        "wait $r $l\n"
        "[ -p report.fifo ] && [ -p log.fifo ] && echo fifos-kept\n";
    ProcessRunner runner;
    const ProcessOutput fifo = runner.run(ProcessInvocation{
        "/bin/sh",
        {"-c", script, (binaryDir() / "bin" / "korvane").string(), ipa.string()},
        tmp_.path(),
        {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
    });
    // status=0 and fifos-kept show the command wrote into the FIFOs and did not replace them with
    // files.
    EXPECT_EQ(fifo.standardOutput, "status=0\nfifos-kept\n") << fifo.standardError;
    EXPECT_EQ(decodeReport(readFile(tmp_ / "got-report")).inputPath, ipa.string());
    EXPECT_TRUE(scratchIsEmpty());
}

// The build log is refused where a report would be; and no two of the
// command's files may be one file, however the paths spell it.
TEST_F(KorvaneCommand, HostileOutputPathsAreRefusedBeforeAnythingIsWritten)
{
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    const std::string archive = readFile(ipa);
    const fs::path project = tmp_ / "MyApp.xcodeproj";
    fs::create_directories(project);
    // The project gets a minimal project.pbxproj, so there is a file inside the input folder that
    // a build log could target.
    writeFile(project / "project.pbxproj", "// !$*UTF8*$!\n{}\n");
    writeFile(tmp_ / "r.txt", "older");
    // r-link.txt, r-hard.txt and sub/up/r.txt each name r.txt: by symlink, by hard link, and
    // through a link back to tmp_.
    fs::create_symlink(tmp_ / "r.txt", tmp_ / "r-link.txt");
    fs::create_hard_link(tmp_ / "r.txt", tmp_ / "r-hard.txt");
    fs::create_directories(tmp_ / "sub");
    fs::create_symlink(tmp_.path(), tmp_ / "sub" / "up");
    fs::create_symlink(ipa, tmp_ / "ipa-link");
    // Hard links to the input and to files below input folders, elsewhere.
    fs::create_hard_link(ipa, tmp_ / "ipa-hard");
    fs::create_hard_link(project / "project.pbxproj", tmp_ / "pbxproj-hard");
    const fs::path app = tmp_ / "Plain.app";
    fs::create_directories(app / "Frameworks" / "K.framework");
    writeFile(app / "Info.plist", "info");
    writeFile(app / "Frameworks" / "K.framework" / "K", "binary");
    fs::create_directories(tmp_ / "elsewhere");
    // K-hard is the same file as the app's framework binary. K-hard-link adds a symlink in front
    // of that hard link.
    fs::create_hard_link(app / "Frameworks" / "K.framework" / "K", tmp_ / "elsewhere" / "K-hard");
    fs::create_symlink(tmp_ / "elsewhere" / "K-hard", tmp_ / "K-hard-link");
    // A link whose relative target passes a link to a folder inside the app:
    // the kernel leaves that folder by "..", inside the app.
    fs::create_symlink(app / "Frameworks", tmp_ / "into-app");
    // into-app leads to Plain.app/Frameworks, so "into-app/../report.json" resolves to
    // Plain.app/report.json, inside the input, though the text reads as tmp_/report.json.
    fs::create_symlink("into-app/../report.json", tmp_ / "up-from-app.json");

    struct Case {
        const char* name;
        fs::path input;
        std::vector<std::string> options;
        std::string message;
    };
    // Expected messages are substrings. Some name the file found inside the input by its path
    // there, such as the project file or the framework binary.
    const Case cases[] = {
        {"build log is the input", ipa, {"--build-log", ipa.string()}, "will not write the build log to "},
        {"build log through a link to the input", ipa, {"--build-log", (tmp_ / "ipa-link").string()},
         "it is the input"},
        {"build log inside the project", project, {"--build-log", (project / "project.pbxproj").string()},
         "it lies inside the input"},
        {"report through a link", ipa, {"--output", "r.txt", "--report", "json=r-link.txt"}, "name the same file"},
        {"hard link", ipa, {"--output", "r.txt", "--build-log", "r-hard.txt"}, "name the same file"},
        {"folder link", ipa, {"--report", "text=r.txt", "--report", "json=sub/up/r.txt"}, "name the same file"},
        {"report and standard output", ipa, {"--report", "text=-"}, "the report on standard output and '--report'"},
        {"build log and standard output", ipa, {"--build-log", "-"}, "name the same file: standard output"},
        {"build log is a hard link to the archive", ipa, {"--build-log", "ipa-hard"},
         "will not write the build log to ipa-hard: it is the input"},
        {"report is a hard link to the archive", ipa, {"--output", "ipa-hard"},
         "will not write the report to ipa-hard: it is the input"},
        {"extra report is a hard link to the archive", ipa, {"--report", "json=ipa-hard"}, "it is the input"},
        {"build log is a hard link to the project file", project, {"--build-log", "pbxproj-hard"},
         "it is " + (project / "project.pbxproj").string() + " inside the input"},
        {"report is a hard link into the app", app, {"--output", "elsewhere/K-hard"},
         "it is " + (app / "Frameworks" / "K.framework" / "K").string() + " inside the input"},
        {"report through a link to a hard link into the app", app, {"--report", "text=K-hard-link"},
         "inside the input"},
        {"report through a link that leaves a folder link", app, {"--output", "up-from-app.json"},
         "it lies inside the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"scan", c.input.string(), "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessOutput out = korvane(arguments);
        EXPECT_EQ(out.exitCode, 64) << out.standardError;
        EXPECT_NE(out.standardError.find(c.message), std::string::npos) << out.standardError;
        EXPECT_EQ(out.standardOutput, "");
    }
    // Standard output is checked too: the shell opened it on the input.
    for (const char* target : {"Demo.ipa", "ipa-hard"}) {
        SCOPED_TRACE(target);
        ProcessRunner runner;
        const ProcessOutput appended = runner.run(ProcessInvocation{
            "/bin/sh",
            {"-c", "\"$0\" scan \"$1\" --quiet >> \"$2\"", (binaryDir() / "bin" / "korvane").string(), ipa.string(),
             target},
            tmp_.path(),
            {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
        });
        EXPECT_EQ(appended.exitCode, 64) << appended.standardError;
        EXPECT_NE(appended.standardError.find("will not write the report to standard output: it is the input"),
                  std::string::npos)
            << appended.standardError;
    }

    // Every refused run left the input, the project file, the app binary and r.txt unchanged, and
    // created no report.json in the app or in tmp_.
    EXPECT_EQ(readFile(ipa), archive);
    EXPECT_EQ(readFile(project / "project.pbxproj"), "// !$*UTF8*$!\n{}\n");
    EXPECT_EQ(readFile(app / "Frameworks" / "K.framework" / "K"), "binary");
    EXPECT_FALSE(fs::exists(app / "report.json"));
    EXPECT_FALSE(fs::exists(tmp_ / "report.json"));
    EXPECT_EQ(readFile(tmp_ / "r.txt"), "older");
    EXPECT_TRUE(scratchIsEmpty());

    // The build log on standard output is fine when the report goes elsewhere.
    const ProcessOutput logOnly = korvane({"scan", ipa.string(), "--quiet", "--output", "r.txt", "--build-log", "-"});
    EXPECT_EQ(logOnly.exitCode, 0) << logOnly.standardError;
    EXPECT_EQ(logOnly.standardOutput, "");
}

// A lone byte 0x80-0x9f is no UTF-8 and, on a terminal with 8-bit controls,
// a control (0x9b is CSI): from a file name it reaches neither the report
// nor an error message raw. The streams are read as bytes from files, since
// the runner's own capture would already have replaced such bytes.
TEST_F(KorvaneCommand, LoneC1BytesInNamesAreShownAsEscapes)
{
    // The literal is split after \x9b so that the escape does not also take the hex digit 2.
    const std::string hostile = "\x9b" "2J\x85";
    const fs::path ipa = writeSampleIpa("Demo" + hostile + ".ipa");
    // The command's streams go to files so their bytes are read unchanged. The shell prints the
    // exit status as the only stdout line.
    const auto rawRun = [&](const std::string& input) {
        ProcessRunner runner;
        const ProcessOutput status = runner.run(ProcessInvocation{
            "/bin/sh",
            {"-c", "\"$0\" scan \"$1\" --quiet --format text > out.txt 2> err.txt; echo $?",
             (binaryDir() / "bin" / "korvane").string(), input},
            tmp_.path(),
            {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}, {"LC_ALL", "C"}},
        });
        // The tuple holds the echoed status, the report bytes and the error bytes.
        return std::tuple{status.standardOutput, readFile(tmp_ / "out.txt"), readFile(tmp_ / "err.txt")};
    };

    const auto [reportStatus, report, reportErrors] = rawRun(ipa.string());
    EXPECT_EQ(reportStatus, "0\n") << reportErrors;
    // Each lone byte appears as a \xNN escape in the text report's input name.
    EXPECT_NE(report.find("Demo\\x9b2J\\x85.ipa"), std::string::npos) << report;

    // A missing input whose name holds the same bytes gives status 2 and shows them escaped in the
    // error message.
    const auto [missingStatus, missingOut, missing] = rawRun((tmp_ / ("gone" + hostile + ".ipa")).string());
    EXPECT_EQ(missingStatus, "2\n");
    EXPECT_NE(missing.find("gone\\x9b2J\\x85.ipa: No such file"), std::string::npos) << missing;

    // No raw 0x85 or 0x9b byte may appear in any stream, and no U+FFFD replacement character
    // (bytes EF BF BD) either, so every byte stays visible as an escape.
    for (const std::string& stream : {report, reportErrors, missingOut, missing}) {
        EXPECT_EQ(stream.find_first_of("\x85\x9b"), std::string::npos) << stream;
        EXPECT_EQ(stream.find("\xEF\xBF\xBD"), std::string::npos) << "no byte is lost to U+FFFD: " << stream;
    }
}

// A framework folder whose name spells source fields cannot make a finding
// point at a source line it never came from.
TEST_F(KorvaneCommand, AFrameworkNameCannotForgeWhereAFindingComesFrom)
{
    // The framework name contains `|` and `key=` pairs that look like evidence fields, and it
    // carries the same name for its binary.
    const std::string forged = "K|file=Net.swift|note=Net.swift:42";
    const std::string exe = MachOBuilder{}.arm64().executable().build();
    const std::string framework =
        MachOBuilder{}.arm64().dylib().undefinedSymbol("_OBJC_CLASS_$_LSApplicationWorkspace").build();
    BundleBuilder bundle = BundleBuilder{"Demo.app"}
                               .ios()
                               .infoPlist({{"CFBundleIdentifier", "com.acme.demo"},
                                           {"CFBundleVersion", "1"},
                                           {"CFBundleShortVersionString", "1.0"},
                                           {"CFBundleExecutable", "Demo"}})
                               .executable("Demo", exe)
                               .framework(forged, framework);
    const fs::path ipa = IpaBuilder{}.bundle(bundle).write(tmp_ / "Forged.ipa");

    // In the xcode format, each line must start with the input path and a colon, and no line may
    // point at Net.swift:42. At least one line must be the Private API error.
    const ProcessOutput xcode = korvane({"scan", ipa.string(), "--quiet", "--format", "xcode"});
    ASSERT_EQ(xcode.exitCode, 0) << xcode.standardError;
    bool privateApi = false;
    for (const std::string& line : linesOf(xcode.standardOutput)) {
        EXPECT_TRUE(line.starts_with(ipa.string() + ": ")) << line;
        EXPECT_EQ(line.find("Net.swift:42:"), std::string::npos) << line;
        privateApi = privateApi || line.find(": error: [Korvane] Private API") != std::string::npos;
    }
    EXPECT_TRUE(privateApi) << xcode.standardOutput;

    // The JSON report keeps the names whole, and they read back as they were.
    const ProcessOutput json = korvane({"scan", ipa.string(), "--quiet", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.standardError;
    bool found = false;
    for (const ScanIssue& issue : decodeReport(json.standardOutput).issues) {
        // parsedEvidence gives each evidence entry's fields. Here the framework field keeps the
        // whole forged name with ".framework", and the note ends with the framework binary's path.
        for (const ParsedEvidence& entry : parsedEvidence(issue)) {
            if (entry.meta.framework != forged + ".framework") continue;
            found = true;
            EXPECT_EQ(entry.meta.file, forged);
            EXPECT_TRUE(entry.meta.note && entry.meta.note->ends_with("/" + forged + ".framework/" + forged)) << *entry.meta.note;
        }
    }
    EXPECT_TRUE(found) << json.standardOutput;
}
