// The SARIF, JUnit and text writers over a report with findings of every
// severity whose evidence points into a removed unpacking folder, checked
// against small golden files; and the path rewriting and fingerprints that
// they share.

#include "reports/Fingerprint.h"
#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/models/ReportJson.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvane;
using namespace korvane::reports;
using namespace korvane::test;

namespace {

constexpr const char* scratch = "/var/folders/zz/T/Korvane_IPA_0E3C5B2A-1111-4222-8333-944455556666";

ScanIssue issue(std::optional<std::string> code, Severity severity, std::string category, std::string title,
                std::vector<std::string> evidence)
{
    ScanIssue result;
    result.id = Uuid::random();
    result.issueCode = std::move(code);
    result.severity = severity;
    result.category = std::move(category);
    result.title = title;
    result.summary = title + " summary <&>";
    result.details = title + " details";
    result.recommendation = title + " recommendation";
    result.evidence = std::move(evidence);
    return result;
}

// Codes the string tables do not know, so that the stored texts are used.
ScanReport sampleReport()
{
    const std::string app = std::string(scratch) + "/Payload/Demo.app";
    ScanReport report;
    report.inputPath = "/builds/Demo.ipa";
    report.appPath = app;
    report.riskScore = 35;
    report.issues = {
        issue("demo_critical", Severity::critical, "Security", "Loads allowed",
              {EvidenceCodec::encode("NSAllowsArbitraryLoads = true",
                                     EvidenceCodec::makeSource("Info.plist", std::nullopt,
                                                               app + "/Info.plist > NSAppTransportSecurity"))}),
        issue("demo_warning", Severity::warning, "Privacy", "Framework without manifest",
              {app + "/Frameworks/Kit.framework/Kit", app + "/Frameworks/My Kit.framework/My Kit"}),
        issue("demo_warning", Severity::warning, "Privacy", "Framework without manifest",
              {app + "/Frameworks/Other.framework/Other"}),
        issue("demo_info", Severity::info, "Metadata", "Source mention",
              {EvidenceCodec::encode("api.example.com",
                                     EvidenceCodec::makeSource("Net.swift", std::nullopt, "Sources/App/Net.swift:12"))}),
        issue(std::nullopt, Severity::info, "Metadata", "Finding without code", {}),
    };
    return report;
}

void expectGolden(const std::string& name, const std::string& actual)
{
    const auto path = sourceDir() / "tests" / "reports" / "golden" / name;
    if (std::getenv("KORVANE_UPDATE_GOLDEN")) writeFile(path, actual);
    EXPECT_EQ(actual, readFile(path)) << "differs from " << path.string()
                                      << " (KORVANE_UPDATE_GOLDEN=1 rewrites it)";
}

TEST(ReportWriters, SarifAndJUnitMatchTheirGoldenFiles)
{
    const ScanReport report = sampleReport();
    // The second finding is in the baseline; warnings and above fail.
    std::vector<std::string> fingerprints = reportFingerprints(report);
    const FindingMarks marks = markFindings(report, {fingerprints[1]}, true, Severity::warning);
    expectGolden("sample.sarif", renderSarifReport(report, marks, AppLanguage::en));
    expectGolden("sample.junit.xml", renderJUnitReport(report, marks, AppLanguage::en));
}

TEST(ReportWriters, TextShowsReadablePathsAndBaselinedFindings)
{
    const ScanReport report = sampleReport();
    std::vector<std::string> fingerprints = reportFingerprints(report);
    const FindingMarks marks = markFindings(report, {fingerprints[1]}, true, std::nullopt);
    const std::string text = renderTextReport(report, AppLanguage::en, {}, &marks);
    EXPECT_EQ(text.find("Korvane_IPA_"), std::string::npos) << text;
    EXPECT_NE(text.find("- Demo.ipa:Payload/Demo.app/Frameworks/Kit.framework/Kit\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Demo.ipa:Payload/Demo.app/Info.plist > NSAppTransportSecurity"), std::string::npos) << text;
    EXPECT_NE(text.find("Framework without manifest (baselined)"), std::string::npos) << text;
    EXPECT_EQ(text.find("(baselined)"), text.rfind("(baselined)")) << "only the second finding is baselined";
}

TEST(ReportPaths, ReadableAndPortableForms)
{
    const std::string uuid = "0E3C5B2A-1111-4222-8333-944455556666";
    ScanReport ipa;
    ipa.inputPath = "/builds/Demo.ipa";
    ipa.appPath = "/tmp/Korvane_IPA_" + uuid + "/Payload/Demo.app";
    ScanReport derived;
    derived.inputPath = "/src/Demo.xcodeproj";
    derived.appPath = "/tmp/Korvane_DerivedData_" + uuid + "/Build/Products/Release-iphoneos/Demo.app";
    ScanReport app;
    app.inputPath = "/Users/me/Demo.app";
    app.appPath = "/Users/me/Demo.app";

    struct Case {
        const ScanReport* report;
        std::string text;
        std::string readable;
        std::string portable;
    };
    const std::string dd = "/tmp/Korvane_DerivedData_" + uuid;
    const Case cases[] = {
        {&ipa, ipa.appPath + "/Info.plist > NSAppTransportSecurity", "Demo.ipa:Payload/Demo.app/Info.plist > NSAppTransportSecurity",
         "Info.plist > NSAppTransportSecurity"},
        {&ipa, ipa.appPath, "Demo.ipa:Payload/Demo.app", "."},
        {&derived, derived.appPath + "/", "Demo.app", "."},
        // Another machine's unpacking folder is recognised all the same.
        {&ipa, "at /private/var/folders/x/T/Korvane_IPA_" + uuid + "/Payload/Other.app/A b.png",
         "at Demo.ipa:Payload/Other.app/A b.png", "at A b.png"},
        {&derived, derived.appPath + "/Frameworks/K.framework/K", "Demo.app/Frameworks/K.framework/K",
         "Frameworks/K.framework/K"},
        {&derived, dd + "/SourcePackages/artifacts/lib.a", "DerivedData/SourcePackages/artifacts/lib.a",
         "SourcePackages/artifacts/lib.a"},
        // A bundle scanned where it lies keeps its real paths for reading.
        {&app, "/Users/me/Demo.app/Info.plist", "/Users/me/Demo.app/Info.plist", "Info.plist"},
        {&app, "/Users/me/Demo.application/x", "/Users/me/Demo.application/x", "/Users/me/Demo.application/x"},
        {&app, "/private/Users/me/Demo.app/x", "/private/Users/me/Demo.app/x", "/private/Users/me/Demo.app/x"},
        // Several paths in one text, each replaced once.
        {&ipa, "(" + ipa.appPath + "/x)(/tmp/Korvane_IPA_" + uuid + "/y)", "(Demo.ipa:Payload/Demo.app/x)(Demo.ipa:y)",
         "(x)(y)"},
        {&ipa, ipa.appPath + "/a,/tmp/Korvane_IPA_" + uuid + "/Payload/Demo.app/b",
         "Demo.ipa:Payload/Demo.app/a,Demo.ipa:Payload/Demo.app/b", "a,b"},
        // Not a UUID, or no path at all: left alone.
        {&ipa, "/tmp/Korvane_IPA_nope/Payload/Demo.app/x", "/tmp/Korvane_IPA_nope/Payload/Demo.app/x",
         "/tmp/Korvane_IPA_nope/Payload/Demo.app/x"},
        {&ipa, "NSAllowsArbitraryLoads = true", "NSAllowsArbitraryLoads = true", "NSAllowsArbitraryLoads = true"},
    };
    for (const Case& c : cases) {
        const auto bundle = ReportPaths::bundleLocation(*c.report);
        EXPECT_EQ(ReportPaths::readable(c.text, bundle), c.readable) << c.text;
        EXPECT_EQ(ReportPaths::portable(c.text, bundle), c.portable) << c.text;
    }
}

TEST(Fingerprint, StableAcrossFoldersMachinesAndInputKinds)
{
    const auto fingerprintAt = [](const std::string& appPath, const std::string& evidence, const std::string& code) {
        ScanReport report;
        report.inputPath = "/anywhere/Demo.ipa";
        report.appPath = appPath;
        report.issues = {issue(code, Severity::warning, "Privacy", "t", {appPath + evidence, "plain"})};
        return findingFingerprint(report.issues[0], report);
    };
    const std::string reference =
        fingerprintAt("/tmp/Korvane_IPA_0E3C5B2A-1111-4222-8333-944455556666/Payload/Demo.app", "/Frameworks/K", "c");
    EXPECT_EQ(reference.size(), 16u);
    EXPECT_EQ(reference,
              fingerprintAt("/var/folders/q/T/Korvane_IPA_AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE/Payload/Demo.app",
                            "/Frameworks/K", "c"));
    EXPECT_EQ(reference, fingerprintAt("/tmp/Korvane_DerivedData_AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE/Build/"
                                       "Products/Release-iphoneos/Demo.app",
                                       "/Frameworks/K", "c"));
    EXPECT_EQ(reference, fingerprintAt("/Users/me/Demo.app", "/Frameworks/K", "c"));
    EXPECT_NE(reference, fingerprintAt("/Users/me/Demo.app", "/Frameworks/L", "c"));
    EXPECT_NE(reference, fingerprintAt("/Users/me/Demo.app", "/Frameworks/K", "d"));
}

} // namespace

