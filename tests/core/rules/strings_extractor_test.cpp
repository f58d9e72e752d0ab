#include "core/rules/StringsExtractor.h"

#include "core/process/ProcessRunner.h"
#include "core/rules/BinarySymbolsRule.h"
#include "support/MachOBuilder.h"
#include "support/ScriptedProcessRunner.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(StringsExtractorTest, StartsTheToolWithThePathAlone)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    const ProcessInvocation invocation = StringsExtractor::invocation(tools, "/b/App.app/App");
    EXPECT_EQ(invocation.executable, tools.strings);
    EXPECT_EQ(invocation.arguments, std::vector<std::string>{"/b/App.app/App"});
    EXPECT_EQ(invocation.currentDirectory, std::nullopt);
    EXPECT_TRUE(invocation.environment.empty());
}

TEST(StringsExtractorTest, RelativePathCannotPassForAnOption)
{
    const ProcessInvocation invocation = StringsExtractor::invocation(DeveloperTools::standard(), "-a/App");
    ASSERT_EQ(invocation.arguments.size(), 1u);
    EXPECT_EQ(invocation.arguments[0], (fs::current_path() / "-a/App").string());
}

TEST(StringsExtractorTest, PrintsTheStringsOfAFile)
{
    test::TemporaryDirectory tmp;
    static constexpr char bytes[] = "\x01\x02needle-one\x00\x03more text here\x00";
    test::writeFile(tmp / "-v", std::string(bytes, sizeof bytes - 1));
    ProcessRunner runner;
    const ProcessOutput output = *StringsExtractor::run(runner, DeveloperTools::standard(), tmp / "-v");
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.standardOutput, "needle-one\nmore text here\n");
}

// A run a budget cut short holds part of an answer at best: reading it as a
// binary's whole strings or symbols would report a clean binary. Both
// readers of binaries fail with the reason instead.
TEST(StringsExtractorTest, ARunCutShortByABudgetIsAnErrorNotAnAnswer)
{
    test::TemporaryDirectory tmp;
    const fs::path binary = tmp / "App";
    test::writeFile(binary, test::MachOBuilder{}.build());
    for (const auto limit : {ProcessOutput::Limit::time, ProcessOutput::Limit::memory}) {
        auto runner = std::make_shared<test::ScriptedProcessRunner>(
            [limit](const ProcessInvocation& invocation, const StreamCallback&) {
                return ProcessOutput{.command = invocation.commandText(),
                                     .exitCode = 9,
                                     .standardOutput = "_ptrace\n",
                                     .standardError = "korvane: stopped the tool, its limit\n",
                                     .limit = limit};
            });
        try {
            (void)StringsExtractor::run(*runner, DeveloperTools::standard(), binary);
            ADD_FAILURE() << "a cut-short run was read as the binary's strings";
        } catch (const ToolLimitError& error) {
            EXPECT_NE(std::string(error.what()).find("stopped the tool, its limit"), std::string::npos) << error.what();
        }
        ScanContext context;
        context.appURL = tmp.path();
        context.processRunner = runner;
        EXPECT_THROW(BinarySymbolsRule::collectCorpus(BinaryTarget{binary, "App", std::nullopt}, context),
                     ToolLimitError);
    }
}

} // namespace
} // namespace korvane
