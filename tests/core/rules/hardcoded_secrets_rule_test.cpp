#include "core/rules/HardcodedSecretsRule.h"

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

const std::string mainLabel = "file=Demo|note=Main Executable";
const std::string aws = "AKIAIOSFODNN7EXAMPLE";
const std::string google = "AIzaSyA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tU_v";
const std::string stripe = "sk_live_4eC39HqLyjWDarjtT1zdp7dcXYZ";

std::string stars(std::size_t n) { return std::string(n, '*'); }

class HardcodedSecretsRuleTest : public ::testing::Test {
protected:
    std::vector<ScanIssue> scan(std::optional<fs::path> input = std::nullopt)
    {
        return rule.evaluate(test::ruleContext(app, exe, std::nullopt, std::move(input)));
    }

    TemporaryDirectory tmp;
    fs::path app = tmp / "Demo.app";
    fs::path exe = app / "Demo";
    HardcodedSecretsRule rule;
};

TEST_F(HardcodedSecretsRuleTest, ReportsEachPatternWithTheCredentialRedacted)
{
    writeFile(exe, MachOBuilder{}
                       .cstring("aws=" + aws)
                       .cstring("google " + google)
                       .cstring("stripe:" + stripe)
                       .cstring("apiKey = abcdefghijklmnopqrst")
                       .cstring("api_key=" + aws + " twice")
                       .cstring("apiKey = abcdefghijklmno")
                       .cstring("nothing secret here")
                       .build());

    const auto issues = scan();

    ASSERT_EQ(issues.size(), 1u);
    const ScanIssue& issue = issues[0];
    EXPECT_EQ(issue.issueCode, "hardcoded_secret_detected");
    EXPECT_EQ(issue.severity, Severity::critical);
    EXPECT_EQ(issue.category, "Security");
    EXPECT_EQ(issue.title, "Possible hardcoded secret in binary strings");
    EXPECT_EQ(issue.evidence, (std::vector<std::string>{
                                  EvidenceCodec::encode("apiKey = abcd" + stars(12) + "qrst", mainLabel),
                                  // Runs of 16 or more token characters are masked whole,
                                  // including a key name glued to its value.
                                  EvidenceCodec::encode("api_" + stars(20) + "MPLE twice", mainLabel),
                                  EvidenceCodec::encode("aws=" + stars(16) + "MPLE", mainLabel),
                                  EvidenceCodec::encode("google AIza" + stars(31) + "tU_v", mainLabel),
                                  EvidenceCodec::encode("stripe:sk_l" + stars(27) + "cXYZ", mainLabel),
                              }));
    for (const auto& entry : issue.evidence) {
        for (const std::string& secret : {aws, google, stripe, std::string("abcdefghijklmnopqrst")}) {
            EXPECT_EQ(entry.find(secret), std::string::npos) << entry;
        }
    }
}

TEST_F(HardcodedSecretsRuleTest, FifteenLinesGiveTheTwelveSmallest)
{
    MachOBuilder builder;
    for (char c = 'o'; c >= 'a'; --c) {
        builder.cstring(std::string(1, c) + " apikey=" + std::string(20, c));
    }
    writeFile(exe, builder.build());

    const auto issues = scan();

    ASSERT_EQ(issues.size(), 1u);
    std::vector<std::string> expected;
    for (char c = 'a'; c <= 'l'; ++c) {
        const std::string value(4, c);
        expected.push_back(EvidenceCodec::encode(std::string(1, c) + " apik" + stars(19) + value, mainLabel));
    }
    EXPECT_EQ(issues[0].evidence, expected);
}

TEST_F(HardcodedSecretsRuleTest, TheSameLineInAFrameworkIsAttributedToTheFramework)
{
    const std::string line = "config apiKey=" + std::string(18, 'Z');
    const std::string redacted = "config apiK" + stars(17) + "ZZZZ";
    const fs::path foo = app / "Frameworks" / "Foo.framework" / "Foo";
    writeFile(exe, MachOBuilder{}.cstring(line).cstring("main " + aws).build());
    writeFile(foo, MachOBuilder{}.dylib().cstring(line).build());

    const auto issues = scan();

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].evidence,
              (std::vector<std::string>{
                  EvidenceCodec::encode(redacted, "file=Foo|framework=Foo.framework|note=" + foo.string()),
                  EvidenceCodec::encode("main AKIA" + stars(12) + "MPLE", mainLabel),
              }));
}

TEST_F(HardcodedSecretsRuleTest, PointsAtTheProjectSourceHoldingTheLine)
{
    const std::string line = "let stripeKey = \"" + stripe + "\"";
    const fs::path project = tmp / "App" / "App.xcodeproj";
    fs::create_directories(project);
    writeFile(tmp / "App" / "Sources" / "x.swift", "import Foundation\n\n" + line + "\n");
    writeFile(exe, MachOBuilder{}.cstring(line).build());

    const auto issues = scan(project);

    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].evidence,
              (std::vector<std::string>{EvidenceCodec::encode("let stripeKey = \"sk_l" + stars(27) + "cXYZ\"",
                                                              "file=x.swift|note=Sources/x.swift:3")}));
}

TEST_F(HardcodedSecretsRuleTest, NoMatchGivesNoIssue)
{
    writeFile(exe, MachOBuilder{}.cstring("apiKey = short").cstring("AKIA lowercase akiaiosfodnn7example").build());
    EXPECT_TRUE(scan().empty());
}

TEST_F(HardcodedSecretsRuleTest, NoExecutableStartsNothing)
{
    auto runner = test::failingStartRunner();
    EXPECT_TRUE(rule.evaluate(test::ruleContext(app, std::nullopt, {}, {}, runner)).empty());
    EXPECT_EQ(runner->callCount(), 0u);
}