namespace {

// Every code point of the text is one XML 1.0 allows in a document
// (#x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]),
// and the text is well-formed UTF-8. The first offender, or none.
std::optional<std::string> firstNonXmlCharacter(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t length = 1;
        if (b < 0x80) cp = b;
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; length = 2; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; length = 3; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; length = 4; }
        else return "a stray byte at " + std::to_string(i);
        if (i + length > text.size()) return "a cut character at " + std::to_string(i);
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return "a stray byte at " + std::to_string(i + k);
            cp = (cp << 6) | (c & 0x3F);
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!allowed) return "U+" + std::to_string(cp) + " at " + std::to_string(i);
        i += length;
    }
    return std::nullopt;
}

} // namespace

// Findings carry text from the scanned app: whatever it holds, the JUnit
// report stays a well-formed XML 1.0 document.
TEST(ReportWriters, JUnitHoldsOnlyCharactersXmlAllows)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"U+FFFE", "before\xEF\xBF\xBE" "after"},
        {"U+FFFF", "before\xEF\xBF\xBF" "after"},
        {"both at the end", "\xEF\xBF\xBF\xEF\xBF\xBE"},
        {"C0 controls", std::string("nul\0bell\x07" "esc\x1b[31m", 16)},
        {"C1 control", "csi\xC2\x9B" "2J"},
        {"a surrogate in UTF-8 form", "half\xED\xA0\x80pair"},
        {"stray and cut bytes", "\xFF\xFE\xC3"},
        {"a cut noncharacter", "cut\xEF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanReport report = sampleReport();
        report.issues[0].title = c.text;
        report.issues[0].details = c.text;
        report.issues[1].evidence.push_back(c.text);
        report.issues[4].category = c.text;
        const std::string xml = renderJUnitReport(report, markFindings(report, {}, false, Severity::info), AppLanguage::en);
        EXPECT_EQ(firstNonXmlCharacter(xml), std::nullopt);
    }
    ScanReport report = sampleReport();
    report.issues[0].title = "keep \xEF\xBF\xBD and \xF4\x8F\xBF\xBD";
    const std::string xml = renderJUnitReport(report, markFindings(report, {}, false, Severity::info), AppLanguage::en);
    EXPECT_NE(xml.find("keep \xEF\xBF\xBD and \xF4\x8F\xBF\xBD"), std::string::npos) << "allowed characters stay";
}

