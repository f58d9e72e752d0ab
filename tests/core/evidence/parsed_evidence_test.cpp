#include "core/evidence/ParsedEvidence.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

ScanIssue issueWith(std::optional<std::string> code, std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = std::move(code);
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace

TEST(ParsedEvidence, SourcesAreInferredOnlyForEvidenceStoredWithout)
{
    struct Case {
        std::optional<std::string> code;
        std::string value;
        SourceMeta expected;
    };
    const Case cases[] = {
        // A value with a slash is a path: its last component is the file.
        {std::nullopt, "/tmp/x/App.app/PrivacyInfo.xcprivacy", {"PrivacyInfo.xcprivacy", {}, {}, {}}},
        {"info_plist_missing_required_key", "a/b/", {"b", {}, {}, {}}},
        {"ats_arbitrary_loads", "NSAllowsArbitraryLoads = true", {"Info.plist", {}, {}, {}}},
        {"privacy_manifest_missing", "x", {"PrivacyInfo.xcprivacy", {}, {}, {}}},
        {"hardcoded_secret_detected", "k", {"Binary output", {}, "Resolved from compiled artifact", {}}},
        {"mac_sandbox_missing", "x", {"App entitlements", {}, {}, {}}},
        {"build_setting_no_development_team", "x", {"project.pbxproj", {}, {}, {}}},
        // Codes without an inferred source, and findings without a code.
        {"info_plist_missing_required_key", "Info.plist key CFBundleVersion not found", {}},
        {"ATS_ARBITRARY_LOADS", "x", {}},
        {std::nullopt, "plain", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = parsedEvidence(issueWith(c.code, {c.value}));
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].value, c.value);
        EXPECT_EQ(parsed[0].meta, c.expected);
    }
}

TEST(ParsedEvidence, StoredSourceWinsAndIdsAreUniquePerPosition)
{
    const std::string located =
        EvidenceCodec::encode("Domain: a.example", EvidenceCodec::makeSource("Info.plist", std::nullopt, "p > q"));
    const auto parsed = parsedEvidence(issueWith("ats_exception_domains", {located, located, "raw__QZV_SRC__text"}));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].value, "Domain: a.example");
    EXPECT_EQ(parsed[0].meta, (SourceMeta{"Info.plist", {}, "p > q", {}}));
    EXPECT_EQ(parsed[0].id, "0-" + located);
    EXPECT_EQ(parsed[1].id, "1-" + located);
    EXPECT_EQ(parsed[2].value, "raw");
    EXPECT_EQ(parsed[2].meta, (SourceMeta{{}, {}, {}, "text"}));
}
