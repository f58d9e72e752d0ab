// The command as a CI job runs it: exit status over --fail-on, --max-score
// and --baseline, several reports from one scan, and the SARIF and JUnit
// files checked by outside readers (a JSON-schema validator, an XML parser).

#include "core/models/ReportJson.h"
#include "core/process/ProcessRunner.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/XcodeProjectBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// The directory comes from KORVANE_SARIF_SCHEMA_DIR when it is set, otherwise from a fixed share
// directory; SarifValidatesAgainstTheSchema skips when the file is not there.
fs::path sarifSchema()
{
    const char* dir = std::getenv("KORVANE_SARIF_SCHEMA_DIR");
    return fs::path(dir ? dir : "/usr/local/share/korvane-tests/sarif") / "sarif-2.1.0.json";
}

// Each test gets its own TemporaryDirectory holding the archive, a scratch folder passed as TMPDIR
// and a config folder passed as XDG_CONFIG_HOME, so a scan cannot read the user's settings and any
// temporary files it leaves show up in scratch.
class CiMode : public ::testing::Test {
protected:
    // Both folders must exist before the first run because they are handed to the command as its
    // temporary and config directories; the archive is rebuilt for every test, so no test can
    // alter another's input.
    void SetUp() override
    {
        fs::create_directories(tmp_ / "scratch");
        fs::create_directories(tmp_ / "config");
        ipa_ = writeIpa();
    }

    // The program runs in the temporary directory with these variables; the C locale keeps
    // messages byte-for-byte stable for the substring checks, and NO_COLOR keeps escape codes out
    // of the captured output.
    ProcessOutput run(const fs::path& program, std::vector<std::string> arguments) const
    {
        ProcessRunner runner;
        return runner.run(ProcessInvocation{program,
                                            std::move(arguments),
                                            tmp_.path(),
                                            {{"TMPDIR", (tmp_ / "scratch").string()},
                                             {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                                             {"LC_ALL", "C"},
                                             {"LANG", "C"},
                                             {"NO_COLOR", "1"}}});
    }

    // Puts the "scan" subcommand first and runs the built binary from binaryDir()/bin, so callers
    // pass only the input and options.
    ProcessOutput korvane(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "scan");
        return run(binaryDir() / "bin" / "korvane", std::move(arguments));
    }

    // An archive with a critical finding (arbitrary loads) among others.
    fs::path writeIpa() const
    {
        // An arm64 executable linking UIKit and holding the string CCCrypt; the ATS dictionary
        // below sets NSAllowsArbitraryLoads, which lets the app load any host over plain HTTP.
        const std::string exe = MachOBuilder{}
                                    .arm64()
                                    .executable()
                                    .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit")
                                    .cstring("CCCrypt")
                                    .build();
        BundleBuilder bundle = BundleBuilder{"Demo.app"}
                                   .ios()
                                   .infoPlist({{"CFBundleIdentifier", "com.acme.demo"},
                                               {"CFBundleVersion", "1"},
                                               {"CFBundleShortVersionString", "1.0"},
                                               {"CFBundleExecutable", "Demo"},
                                               {"NSAppTransportSecurity",
                                                PlistDictionary{{"NSAllowsArbitraryLoads", true},
                                                                {"NSExceptionDomains",
                                                                 PlistDictionary{{"example.com", PlistDictionary{}}}}}}})
                                   .executable("Demo", exe);
        // Written inside tmp_, so it goes away with the fixture; the path returned here is what
        // ipa_ holds.
        return IpaBuilder{}.bundle(bundle).write(tmp_ / "Demo.ipa");
    }

    // The JSON report of the archive, as stored.
    std::string jsonReport() const
    {
        // --quiet keeps progress text off stdout so the output is the JSON alone; a wrong exit
        // status is recorded but the output is still returned.
        const auto out = korvane({ipa_.string(), "--quiet", "--format", "json"});
        EXPECT_EQ(out.exitCode, 0) << out.standardError;
        return out.standardOutput;
    }

    TemporaryDirectory tmp_;
    fs::path ipa_;
};

