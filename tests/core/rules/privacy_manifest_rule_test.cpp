/*
 * Tests PrivacyManifestRule by pointing a ScanContext at a manifest path, or at none, and checking
 * the issues it returns. A missing path yields one warning with no evidence. A readable manifest
 * yields either no issue or one Privacy issue whose evidence is the manifest path. Files that
 * cannot be read or parsed make evaluate throw instead of reporting. Each call builds a fresh
 * rule, so no state carries between evaluations.
 */
#include "core/rules/PrivacyManifestRule.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFile;

// Only the manifest path varies between tests. The input and app paths share one fixed value that
// is never created on disk, so every result here comes from the manifest alone.
ScanContext contextFor(std::optional<fs::path> manifest)
{
    ScanContext context;
    context.inputURL = context.appURL = "/in/App.app";
    context.privacyManifestURL = std::move(manifest);
    return context;
}

TEST(PrivacyManifestRuleTest, IdentifiesItself)
{
    EXPECT_EQ(PrivacyManifestRule{}.id(), "privacy-manifest");
    EXPECT_EQ(PrivacyManifestRule{}.name(), "Privacy Manifest");
}

TEST(PrivacyManifestRuleTest, MissingManifestIsAWarning)
{
    // std::nullopt is a bundle without a manifest, which is reported as a finding, unlike a path
    // to a file that is absent (see the last test).
    const auto issues = PrivacyManifestRule{}.evaluate(contextFor(std::nullopt));
    ASSERT_EQ(issues.size(), 1u);
    const ScanIssue& issue = issues[0];
    EXPECT_EQ(issue.issueCode, "privacy_manifest_missing");
    EXPECT_EQ(issue.severity, Severity::warning);
    EXPECT_EQ(issue.category, "Privacy");
    EXPECT_EQ(issue.title, "Privacy manifest missing");
    EXPECT_EQ(issue.summary, "PrivacyInfo.xcprivacy was not found in the app bundle.");
    EXPECT_EQ(issue.details, "Apps and SDKs accessing required reason APIs should provide a privacy manifest.");
    EXPECT_EQ(issue.recommendation, "Add PrivacyInfo.xcprivacy and declare collected data and required reason API usage.");
    // Unlike the content findings below, the missing case cites no file, since there is none to
    // cite.
    EXPECT_TRUE(issue.evidence.empty());
}

TEST(PrivacyManifestRuleTest, ManifestContentDecidesTheFinding)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> code; // none: no issue
    };
    // The root type and one key decide the outcome: a dictionary lacking
    // NSPrivacyCollectedDataTypes is a warning and a non-dictionary root is critical. The key's
    // presence is enough even with an empty array or a boolean value, and XML and binary plists
    // are read alike.
    const Case cases[] = {
        {"empty dictionary", PropertyList::toXml(PlistDictionary{}), "privacy_manifest_missing_collected_data"},
        {"array", PropertyList::toXml(PlistArray{"a"}), "privacy_manifest_invalid_format"},
        {"string", PropertyList::toXml(PlistValue("text")), "privacy_manifest_invalid_format"},
        {"empty declaration", PropertyList::toXml(PlistDictionary{{"NSPrivacyCollectedDataTypes", PlistArray{}}}),
         std::nullopt},
        {"binary form", PropertyList::toBinary(PlistDictionary{{"NSPrivacyCollectedDataTypes", false}}), std::nullopt},
        {"other keys only", PropertyList::toBinary(PlistDictionary{{"NSPrivacyTracking", false}}),
         "privacy_manifest_missing_collected_data"},
    };
    TemporaryDirectory tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is reused and rewritten for each case, so each evaluation sees only
        // that case's bytes.
        const fs::path manifest = tmp / "PrivacyInfo.xcprivacy";
        writeFile(manifest, c.bytes);
        const auto issues = PrivacyManifestRule{}.evaluate(contextFor(manifest));
        if (!c.code) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].issueCode, c.code);
        EXPECT_EQ(issues[0].evidence, std::vector<std::string>{manifest.string()});
        EXPECT_EQ(issues[0].category, "Privacy");
        if (*c.code == "privacy_manifest_invalid_format") {
            EXPECT_EQ(issues[0].severity, Severity::critical);
            EXPECT_EQ(issues[0].title, "Invalid privacy manifest format");
            EXPECT_EQ(issues[0].summary, "PrivacyInfo.xcprivacy is malformed.");
            EXPECT_EQ(issues[0].details, "The manifest could not be parsed as a property list dictionary.");
            EXPECT_EQ(issues[0].recommendation, "Validate the manifest in Xcode and correct plist structure.");
        } else {
            EXPECT_EQ(issues[0].severity, Severity::warning);
            EXPECT_EQ(issues[0].title, "Privacy manifest missing collected data declaration");
            EXPECT_EQ(issues[0].summary, "NSPrivacyCollectedDataTypes key is missing.");
            EXPECT_EQ(issues[0].details,
                      "If your app collects data, the manifest should declare data categories and tracking status.");
            EXPECT_EQ(issues[0].recommendation, "Add NSPrivacyCollectedDataTypes with accurate declarations.");
        }
    }
}

TEST(PrivacyManifestRuleTest, UnreadableOrUnparsableManifestFailsTheRule)
{
    TemporaryDirectory tmp;
    // An empty or garbled file raises PlistError instead of the invalid-format finding; the cases
    // above show that finding only for a parsable non-dictionary root.
    writeFile(tmp / "empty.xcprivacy", "");
    EXPECT_THROW(PrivacyManifestRule{}.evaluate(contextFor(tmp / "empty.xcprivacy")), PlistError);
    writeFile(tmp / "noise.xcprivacy", std::string("\x01\x02\xfe\xff not a plist", 16));
    EXPECT_THROW(PrivacyManifestRule{}.evaluate(contextFor(tmp / "noise.xcprivacy")), PlistError);
    // A directory, or a path that does not exist, surfaces as a filesystem_error; only an absent
    // optional path becomes the missing-manifest warning.
    fs::create_directories(tmp / "folder.xcprivacy");
    EXPECT_THROW(PrivacyManifestRule{}.evaluate(contextFor(tmp / "folder.xcprivacy")), fs::filesystem_error);
    EXPECT_THROW(PrivacyManifestRule{}.evaluate(contextFor(tmp / "gone.xcprivacy")), fs::filesystem_error);
}

} // namespace
} // namespace korvane
