// Runs the built korvane program as a user would, on archives built by the
// fixture builders, and checks exit codes, output streams and leftovers.

#include "core/models/ReportJson.h"
#include "core/utilities/ProcessRunner.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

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

TEST_F(KorvaneCommand, InputPathsThatNeedCare)
{
    for (const std::string name : {"with space.ipa", "-leading-dash.ipa", "Ứng dụng ☃.ipa", "new\nline.ipa"}) {
        SCOPED_TRACE(name);
        const fs::path ipa = writeSampleIpa(name);
        // Relative to the working folder, so that the dash really leads.
        const ProcessOutput out = korvane({"scan", "--quiet", "--format", "json", "--", name});
        ASSERT_EQ(out.exitCode, 0) << out.standardError;
        EXPECT_EQ(decodeReport(out.standardOutput).inputPath, name);
        EXPECT_TRUE(scratchIsEmpty());
    }
}

// The signing checks of a macOS bundle run the codesign stand-in from
// libexec/korvane beside the command, as an installed tree would.
TEST_F(KorvaneCommand, MacAppSignatureVariantsGiveTheirSigningFindings)
{
    const std::string sandboxed = PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", true}});
    const std::string debuggable = PropertyList::toXml(
        PlistDictionary{{"com.apple.security.app-sandbox", true}, {"com.apple.security.get-task-allow", true}});
    struct Case {
        const char* name;
        std::optional<SigningOptions> signing;
        std::set<std::string> codes;
    };
    const std::vector<Case> cases{
        {"distribution", SigningOptions::distribution().withEntitlements(sandboxed).withFlags(SigningOptions::kFlagRuntime), {}},
        {"development, debuggable", SigningOptions::development().withEntitlements(debuggable), {"mac_get_task_allow_enabled"}},
        {"adhoc", SigningOptions::adhoc(),
         {"mac_entitlements_unreadable", "mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"linker-signed", SigningOptions::linkerSigned(),
         {"mac_entitlements_unreadable", "mac_signing_identity_invalid", "mac_hardened_runtime_disabled"}},
        {"unsigned", std::nullopt, {"mac_entitlements_unreadable"}},
    };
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
            if (issue.category == "Compliance") codes.insert(issue.issueCode.value_or(""));
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(KorvaneCommand, FailuresExitWithStatusTwoAndAClearMessage)
{
    writeFile(tmp_ / "notes.txt", "hello");
    writeFile(tmp_ / "text.ipa", "this is not a zip archive\n");
    fs::create_directories(tmp_ / "folder.ipa");

    struct Case {
        std::vector<std::string> arguments;
        std::string messagePart;
    };
    const Case cases[] = {
        {{"scan", "notes.txt"}, "Unsupported input type for notes.txt."},
        {{"scan", "missing.ipa"}, "missing.ipa: No such file or directory"},
        {{"scan", "text.ipa"}, "Command failed: /usr/bin/unzip -q "},
        {{"scan", "folder.ipa"}, "Command failed: /usr/bin/unzip -q "},
        {{"scan", "App.xcodeproj"}, "not available"},
    };
    fs::create_directories(tmp_ / "App.xcodeproj");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProcessOutput out = korvane(c.arguments);
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_TRUE(out.standardOutput.empty());
        EXPECT_NE(out.standardError.find("korvane: Scan Error: "), std::string::npos) << out.standardError;
        EXPECT_NE(out.standardError.find(c.messagePart), std::string::npos) << out.standardError;
        EXPECT_TRUE(scratchIsEmpty());
    }

    const ProcessOutput vi = korvane({"scan", "--language", "vi", "notes.txt"});
    EXPECT_EQ(vi.exitCode, 2);
    EXPECT_NE(vi.standardError.find("Loại đầu vào không được hỗ trợ: notes.txt."), std::string::npos)
        << vi.standardError;
}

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

    // Wait until the unpacking folder exists, then interrupt.
    const std::string script =
        "\"$0\" scan --quiet \"$1\" >/dev/null & pid=$!\n"
        "while [ -z \"$(find \"$TMPDIR\" -name 'Korvane_IPA_*' 2>/dev/null)\" ]; do\n"
        "  kill -0 $pid 2>/dev/null || { echo early; exit 0; }\n"
        "  sleep 0.01\n"
        "done\n"
        "kill -INT $pid; wait $pid; echo \"status=$?\"\n";
    ProcessRunner runner;
    const ProcessOutput out = runner.run(ProcessInvocation{
        "/bin/sh",
        {"-c", script, (binaryDir() / "bin" / "korvane").string(), ipa.string()},
        tmp_.path(),
        {{"TMPDIR", (tmp_ / "scratch").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()}},
    });
    ASSERT_EQ(out.standardOutput, "status=130\n") << out.standardError;
    EXPECT_TRUE(scratchIsEmpty()) << "nothing of the interrupted scan may remain";
}

TEST_F(KorvaneCommand, UnwritableOutputFails)
{
    const fs::path ipa = writeSampleIpa("Demo.ipa");
    const ProcessOutput out =
        korvane({"scan", ipa.string(), "--quiet", "--output", (tmp_ / "no/such/dir/r.json").string()});
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.standardError.find("cannot write"), std::string::npos) << out.standardError;
}
