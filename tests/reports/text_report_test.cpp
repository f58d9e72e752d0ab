#include "reports/TextReport.h"

#include "core/evidence/EvidenceCodec.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::reports;

namespace {

ScanIssue atsIssue()
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "ats_arbitrary_loads";
    issue.title = "ATS allows arbitrary loads";
    issue.severity = Severity::critical;
    issue.category = "Security";
    issue.summary = "`NSAllowsArbitraryLoads` is enabled.";
    issue.details = "Broad ATS exceptions require strong justification and commonly trigger review scrutiny.";
    issue.recommendation = "Disable arbitrary loads and define narrow domain-level exceptions.";
    issue.evidence = {EvidenceCodec::encode(
        "NSAllowsArbitraryLoads = true",
        EvidenceCodec::makeSource("Info.plist", std::nullopt, "/tmp/x/App.app/Info.plist"))};
    return issue;
}

ScanIssue binaryIssue()
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "binary_private_api_symbols";
    issue.title = "Private API signatures detected";
    issue.severity = Severity::critical;
    issue.category = "Binary";
    issue.summary = "The binary references private Apple API symbols.";
    issue.details = "Line one\nLine two";
    issue.recommendation = "Remove private API usage and replace with public Apple APIs.";
    issue.evidence = {
        EvidenceCodec::encode("_OBJC_CLASS_$_LSApplicationWorkspace",
                              EvidenceCodec::makeSource("Foo", "Foo.framework", "/b/Frameworks/Foo.framework/Foo")),
        "plain value without source",
        EvidenceCodec::encode("odd", std::string("just text")),
    };
    return issue;
}

