#include "core/rules/EncryptionRule.h"

#include "core/process/ProcessRunner.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/UnstartableRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::MachOBuilder;
using test::TemporaryDirectory;
using test::UnstartableRunner;
using test::writeFile;

ScanContext contextFor(std::optional<fs::path> executable, PlistDictionary infoPlist,
                       std::shared_ptr<ProcessRunning> runner = std::make_shared<ProcessRunner>())
{
    ScanContext context;
    context.inputURL = context.appURL = "/in/App.app";
    context.infoPlist = std::move(infoPlist);
    context.executableURL = std::move(executable);
    context.processRunner = std::move(runner);
    return context;
}

TEST(EncryptionRuleTest, IdentifiesItself)
{
    EXPECT_EQ(EncryptionRule{}.id(), "encryption");
    EXPECT_EQ(EncryptionRule{}.name(), "Encryption Compliance");
}

TEST(EncryptionRuleTest, MissingExecutableIsOneWarningAndStartsNothing)
{
    auto runner = std::make_shared<UnstartableRunner>();
    const auto issues = EncryptionRule{}.evaluate(contextFor(std::nullopt, {}, runner));
    EXPECT_EQ(runner->attempts, 0);
    ASSERT_EQ(issues.size(), 1u);
    const ScanIssue& issue = issues[0];
    EXPECT_EQ(issue.issueCode, "encryption_executable_missing");
    EXPECT_EQ(issue.severity, Severity::warning);
    EXPECT_EQ(issue.category, "Compliance");
    EXPECT_EQ(issue.title, "Executable not found for encryption checks");
    EXPECT_EQ(issue.summary, "App executable could not be inspected.");
    EXPECT_EQ(issue.details, "Without executable analysis, encryption usage declarations may be incomplete.");
    EXPECT_EQ(issue.recommendation, "Ensure CFBundleExecutable is set and points to a valid binary.");
    EXPECT_TRUE(issue.evidence.empty());
    EXPECT_TRUE(issue.issueParameters.empty());
}

TEST(EncryptionRuleTest, MarkersAndDeclarationDecideTheWarning)
{
    struct Case {
        const char* name;
        std::vector<std::string> strings;
        PlistDictionary infoPlist;
        std::vector<std::string> evidence; // empty: no issue
    };
    const Case cases[] = {
        {"no markers, no declaration", {"hello world", "plain text"}, {}, {}},
        {"lower-case tls inside a word", {"configure_mytlsstack"}, {}, {"TLS"}},
        {"table order, not binary order", {"CCCrypt", "CommonCrypto"}, {}, {"CommonCrypto", "CCCrypt"}},
        {"every marker", {"use_tls", "SECKEY", "cryptokit", "cccrypt", "commoncrypto"}, {},
         {"CommonCrypto", "CryptoKit", "SecKey", "CCCrypt", "TLS"}},
        {"declared true", {"CCCrypt"}, {{"ITSAppUsesNonExemptEncryption", true}}, {}},
        {"declared false", {"CCCrypt"}, {{"ITSAppUsesNonExemptEncryption", false}}, {}},
        {"declared as 0", {"CCCrypt"}, {{"ITSAppUsesNonExemptEncryption", 0}}, {}},
        {"declared as text", {"CCCrypt"}, {{"ITSAppUsesNonExemptEncryption", "NO"}}, {"CCCrypt"}},
        {"declared as 2", {"CCCrypt"}, {{"ITSAppUsesNonExemptEncryption", 2}}, {"CCCrypt"}},
        {"declaration without markers", {"nothing here"}, {{"ITSAppUsesNonExemptEncryption", "NO"}}, {}},
    };
    TemporaryDirectory tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachOBuilder builder;
        builder.arm64().executable();
        for (const auto& text : c.strings) builder.cstring(text);
        const fs::path executable = tmp / "App";
        writeFile(executable, builder.build());

        const auto issues = EncryptionRule{}.evaluate(contextFor(executable, c.infoPlist));
        if (c.evidence.empty()) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        const ScanIssue& issue = issues[0];
        EXPECT_EQ(issue.issueCode, "encryption_missing_declaration");
        EXPECT_EQ(issue.severity, Severity::warning);
        EXPECT_EQ(issue.category, "Compliance");
        EXPECT_EQ(issue.title, "Encryption usage detected without declaration");
        EXPECT_EQ(issue.summary, "Encryption-related symbols exist but ITSAppUsesNonExemptEncryption is missing.");
        EXPECT_EQ(issue.details, "App Store Connect requires explicit encryption metadata for export compliance.");
        EXPECT_EQ(issue.recommendation, "Set ITSAppUsesNonExemptEncryption to true/false based on your implementation.");
        EXPECT_EQ(issue.evidence, c.evidence);
    }
}

TEST(EncryptionRuleTest, UnreadableExecutableFindsNothing)
{
    TemporaryDirectory tmp;
    // strings fails on a missing file and prints nothing to standard output.
    EXPECT_TRUE(EncryptionRule{}.evaluate(contextFor(tmp / "missing", {})).empty());
}

TEST(EncryptionRuleTest, ToolThatCannotStartFailsTheRule)
{
    auto runner = std::make_shared<UnstartableRunner>();
    EXPECT_THROW(EncryptionRule{}.evaluate(contextFor("/in/App.app/App", {}, runner)), std::system_error);
    EXPECT_EQ(runner->attempts, 1);
}

} // namespace
} // namespace korvane