// Each search resumes after the text just inserted, so a replacement that itself contains from is
// not matched again: "/a/b" with "/" to "\\/" finds 0, then resumes at 2 and finds 3, giving
// "\/a\/b".
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST_F(CiMode, ExitStatusOverThresholdsAndBaselines)
{
    // The asserts keep later expectations from passing trivially: with no critical finding or a
    // zero score, the threshold cases below would tell nothing apart.
    const std::string json = jsonReport();
    const ScanReport report = decodeReport(json);
    ASSERT_GT(report.summary.criticalCount, 0);
    ASSERT_GT(report.riskScore, 0);

    // The same report as another machine would have stored it: another
    // unpacking folder under another temporary folder, JSON slashes and all.
    const std::string scratch = fs::path(report.appPath).parent_path().parent_path().string();
    const auto escaped = [](const std::string& path) { return replaceAll(path, "/", "\\/"); };
    writeFile(tmp_ / "same.json", json);
    writeFile(tmp_ / "other-machine.json",
              replaceAll(json, escaped(scratch),
                         escaped("/var/folders/k2/x7/T/Korvane_IPA_11111111-2222-4333-8444-555555555555")));
    // Guards the rewrite: the altered report must still decode with the same number of issues.
    ASSERT_EQ(decodeReport(readFile(tmp_ / "other-machine.json")).issues.size(), report.issues.size());
    // Without its critical findings: those are new again.
    ScanReport partial = report;
    std::erase_if(partial.issues, [](const ScanIssue& i) { return i.severity == Severity::critical; });
    writeFile(tmp_ / "without-critical.json", encodeReport(partial));
    // A truncated array, so reading this baseline fails and the command must stop with status 2.
    writeFile(tmp_ / "corrupt.json", "{\"issues\": [");

    struct Case {
        std::vector<std::string> options;
        int exitCode;
    };
    // Passing at the score and failing one below shows --max-score is inclusive: a report scoring
    // 40 passes with 40 and fails with 39.
    const std::string score = std::to_string(report.riskScore);
    const std::string belowScore = std::to_string(report.riskScore - 1);
    // Status 0 means passed, 1 a threshold was crossed, 2 the run could not proceed (bad or
    // missing baseline), 64 a usage error. No options exit 0 despite critical findings, so failing
    // must be asked for. A baseline holding every finding lets even --fail-on info with
    // --max-score 0 pass, and the path-rewritten baseline does too; "--max-score 100" is allowed
    // while 101 and -1 are refused.
    const Case cases[] = {
        {{}, 0},
        {{"--fail-on", "never"}, 0},
        {{"--fail-on", "critical"}, 1},
        {{"--fail-on=info"}, 1},
        {{"--max-score", score}, 0},
        {{"--max-score", belowScore}, 1},
        {{"--fail-on", "never", "--max-score", "100"}, 0},
        {{"--fail-on", "info", "--max-score", "0", "--baseline", (tmp_ / "same.json").string()}, 0},
        {{"--fail-on", "info", "--max-score", "0", "--baseline", (tmp_ / "other-machine.json").string()}, 0},
        {{"--fail-on", "critical", "--baseline", (tmp_ / "without-critical.json").string()}, 1},
        {{"--fail-on", "warning", "--baseline", (tmp_ / "without-critical.json").string()}, 1},
        {{"--max-score", "0", "--baseline", (tmp_ / "without-critical.json").string()}, 1},
        {{"--fail-on", "critical", "--baseline", (tmp_ / "corrupt.json").string()}, 2},
        {{"--baseline", (tmp_ / "missing.json").string()}, 2},
        {{"--baseline", (tmp_ / "scratch").string()}, 2},
        {{"--fail-on", "severe"}, 64},
        {{"--max-score", "101"}, 64},
        {{"--max-score", "-1"}, 64},
    };
    for (const Case& c : cases) {
        // Each case also asks for a text file and a SARIF report so the loop can check that
        // reports exist exactly when the scan ran.
        std::vector<std::string> arguments{ipa_.string(), "--quiet", "--output", (tmp_ / "out.txt").string(),
                                           "--report",    "sarif=" + (tmp_ / "out.sarif").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto out = korvane(arguments);
        std::string shown;
        for (const auto& option : c.options) shown += option + " ";
        EXPECT_EQ(out.exitCode, c.exitCode) << shown << "\n" << out.standardError;
        // Reports are written whenever the scan ran, and never otherwise.
        const bool scanned = c.exitCode == 0 || c.exitCode == 1;
        EXPECT_EQ(fs::exists(tmp_ / "out.txt"), scanned) << shown;
        EXPECT_EQ(fs::exists(tmp_ / "out.sarif"), scanned) << shown;
        // Removing the reports lets each case start clean; the scratch check after them requires
        // the command to remove its unpacking folder whatever the exit status.
        fs::remove(tmp_ / "out.txt");
        fs::remove(tmp_ / "out.sarif");
        EXPECT_TRUE(fs::is_empty(tmp_ / "scratch")) << shown;
    }

    // Separate runs pin the wording of both baseline errors, and show that a failed baseline
    // writes nothing to stdout.
    const auto corrupt = korvane({ipa_.string(), "--quiet", "--baseline", (tmp_ / "corrupt.json").string()});
    EXPECT_NE(corrupt.standardError.find("the baseline " + (tmp_ / "corrupt.json").string() +
                                         " is not a Korvane JSON report"),
              std::string::npos)
        << corrupt.standardError;
    EXPECT_TRUE(corrupt.standardOutput.empty());
    const auto folder = korvane({ipa_.string(), "--quiet", "--baseline", tmp_.path().string()});
    EXPECT_NE(folder.standardError.find("the baseline " + tmp_.path().string() + " is not a regular file"),
              std::string::npos)
        << folder.standardError;
}

// A baseline is refused by its size before it is read: a wide file of
// numbers passes the depth check, and parsing it costs many times its size
// (240 MB of them aborted under a 4 GiB address limit). At the cap, the
// costliest shape still ends in a message under that limit.
TEST_F(CiMode, BaselinesLargerThanTheCapAreRefusedBeforeTheyAreRead)
{
    // 32 MiB is 33,554,432 bytes; the files below are one byte over and one byte under it.
    constexpr std::size_t cap = 32u * 1024 * 1024;
    // Builds an array of zeros with commas at even positions: size 7 gives "[0,0,0]". Only odd
    // sizes end without a trailing comma, and cap + 1 and cap - 1 are both odd, so both files are
    // well-formed JSON.
    const auto numbers = [](std::size_t size) {
        std::string json(size, '0');
        json.front() = '[';
        for (std::size_t i = 2; i + 1 < size; i += 2) json[i] = ',';
        json.back() = ']';
        return json;
    };
    writeFile(tmp_ / "over.json", numbers(cap + 1));
    writeFile(tmp_ / "at-cap.json", numbers(cap - 1));
    // Sparse: only its size says what it is.
    { std::ofstream(tmp_ / "huge.json").put('['); }
    fs::resize_file(tmp_ / "huge.json", 240'000'000);

    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"over.json", " is larger than 32 MiB"},
        {"huge.json", " is larger than 32 MiB"},
        {"at-cap.json", " is not a Korvane JSON report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path baseline = tmp_ / c.file;
        // The shell limits virtual memory with ulimit -v, counted in KiB, so 4194304 is 4 GiB,
        // then execs korvane; $0, $1 and $2 take the binary, archive and baseline from the
        // arguments after the script, so paths are quoted by the shell rather than spliced in.
        const auto out = run("/bin/sh", {"-c", "ulimit -v 4194304 && exec \"$0\" scan \"$1\" --quiet --baseline \"$2\"",
                                         (binaryDir() / "bin" / "korvane").string(), ipa_.string(), baseline.string()});
        // Every case must end with the read error and its message instead of being killed under
        // the memory limit.
        EXPECT_EQ(out.exitCode, 2) << out.standardError;
        EXPECT_NE(out.standardError.find("korvane: Scan Error: the baseline " + baseline.string() + c.message),
                  std::string::npos)
            << out.standardError;
        EXPECT_EQ(out.standardOutput, "");
        EXPECT_TRUE(fs::is_empty(tmp_ / "scratch"));
    }
}