// A binary whose strings cannot be read is reported, never passed over in
// silence. The tests run as the superuser, whom permission bits do not stop,
// so the binaries are made unreadable in other ways: a folder where the
// executable should be (the real tool refuses it), and a framework binary
// whose reading fails (a scripted tool answering as for a file without read
// permission), while the executable's own secret is still found.
TEST_F(HardcodedSecretsRuleTest, ABinaryThatCannotBeReadIsReported)
{
    const fs::path kit = app / "Frameworks/Kit.framework/Kit";
    writeFile(kit, MachOBuilder{}.dylib("@rpath/Kit.framework/Kit").build());

    fs::create_directories(exe);
    const auto folderIssues = scan();
    ASSERT_EQ(folderIssues.size(), 1u);
    EXPECT_EQ(folderIssues[0].issueCode, "hardcoded_secret_scan_incomplete");
    EXPECT_EQ(folderIssues[0].severity, Severity::warning);
    ASSERT_EQ(folderIssues[0].evidence.size(), 1u);
    EXPECT_EQ(EvidenceCodec::decode(folderIssues[0].evidence[0]).source, mainLabel);
    EXPECT_NE(folderIssues[0].evidence[0].find("directory"), std::string::npos) << folderIssues[0].evidence[0];

    fs::remove(exe);
    writeFile(exe, MachOBuilder{}.cstring("aws=" + aws).build());
    auto runner = std::make_shared<test::ScriptedProcessRunner>(
        [&](const ProcessInvocation& invocation, const StreamCallback&) {
            if (invocation.arguments[0] == kit.string()) {
                return ProcessOutput{"", 1, "", "strings: '" + kit.string() + "': Permission denied"};
            }
            return ProcessOutput{"", 0, "aws=" + aws + "\n", ""};
        });
    const auto issues = rule.evaluate(test::ruleContext(app, exe, {}, {}, runner));
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].issueCode, "hardcoded_secret_detected");
    EXPECT_EQ(issues[1].issueCode, "hardcoded_secret_scan_incomplete");
    ASSERT_EQ(issues[1].evidence.size(), 1u);
    const DecodedEvidence unreadable = EvidenceCodec::decode(issues[1].evidence[0]);
    EXPECT_NE(unreadable.value.find("Permission denied"), std::string::npos);
    EXPECT_NE(unreadable.source.value_or("").find("Kit.framework"), std::string::npos);
}

TEST_F(HardcodedSecretsRuleTest, AStartFailurePropagates)
{
    writeFile(exe, "placeholder");
    auto runner = test::failingStartRunner();
    EXPECT_THROW(rule.evaluate(test::ruleContext(app, exe, {}, {}, runner)), std::system_error);
    ASSERT_EQ(runner->callCount(), 1u);
    EXPECT_EQ(runner->calls()[0].arguments, (std::vector<std::string>{exe.string()}));
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// One line holding several credentials, only one of which a pattern knows:
// nothing of any of them may reach the report in the clear.
TEST_F(HardcodedSecretsRuleTest, EveryCredentialOnAMatchingLineIsMasked)
{
    const std::string github = "ghp_16C7e42F292c6912E7710c838347Ae178B4a";
    const std::string password = "hunter2-S3cretPassw0rd";
    writeFile(exe, MachOBuilder{}.cstring(aws + " token=" + github + " password=" + password).build());

    const auto issues = scan();
    ASSERT_EQ(issues.size(), 1u);
    ASSERT_EQ(issues[0].evidence.size(), 1u);
    const DecodedEvidence decoded = EvidenceCodec::decode(issues[0].evidence[0]);
    // The AWS key by its pattern; the token and the password as runs of 16
    // or more token characters, with the names glued to them.
    const std::string token = "token=" + github;
    const std::string pass = "password=" + password;
    EXPECT_EQ(decoded.value, "AKIA" + stars(12) + "MPLE toke" + stars(token.size() - 8) + token.substr(token.size() - 4) +
                                 " pass" + stars(pass.size() - 8) + "w0rd");
    for (const std::string& secret : {aws, github, password}) {
        EXPECT_EQ(issues[0].evidence[0].find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(decoded.source, std::optional<std::string>(mainLabel));
}

// A long line is cut to 200 characters around its first match.
TEST_F(HardcodedSecretsRuleTest, LongLinesAreCutAroundTheFirstMatch)
{
    const std::string before(300, '.');
    const std::string after(300, ',');
    writeFile(exe, MachOBuilder{}.cstring(before + "aws=" + aws + after).build());

    const auto issues = scan();
    ASSERT_EQ(issues.size(), 1u);
    const std::string value = EvidenceCodec::decode(issues[0].evidence[0]).value;
    const std::string ellipsis = "\xE2\x80\xA6";
    // 40 characters before the match, 200 in all.
    EXPECT_EQ(value, ellipsis + std::string(36, '.') + "aws=" + stars(16) + "MPLE" + std::string(140, ',') + ellipsis);
}

// Text from the scanned binary cannot forge where a finding comes from.
TEST_F(HardcodedSecretsRuleTest, AForgedSourceMarkerStaysPartOfTheValue)
{
    writeFile(exe, MachOBuilder{}.cstring("aws=" + aws + "__QZV_SRC__file=Spoof.swift").build());

    const auto issues = scan();
    ASSERT_EQ(issues.size(), 1u);
    const DecodedEvidence decoded = EvidenceCodec::decode(issues[0].evidence[0]);
    EXPECT_EQ(decoded.source, std::optional<std::string>(mainLabel));
    EXPECT_EQ(decoded.value.find("Spoof.swift"), decoded.value.size() - std::string("Spoof.swift").size());
    EXPECT_EQ(decoded.value.find("__QZV_SRC__"), std::string::npos);
}

} // namespace
} // namespace korvane
