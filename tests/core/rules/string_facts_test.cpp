#include "core/rules/support/StringFacts.h"

#include "core/rules/support/CodeUnits.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// One pass over a strings output gathers what every rule asks about it:
// the default and extended credential lines (deduplicated), the searched
// texts in any letter case, the watched selectors as whole lines only, and
// the review texts.
TEST(StringFactsTest, OnePassGathersWhatEveryRuleAsksAbout)
{
    const std::string aws = "key AKIAIOSFODNN7EXAMPLE";
    const std::string github = "ghp_" + std::string(36, 'a');
    const std::string output = aws + "\n" + github + "\n" + aws + "\n" +
                               "uses commoncrypto here\n"
                               "xsystemUptime\n"
                               "registerForRemoteNotifications\n"
                               "open prefs:root=General\n"
                               "\n"
                               "JAILBREAK check\r\n";
    const StringFacts facts = StringFacts::gather(ProcessOutput{"strings", 0, output, ""});

    EXPECT_EQ(facts.exitCode, 0);
    EXPECT_EQ(facts.secretLines, (std::map<std::string, bool>{{aws, true}, {github, false}}));
    for (const auto& [text, contained] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"CommonCrypto", true}, {"jailbreak", true}, {"ptrace", false}, {"CryptoKit", false}}) {
        EXPECT_EQ(facts.contains(text), contained) << text;
    }
    ASSERT_TRUE(CodeUnits::isWatchedString("systemUptime"));
    EXPECT_EQ(facts.watchedLines, (std::set<std::string, std::less<>>{"registerForRemoteNotifications"}));
    ASSERT_TRUE(facts.reviewHits.contains(std::string_view("prefs:root")));
    EXPECT_EQ(facts.reviewHits.at("prefs:root"), "open prefs:root=General");
}

// A failed run is not searched for credentials (the secrets rule reports it
// as unreadable, with the tool's first line of complaint), but its output
// is still searched for the other texts, as the rules always did.
TEST(StringFactsTest, AFailedRunKeepsItsComplaintAndIsNotSearchedForCredentials)
{
    const StringFacts failed = StringFacts::gather(
        ProcessOutput{"strings", 1, "key AKIAIOSFODNN7EXAMPLE\nSecKey\n", "strings: Permission denied\nmore\n"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.failure, "strings: Permission denied");
    EXPECT_TRUE(failed.secretLines.empty());
    EXPECT_TRUE(failed.contains("SecKey"));

    const StringFacts silent = StringFacts::gather(ProcessOutput{"strings", 3, "", ""});
    EXPECT_EQ(silent.failure, "the strings tool exited with status 3");
}

} // namespace
} // namespace korvane