TEST_F(CiMode, OneScanWritesEveryReportAndTheJsonStaysTheStoredReport)
{
    // One scan writes the JSON through --output plus three --report files; with --output given,
    // stdout must stay empty.
    const auto out = korvane({ipa_.string(), "--quiet", "--format", "json", "--output", (tmp_ / "r.json").string(),
                              "--report", "sarif=" + (tmp_ / "r.sarif").string(), "--report",
                              "junit=" + (tmp_ / "r.xml").string(), "--report", "text=" + (tmp_ / "r.txt").string()});
    ASSERT_EQ(out.exitCode, 0) << out.standardError;
    EXPECT_TRUE(out.standardOutput.empty());
    const std::string json = readFile(tmp_ / "r.json");
    // Re-encoding the decoded file must give the same bytes, so the JSON written is exactly
    // encodeReport's form and can serve as a baseline.
    EXPECT_EQ(encodeReport(decodeReport(json)), json);
    const std::string text = readFile(tmp_ / "r.txt");
    // The text report names files as archive:path inside it, and no report may show the
    // Korvane_IPA_ name of the temporary unpacking folder.
    EXPECT_NE(text.find("Demo.ipa:Payload/Demo.app/"), std::string::npos) << text;
    EXPECT_EQ(text.find("Korvane_IPA_"), std::string::npos) << text;
    for (const char* file : {"r.sarif", "r.xml"}) {
        EXPECT_EQ(readFile(tmp_ / file).find("Korvane_IPA_"), std::string::npos) << file;
    }

    // Two reports to one file, or a report over its input, are refused.
    EXPECT_EQ(korvane({ipa_.string(), "--output", "a", "--report", "junit=a"}).exitCode, 64);
    EXPECT_EQ(korvane({ipa_.string(), "--report", "sarif=" + ipa_.string()}).exitCode, 64);
    EXPECT_EQ(korvane({ipa_.string(), "--report", "xml=a"}).exitCode, 64);
}