// A baseline nested deeper than any report is refused by its depth before it
// is parsed (a file of nothing but "[" once took gigabytes); brackets inside
// strings do not count.
TEST(Fingerprint, BaselinesNestedTooDeepAreRefusedByTheirDepth)
{
    TemporaryDirectory tmp;
    const std::string deep(65, '[');
    const struct {
        const char* name;
        std::string json;
    } refused[] = {
        {"only opening brackets", std::string(200000, '[')},
        {"deep but well-formed", "{\"issues\": " + deep + std::string(65, ']') + "}"},
        {"objects", std::string(100, '{') + "\"a\":" + std::string(100, '}')},
        {"after a string", "{\"s\": \"]]]]\", \"t\": " + deep + "}"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeFile(tmp.path() / "deep.json", c.json);
        try {
            loadBaseline(tmp.path() / "deep.json");
            ADD_FAILURE() << "accepted";
        } catch (const BaselineError& error) {
            EXPECT_NE(std::string(error.what()).find("more than 64 levels deep"), std::string::npos) << error.what();
        }
    }

    ScanReport report = sampleReport();
    report.issues[0].evidence.push_back(std::string(500, '[') + "\"\\" + std::string(500, '{'));
    writeFile(tmp.path() / "fine.json", encodeReport(report));
    EXPECT_EQ(loadBaseline(tmp.path() / "fine.json").size(), 5u);
}
