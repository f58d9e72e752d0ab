#include "core/rules/StringsExtractor.h"

#include "core/process/ProcessRunner.h"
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

} // namespace
} // namespace korvane