TEST_F(CiMode, SarifValidatesAgainstTheSchema)
{
    // Validation runs python3's jsonschema module; the test is skipped rather than failed when
    // either the module or the schema file is absent.
    const fs::path validator = "/usr/bin/python3";
    if (!fs::exists(sarifSchema()) || run(validator, {"-c", "import jsonschema"}).exitCode != 0) {
        GTEST_SKIP() << "no SARIF validator: scripts/bootstrap.sh installs python3-jsonschema and the schema "
                     << sarifSchema().string() << "; it could not here";
    }
    // The stored golden SARIF is validated along with fresh output for the bundled sample and for
    // the fixture archive.
    std::vector<fs::path> logs{sourceDir() / "tests" / "reports" / "golden" / "sample.sarif"};
    const fs::path sample = binaryDir() / "samples" / "KorvaneSample.ipa";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    // An empty report as baseline makes every finding new, so the SARIF writer's baseline path is
    // exercised; with no --fail-on the run still exits 0.
    writeFile(tmp_ / "empty.json", encodeReport(ScanReport{}));
    for (const fs::path& input : {sample, ipa_}) {
        // Named after the input's stem, so KorvaneSample.sarif and Demo.sarif do not overwrite
        // each other.
        const fs::path sarif = tmp_ / (input.stem().string() + ".sarif");
        const auto out = korvane({input.string(), "--quiet", "--format", "sarif", "--output", sarif.string(),
                                  "--baseline", (tmp_ / "empty.json").string()});
        ASSERT_EQ(out.exitCode, 0) << out.standardError;
        logs.push_back(sarif);
    }
    for (const fs::path& log : logs) {
        const auto check = run(validator, {"-m", "jsonschema", "-i", log.string(), sarifSchema().string()});
        EXPECT_EQ(check.exitCode, 0) << log << "\n" << check.standardOutput << check.standardError;
    }
    // The validator does reject what breaks the schema.
    writeFile(tmp_ / "bad.sarif", replaceAll(readFile(logs.front()), "\"level\": \"error\"", "\"level\": \"fatal\""));
    EXPECT_NE(run(validator, {"-m", "jsonschema", "-i", (tmp_ / "bad.sarif").string(), sarifSchema().string()}).exitCode, 0);
}

TEST_F(CiMode, JUnitParsesAndFailsOneTestcasePerCodeAtTheThreshold)
{
    const fs::path xmllint = "/usr/bin/xmllint";
    if (!fs::exists(xmllint)) GTEST_SKIP() << "xmllint is missing: scripts/bootstrap.sh installs libxml2-utils";
    // Every threshold run must exit 1 because the archive has a critical finding, which meets
    // critical, warning and info alike.
    const ScanReport report = decodeReport(jsonReport());
    for (const Severity threshold : {Severity::critical, Severity::warning, Severity::info}) {
        const fs::path xml = tmp_ / "r.xml";
        const auto out = korvane({ipa_.string(), "--quiet", "--format", "junit", "--output", xml.string(), "--fail-on",
                                  std::string(rawValue(threshold))});
        ASSERT_EQ(out.exitCode, 1) << out.standardError;
        std::set<std::string> expected;
        for (const ScanIssue& issue : report.issues) {
            // An issue is expected to fail when its severity is at or above the threshold; issues
            // without an issueCode are keyed by title, and the set folds several issues with one
            // code into one testcase.
            if (issue.severity >= threshold) expected.insert(issue.issueCode.value_or(issue.title));
        }
        // xmllint prints each matching attribute as name="..."; the loop takes the text from after
        // each name=" up to the next quote.
        const auto names = run(xmllint, {"--xpath", "//testcase[failure]/@name", xml.string()});
        ASSERT_EQ(names.exitCode, 0) << names.standardError;
        std::set<std::string> failing;
        for (auto at = names.standardOutput.find("name=\""); at != std::string::npos;
             at = names.standardOutput.find("name=\"", at + 1)) {
            const auto start = at + 6;
            failing.insert(names.standardOutput.substr(start, names.standardOutput.find('"', start) - start));
        }
        EXPECT_EQ(failing, expected) << rawValue(threshold);
        // count() prints a number and a newline; the newline is stripped before comparing with the
        // count of distinct codes over all severities, so codes below the threshold still get a
        // passing testcase.
        const auto cases = run(xmllint, {"--xpath", "count(//testcase)", xml.string()});
        std::set<std::string> codes;
        for (const ScanIssue& issue : report.issues) codes.insert(issue.issueCode.value_or(issue.title));
        std::string count = cases.standardOutput;
        while (!count.empty() && count.back() == '\n') count.pop_back();
        EXPECT_EQ(count, std::to_string(codes.size())) << "one testcase per code";
    }
}

