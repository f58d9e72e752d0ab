// The SARIF, JUnit and text writers over a report with findings of every
// severity whose evidence points into a removed unpacking folder, checked
// against small golden files; and the path rewriting and fingerprints that
// they share.

#include "reports/Fingerprint.h"
#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/EvidenceCodec.h"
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
