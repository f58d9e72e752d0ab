#include "reports/ReportPaths.h"
#include "reports/ReportWriters.h"
#include "reports/TextReport.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/text/Utf8.h"
#include "localization/LocalizedIssueContent.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

namespace korvane::reports {

namespace {

// Text safe inside an XML 1.0 element or attribute: valid UTF-8, control
// characters shown as escapes (XML cannot hold most of them at all), and the
// five markup characters as entities. Line breaks stay outside attributes.
// The noncharacters U+FFFE and U+FFFF, which XML 1.0 forbids as well, are
// shown as escapes in the same way (surrogates never survive lenientUtf8).
std::string xmlText(std::string_view text, bool attribute = false)
{
    const std::string visible = visibleText(lenientUtf8(std::string(text)), !attribute);
    std::string out;
    out.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char c = visible[i];
        if (static_cast<unsigned char>(c) == 0xEF && i + 2 < visible.size() &&
            static_cast<unsigned char>(visible[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(visible[i + 2]) == 0xBE || static_cast<unsigned char>(visible[i + 2]) == 0xBF)) {
            out += static_cast<unsigned char>(visible[i + 2]) == 0xBE ? "\\ufffe" : "\\uffff";
            i += 2;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

struct TestCase {
    std::string name;
    std::vector<std::size_t> findings;
};

struct TestSuite {
    std::string name;
    std::vector<TestCase> cases;
};

} // namespace

std::string renderJUnitReport(const ScanReport& report, const FindingMarks& marks, AppLanguage language)
{
    const ReportPaths::BundleLocation bundle = ReportPaths::bundleLocation(report);

    // Suites and cases in the order their first finding appears.
    std::vector<TestSuite> suites;
    std::vector<LocalizedIssueContent> contents;
    for (std::size_t i = 0; i < report.issues.size(); ++i) {
        const ScanIssue& issue = report.issues[i];
        contents.push_back(localizedIssue(issue, language));
        const std::string& category = contents.back().category;
        auto suite = std::find_if(suites.begin(), suites.end(), [&](const TestSuite& s) { return s.name == category; });
        if (suite == suites.end()) suite = suites.insert(suites.end(), TestSuite{category, {}});
        const std::string name = issue.issueCode.value_or(issue.title);
        auto testCase = std::find_if(suite->cases.begin(), suite->cases.end(),
                                     [&](const TestCase& c) { return c.name == name; });
        if (testCase == suite->cases.end()) testCase = suite->cases.insert(suite->cases.end(), TestCase{name, {}});
        testCase->findings.push_back(i);
    }

    const auto failing = [&](const TestCase& c) {
        return std::any_of(c.findings.begin(), c.findings.end(),
                           [&](std::size_t i) { return marks.fails(i, report.issues[i]); });
    };
    const auto body = [&](std::size_t i) {
        const ScanIssue& issue = report.issues[i];
        std::string text = contents[i].summary;
        for (const ParsedEvidence& entry : parsedEvidence(issue)) {
            text += "\n- " + ReportPaths::readable(entry.value, bundle);
            if (entry.meta.note) text += " (" + ReportPaths::readable(*entry.meta.note, bundle) + ")";
        }
        return text;
    };

    std::size_t totalCases = 0;
    std::size_t totalFailures = 0;
    for (const TestSuite& suite : suites) {
        totalCases += suite.cases.size();
        totalFailures += static_cast<std::size_t>(std::count_if(suite.cases.begin(), suite.cases.end(), failing));
    }

    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites name=\"Korvane\" tests=\"" << totalCases << "\" failures=\"" << totalFailures << "\">\n";
    for (const TestSuite& suite : suites) {
        const auto failures = std::count_if(suite.cases.begin(), suite.cases.end(), failing);
        out << "  <testsuite name=\"" << xmlText(suite.name, true) << "\" tests=\"" << suite.cases.size()
            << "\" failures=\"" << failures << "\" errors=\"0\" skipped=\"0\">\n";
        for (const TestCase& testCase : suite.cases) {
            out << "    <testcase classname=\"Korvane." << xmlText(suite.name, true) << "\" name=\""
                << xmlText(testCase.name, true) << "\">\n";
            std::string passed;
            for (const std::size_t i : testCase.findings) {
                const ScanIssue& issue = report.issues[i];
                if (marks.fails(i, issue)) {
                    out << "      <failure type=\"" << rawValue(issue.severity) << "\" message=\""
                        << xmlText(contents[i].title, true) << "\">" << xmlText(body(i)) << "</failure>\n";
                } else {
                    passed += "[" + std::string(rawValue(issue.severity)) + (marks.isBaselined(i) ? ", baselined" : "") +
                              "] " + contents[i].title + ": " + body(i) + "\n";
                }
            }
            // Findings below the threshold or in the baseline do not fail the
            // case but stay visible.
            if (!passed.empty()) out << "      <system-out>" << xmlText(passed) << "</system-out>\n";
            out << "    </testcase>\n";
        }
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
    return out.str();
}

} // namespace korvane::reports