#ifdef KORVANE_CMAKE_COMMAND
// Installs the build into a temporary prefix, checks that the installed
// command finds the installed stand-ins, then runs the scan commands of
// docs/ci.md with it on the sample, as the pipeline would.
TEST_F(CiMode, InstalledCommandFindsItsStandInsAndRunsTheDocumentedSteps)
{
    // cmake --install copies the build tree into the temporary prefix, the layout an installed
    // command would have.
    const fs::path prefix = tmp_ / "prefix";
    const auto install = run(KORVANE_CMAKE_COMMAND, {"--install", binaryDir().string(), "--prefix", prefix.string()});
    ASSERT_EQ(install.exitCode, 0) << install.standardOutput << install.standardError;
    ASSERT_TRUE(fs::exists(prefix / "bin" / "korvane"));
    for (const char* tool : {"xcodebuild", "xcode-select", "codesign"}) {
        EXPECT_EQ(fs::exists(prefix / "libexec" / "korvane" / tool),
                  fs::exists(binaryDir() / "libexec" / "korvane" / tool))
            << tool;
    }
    // Listing schemes runs the xcodebuild stand-in from the prefix.
    XcodeSchemeSpec scheme;
    scheme.name = "Demo";
    scheme.targets = {"Demo"};
    const fs::path project =
        XcodeProjectBuilder{"Demo"}.ios().target("Demo").scheme(scheme).write(tmp_ / "project");
    const auto schemes = run(prefix / "bin" / "korvane", {"schemes", project.string()});
    EXPECT_EQ(schemes.exitCode, 0) << schemes.standardError;
    EXPECT_EQ(schemes.standardOutput, "Demo\n");

    // Every line whose first non-space text is "korvane scan " is taken, in file order, as one
    // documented command.
    std::ifstream doc(sourceDir() / "docs" / "ci.md");
    std::vector<std::string> commands;
    for (std::string line; std::getline(doc, line);) {
        const auto start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, 13, "korvane scan ") == 0) commands.push_back(line.substr(start));
    }
    ASSERT_EQ(commands.size(), 4u) << "the pipeline step, the step with a job summary, then making and using a baseline";
    const fs::path work = tmp_ / "job";
    fs::create_directories(work);
    fs::copy_file(binaryDir() / "samples" / "KorvaneSample.ipa", work / "App.ipa");
    // The first two commands fail on the sample's critical findings; the last two run with a
    // baseline that holds them all.
    const std::vector<int> expected{1, 1, 0, 0}; // the sample has critical findings; the baseline accepts them all
    for (std::size_t i = 0; i < commands.size(); ++i) {
        ProcessRunner runner;
        // Each command runs under bash in the job folder with the installed bin first on PATH, so
        // a bare korvane resolves to the installed command.
        const auto out = runner.run(ProcessInvocation{"/bin/bash",
                                                      {"-c", commands[i]},
                                                      work,
                                                      {{"PATH", (prefix / "bin").string() + ":/usr/bin:/bin"},
                                                       {"TMPDIR", (tmp_ / "scratch").string()},
                                                       {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                                                       {"LC_ALL", "C"},
                                                       {"LANG", "C"}}});
        EXPECT_EQ(out.exitCode, expected[i]) << commands[i] << "\n" << out.standardError;
    }
    // The files the documented steps must leave; baselineState "unchanged" shows the last step
    // matched its findings against the baseline made by the one before.
    for (const char* file : {"korvane.sarif", "korvane-junit.xml", "korvane.txt", "korvane-baseline.json", "korvane.html",
                             "korvane.md"}) {
        EXPECT_TRUE(fs::exists(work / file)) << file;
    }
    EXPECT_NE(readFile(work / "korvane.sarif").find("\"baselineState\": \"unchanged\""), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp_ / "scratch"));
}
#endif

} // namespace