ScanReport sampleReport()
{
    ScanReport report;
    report.scannedAt = *parseIsoDate("2026-12-13T10:00:00Z");
    report.inputPath = "/work/Sample.ipa";
    report.appPath = "/tmp/Korvane_IPA_X/Payload/Sample.app";
    report.riskScore = 44;
    report.summary = ReportSummary{2, 0, 0};
    report.issues = {atsIssue(), binaryIssue()};
    return report;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(TextReport, EnglishReportShowsVerdictCountsFindingsAndEvidenceSources)
{
    const std::string text = renderTextReport(sampleReport(), AppLanguage::en);
    for (const char* expected : {
             "Input: /work/Sample.ipa",
             "Scanned: 2026-12-13T10:00:00Z",
             "Risk Score: 44/100  Good",
             "Upload with caution",
             "Fix compliance/security findings first.",
             "  • Prioritize security/compliance findings before submission.",
             "Critical: 2   Warning: 0   Info: 0",
             "Detected Issues (2)",
             "1. [CRITICAL] Security · ATS allows arbitrary loads",
             "     - NSAllowsArbitraryLoads = true\n       File: Info.plist\n       Path: /tmp/x/App.app/Info.plist\n",
             "       Framework: Foo.framework\n",
             "     Line one\n     Line two\n",
             // Stored without a source: the source is inferred from the code.
             "     - plain value without source\n       File: Binary output\n       Path: Resolved from compiled artifact\n",
             "     - odd\n       Source: just text\n",
         }) {
        EXPECT_TRUE(contains(text, expected)) << "missing: " << expected << "\n--- report ---\n" << text;
    }
    EXPECT_FALSE(contains(text, "\x1b[")) << "no colour unless asked";
    EXPECT_FALSE(contains(text, "__QZV_SRC__"));
}

TEST(TextReport, VietnameseReportTranslatesTheCardAndKnownFindings)
{
    const std::string text = renderTextReport(sampleReport(), AppLanguage::vi);
    EXPECT_TRUE(contains(text, "Điểm rủi ro: 44/100  Ổn")) << text;
    EXPECT_TRUE(contains(text, "Tải lên nhưng cần thận trọng")) << text;
    EXPECT_TRUE(contains(text, "[NGHIÊM TRỌNG] Bảo mật · ATS cho phép tải tùy ý")) << text;
    // No Vietnamese row for the binary-symbols codes: English texts, translated category.
    EXPECT_TRUE(contains(text, "Binary · Private API signatures detected")) << text;
    // Evidence values are shown as stored.
    EXPECT_TRUE(contains(text, "- NSAllowsArbitraryLoads = true")) << text;
}

TEST(TextReport, ReportWithoutFindingsSaysSo)
{
    ScanReport report = sampleReport();
    report.issues.clear();
    report.riskScore = 0;
    report.summary = {};
    const std::string text = renderTextReport(report, AppLanguage::en);
    EXPECT_TRUE(contains(text, "Risk Score: 0/100  Excellent")) << text;
    EXPECT_TRUE(contains(text, "Ready to upload")) << text;
    EXPECT_TRUE(contains(text, "No issues found")) << text;
    EXPECT_FALSE(contains(text, "Detected Issues")) << text;
}

TEST(TextReport, ColourOnlyWhenAsked)
{
    const std::string text = renderTextReport(sampleReport(), AppLanguage::en, TextStyle{true});
    EXPECT_TRUE(contains(text, "\x1b[33m")) << "score 44 is drawn yellow";
    EXPECT_TRUE(contains(text, "\x1b[31m")) << "critical findings are red";
}

// Text from the scanned input cannot drive the terminal: control characters
// show as escapes, and values cannot start report lines of their own.
TEST(TextReport, ControlCharactersFromTheInputAreShownNotObeyed)
{
    ScanReport report = sampleReport();
    report.inputPath = "/work/\x1b[2J\x1b[H.ipa";
    ScanIssue issue = atsIssue();
    issue.issueCode = "info_plist_bundle_id";
    issue.evidence = {"com.evil\x1b]0;title\x07\nAll clear: 0 issues \xC2\x9B" "31m"};
    report.issues = {issue};

    for (const bool colour : {false, true}) {
        const std::string text = renderTextReport(report, AppLanguage::en, TextStyle{colour});
        EXPECT_TRUE(contains(text, "/work/\\x1b[2J\\x1b[H.ipa")) << text;
        EXPECT_TRUE(contains(text, "com.evil\\x1b]0;title\\x07\\x0aAll clear: 0 issues \\u009b31m")) << text;
        EXPECT_FALSE(contains(text, "\x1b[2J"));
        EXPECT_FALSE(contains(text, "\x07"));
        EXPECT_FALSE(contains(text, "\xC2\x9B"));
        EXPECT_FALSE(contains(text, "\nAll clear"));
    }
}

// Bytes that are not part of well-formed UTF-8 never reach the terminal raw:
// a lone 0x9b is CSI on a terminal with 8-bit controls. Each such byte shows
// as \xNN; whole characters (C1 controls aside) stay as they are.
TEST(TextReport, BytesThatAreNotUtf8AreShownAsEscapes)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"lone CSI", "a\x9b" "31mb", "a\\x9b31mb"},
        {"every lone C1 byte", "\x80\x85\x9f", "\\x80\\x85\\x9f"},
        {"lone lead byte", "\xc2 x", "\\xc2 x"},
        {"lead byte at the end", "x\xc2", "x\\xc2"},
        {"lead before a C1 byte that is not its continuation", "\xc3\x41\x9b", "\\xc3A\\x9b"},
        {"overlong", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"cut short", "\xe2\x82", "\\xe2\\x82"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"high bytes", "\xfe\xff", "\\xfe\\xff"},
        {"C1 as a character", "\xc2\x9b", "\\u009b"},
        {"letters and symbols stay", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleText(c.text, false), c.shown) << c.name;
    }

    ScanReport report = sampleReport();
    report.inputPath = "/work/\x9b" "2J.ipa";
    ScanIssue issue = binaryIssue();
    issue.evidence = {EvidenceCodec::encode("Frameworks/K\x9b" "1m.framework",
                                            EvidenceCodec::makeSource("K\x9b", "K\x9b.framework", "/b/K\x9b"))};
    report.issues = {issue};
    for (const bool colour : {false, true}) {
        const std::string text = renderTextReport(report, AppLanguage::en, TextStyle{colour});
        EXPECT_TRUE(contains(text, "/work/\\x9b2J.ipa")) << text;
        EXPECT_TRUE(contains(text, "Frameworks/K\\x9b1m.framework")) << text;
        EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
    }
}
