// The command's HTML, Markdown and Xcode-line formats on the built-in sample:
// as an Xcode Run Script phase runs it (findings on standard output, the exit
// status failing the build), and in Vietnamese.

#include "core/process/ProcessRunner.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

ProcessOutput korvaneScan(const TemporaryDirectory& tmp, std::vector<std::string> arguments,
                          std::map<std::string, std::string> environment = {})
{
    fs::create_directories(tmp / "scratch");
    environment.insert({{"TMPDIR", (tmp / "scratch").string()},
                        {"XDG_CONFIG_HOME", (tmp / "config").string()},
                        {"LC_ALL", "C"},
                        {"LANG", "C"}});
    arguments.insert(arguments.begin(), "scan");
    ProcessRunner runner;
    return runner.run(ProcessInvocation{binaryDir() / "bin" / "korvane", std::move(arguments), tmp.path(), environment});
}

TEST(PageFormats, XcodeLinesOnStandardOutputAndTheThresholdFailsThePhase)
{
    TemporaryDirectory tmp;
    const fs::path sample = binaryDir() / "samples" / "KorvaneSample.ipa";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    const auto failing = korvaneScan(tmp, {sample.string(), "--quiet", "--format", "xcode", "--fail-on", "critical"},
                                     {{"SRCROOT", "/Users/dev/App"}});
    EXPECT_EQ(failing.exitCode, 1) << failing.standardError;
    EXPECT_EQ(failing.standardError, "");
    ASSERT_FALSE(failing.standardOutput.empty());
    EXPECT_TRUE(failing.standardOutput.starts_with(sample.string() + ": error: [Korvane] ")) << failing.standardOutput;

    const auto reporting = korvaneScan(tmp, {sample.string(), "--quiet", "--format", "xcode", "--language", "vi"});
    EXPECT_EQ(reporting.exitCode, 0) << reporting.standardError;
    EXPECT_NE(reporting.standardOutput.find(": error: [Korvane] "), std::string::npos);
    EXPECT_NE(reporting.standardOutput, failing.standardOutput) << "the messages are in Vietnamese";
    EXPECT_TRUE(fs::is_empty(tmp / "scratch"));
}

TEST(PageFormats, HtmlAndMarkdownFilesBesideEachOther)
{
    TemporaryDirectory tmp;
    const fs::path sample = binaryDir() / "samples" / "KorvaneSample.ipa";
    const auto out = korvaneScan(tmp, {sample.string(), "--quiet", "--format", "markdown", "--report", "html=r.html",
                                       "--language", "vi"});
    ASSERT_EQ(out.exitCode, 0) << out.standardError;
    EXPECT_TRUE(out.standardOutput.starts_with("### Korvane")) << out.standardOutput.substr(0, 200);
    EXPECT_NE(out.standardOutput.find("Điểm rủi ro"), std::string::npos);
    const std::string html = readFile(tmp / "r.html");
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"vi\">"));
    EXPECT_NE(html.find("Điểm rủi ro"), std::string::npos);
}

} // namespace
