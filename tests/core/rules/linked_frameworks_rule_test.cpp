#include "core/rules/LinkedFrameworksRule.h"

#include "RuleTestContext.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::MachOBuilder;
using test::TemporaryDirectory;
using test::writeFile;

const std::string versions = " (compatibility version 1.0.0, current version 1.0.0)";

// --- the adapter over the LLVM tool's outcome, on captured output ---

TEST(LinkedFrameworksAdapterTest, TurnsUnreadableFileOutcomesIntoFailures)
{
    const fs::path exe = "/tmp/x/Demo.app/Demo";
    struct Case {
        const char* name;
        ProcessOutput captured;
        int expectedExitCode;
    };
    const std::vector<Case> cases{
        {"not an object file (text, empty or truncated header)",
         {"otool -L", 0, "/tmp/x/Demo.app/Demo: is not an object file\n", ""}, 1},
        {"another object format, reported on standard error",
         {"otool -L", 0, "", "llvm-objdump: error: /tmp/x/Demo.app/Demo': object is not a Mach-O file type.\n"}, 1},
        {"a listing",
         {"otool -L", 0, "/tmp/x/Demo.app/Demo:\n\t/usr/lib/libSystem.B.dylib" + versions + "\n", ""}, 0},
        {"a listing whose file name mentions the message",
         {"otool -L", 0, "/tmp/x/Demo.app/Demo:\n\t@rpath/x: is not an object file\n", ""}, 0},
        {"the message for another file",
         {"otool -L", 0, "/tmp/x/Other: is not an object file\n", ""}, 0},
        {"a listing with an error line beside it",
         {"otool -L", 0, "/tmp/x/Demo.app/Demo:\n\t/usr/lib/libSystem.B.dylib" + versions + "\n",
          "llvm-otool: error: '/tmp/x/Demo.app/Demo': truncated or malformed object\n"}, 0},
        {"only the file's name before an error line",
         {"otool -L", 0, "/tmp/x/Demo.app/Demo:\n", "llvm-otool: error: '/tmp/x/Demo.app/Demo': bad\n"}, 1},
        {"already failed (missing file, malformed load commands)",
         {"otool -L", 1, "", "llvm-otool: error: '/tmp/x/Demo.app/Demo': No such file or directory\n"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessOutput judged = LinkedFrameworksRule::judgeObjectToolOutput(c.captured, exe);
        EXPECT_EQ(judged.exitCode, c.expectedExitCode);
        EXPECT_EQ(judged.command, c.captured.command);
        EXPECT_EQ(judged.standardOutput, c.captured.standardOutput);
        EXPECT_EQ(judged.standardError, c.captured.standardError);
    }
}

TEST(LinkedFrameworksSourceLabelTest, NamesTheLoadPathsFileAndFramework)
{
    struct Case {
        std::string line;
        std::string label;
    };
    const std::vector<Case> cases{
        {"/System/Library/PrivateFrameworks/Foo.framework/Versions/A/Foo" + versions,
         "file=Foo|framework=Foo.framework"},
        {"@rpath/libSwiftWebKit.dylib" + versions, "file=libSwiftWebKit.dylib"},
        {"/Library/Jailbreak.framework/Sub.framework/Sub", "file=Sub|framework=Jailbreak.framework"},
        {"/Library/A.FRAMEWORK/A", "file=A"},
        {"DYLD_INSERT_LIBRARIES", "file=DYLD_INSERT_LIBRARIES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LinkedFrameworksRule::sourceLabel(c.line), c.label);
    }
}

// --- the rule, with the real object-file tool ---

class LinkedFrameworksRuleTest : public ::testing::Test {
protected:
    fs::path writeExecutable(const std::string& bytes)
    {
        const fs::path exe = tmp / "Demo.app" / "Demo";
        writeFile(exe, bytes);
        return exe;
    }

    TemporaryDirectory tmp;
    LinkedFrameworksRule rule;
};

TEST_F(LinkedFrameworksRuleTest, FlagsRiskyLoadCommandsWithTheirSources)
{
    const std::string privatePath = "/System/Library/PrivateFrameworks/Foo.framework/Versions/A/Foo";
    const std::string webKit = "@rpath/LIBswiftWEBKIT.dylib";
    const std::string twoMarkers = "/usr/lib/libJailbreakDYLD_INSERT_LIBRARIES.dylib";
    const fs::path exe = writeExecutable(MachOBuilder{}
                                             .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit")
                                             .loadDylib(privatePath)
                                             .weakDylib(webKit)
                                             .loadDylib("/usr/lib/libSystem.B.dylib")
                                             .loadDylib(twoMarkers)
                                             .build());

    const auto issues = rule.evaluate(test::ruleContext(tmp / "Demo.app", exe));

    ASSERT_EQ(issues.size(), 1u);
    const ScanIssue& issue = issues[0];
    EXPECT_EQ(issue.issueCode, "linked_frameworks_risky_reference");
    EXPECT_EQ(issue.severity, Severity::critical);
    EXPECT_EQ(issue.category, "Binary");
    EXPECT_EQ(issue.title, "Potentially risky linked framework/reference");
    ASSERT_EQ(issue.evidence.size(), 3u);

    const std::vector<std::pair<std::string, std::string>> expected{
        {privatePath, "file=Foo|framework=Foo.framework"},
        {webKit, "file=LIBswiftWEBKIT.dylib"},
        {twoMarkers, "file=libJailbreakDYLD_INSERT_LIBRARIES.dylib"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const DecodedEvidence decoded = EvidenceCodec::decode(issue.evidence[i]);
        // The trimmed line: the load path and the tool's version note.
        EXPECT_EQ(decoded.value.rfind(expected[i].first + " (", 0), 0u) << decoded.value;
        EXPECT_EQ(decoded.source, expected[i].second);
    }
    EXPECT_EQ(EvidenceCodec::decode(issue.evidence[0]).value, privatePath + versions);
}

TEST_F(LinkedFrameworksRuleTest, TheFoldersTheAppIsKeptInAreNoFinding)
{
    const fs::path exe = tmp / "JailbreakDemo" / "PrivateFrameworks" / "Demo.app" / "Demo";
    writeFile(exe, MachOBuilder{}.loadDylib("/usr/lib/libSystem.B.dylib").build());
    EXPECT_TRUE(rule.evaluate(test::ruleContext(exe.parent_path(), exe)).empty());
}

TEST_F(LinkedFrameworksRuleTest, AListingIsReadEvenWhenTheToolAlsoReportedAnError)
{
    const fs::path exe = writeExecutable(MachOBuilder{}.build());
    const std::string privatePath = "/System/Library/PrivateFrameworks/Foo.framework/Foo";
    auto runner = std::make_shared<test::ScriptedProcessRunner>([&](const ProcessInvocation&, const StreamCallback&) {
        return ProcessOutput{"otool -L", 0, exe.string() + ":\n\t" + privatePath + versions + "\n",
                             "llvm-otool: error: '" + exe.string() + "': truncated or malformed object\n"};
    });

    const auto issues = rule.evaluate(test::ruleContext(tmp / "Demo.app", exe, {}, {}, runner));

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "linked_frameworks_risky_reference");
    ASSERT_EQ(issues[0].evidence.size(), 1u);
    EXPECT_EQ(EvidenceCodec::decode(issues[0].evidence[0]).value, privatePath + versions);
}

// A listing a budget cut short is never read as the whole: the warning says
// which budget ended the tool.
TEST_F(LinkedFrameworksRuleTest, ARunEndedByABudgetGivesTheWarningWithTheReason)
{
    const fs::path exe = writeExecutable(MachOBuilder{}.build());
    const std::string stopped = "korvane: stopped llvm-otool after 1800 seconds, its time limit (KORVANE_TOOL_TIME_LIMIT)\n";
    auto runner = std::make_shared<test::ScriptedProcessRunner>([&](const ProcessInvocation&, const StreamCallback&) {
        return ProcessOutput{.command = "otool -L",
                             .exitCode = 9,
                             .standardOutput = exe.string() + ":\n\t/usr/lib/libSystem.B.dylib" + versions + "\n",
                             .standardError = stopped,
                             .limit = ProcessOutput::Limit::time};
    });

    const auto issues = rule.evaluate(test::ruleContext(tmp / "Demo.app", exe, {}, {}, runner));

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "linked_frameworks_inspection_failed");
    EXPECT_NE(issues[0].details.find(stopped), std::string::npos) << issues[0].details;
}

TEST_F(LinkedFrameworksRuleTest, PublicFrameworksOnlyGiveNoIssue)
{
    const fs::path exe = writeExecutable(MachOBuilder{}
                                             .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit")
                                             .loadDylib("/usr/lib/libSystem.B.dylib")
                                             .build());
    EXPECT_TRUE(rule.evaluate(test::ruleContext(tmp / "Demo.app", exe)).empty());
}

TEST_F(LinkedFrameworksRuleTest, AnUnreadableExecutableGivesTheWarningWithTheToolsMessages)
{
    const fs::path exe = writeExecutable("#!/bin/sh\necho not a binary\n");

    const auto issues = rule.evaluate(test::ruleContext(tmp / "Demo.app", exe));

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "linked_frameworks_inspection_failed");
    EXPECT_EQ(issues[0].severity, Severity::warning);
    EXPECT_EQ(issues[0].summary, "`otool -L` returned an error.");
    // The merged output as the tool printed it, line feed included.
    EXPECT_EQ(issues[0].details, exe.string() + ": is not an object file\n");
    EXPECT_TRUE(issues[0].evidence.empty());
}

TEST_F(LinkedFrameworksRuleTest, AMissingExecutableFileGivesTheWarning)
{
    const fs::path exe = tmp / "Demo.app" / "Gone";
    const auto issues = rule.evaluate(test::ruleContext(tmp / "Demo.app", exe));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].issueCode, "linked_frameworks_inspection_failed");
    EXPECT_NE(issues[0].details.find(exe.string()), std::string::npos) << issues[0].details;
}

TEST_F(LinkedFrameworksRuleTest, NoExecutableStartsNothing)
{
    auto runner = test::failingStartRunner();
    EXPECT_TRUE(rule.evaluate(test::ruleContext(tmp / "Demo.app", std::nullopt, {}, {}, runner)).empty());
    EXPECT_EQ(runner->callCount(), 0u);
}

TEST_F(LinkedFrameworksRuleTest, AToolThatCannotStartFailsTheRule)
{
    const fs::path exe = writeExecutable(MachOBuilder{}.build());
    auto runner = test::failingStartRunner();
    EXPECT_THROW(rule.evaluate(test::ruleContext(tmp / "Demo.app", exe, {}, {}, runner)), std::system_error);
    ASSERT_EQ(runner->callCount(), 1u);
    const ProcessInvocation call = runner->calls()[0];
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"-L", exe.string()}));
    EXPECT_EQ(call.executable, DeveloperTools::standard().otool);
    EXPECT_FALSE(call.currentDirectory);
    EXPECT_TRUE(call.environment.empty());
}

} // namespace
} // namespace korvane
