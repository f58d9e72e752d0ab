#pragma once

#include "reports/Fingerprint.h"
#include "core/models/ScanReport.h"
#include "localization/AppLanguage.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace korvane::reports {

// SARIF 2.1.0 for code-scanning services: one run, one rule per issue code,
// one result per finding with its locations and fingerprint.
std::string renderSarifReport(const ScanReport& report, const FindingMarks& marks, AppLanguage language);

// JUnit XML for CI dashboards: one testsuite per category, one testcase per
// issue code, one failure per finding that fails the run.
std::string renderJUnitReport(const ScanReport& report, const FindingMarks& marks, AppLanguage language);

// One self-contained HTML page for a browser or a CI run's attachments:
// styles inline, no script, no outside request (a content security policy
// forbids them); light and dark colours follow the reader's system setting
// and it prints cleanly. Every text from the scanned input is escaped.
// Without marks there is no baseline mark.
std::string renderHtmlReport(const ScanReport& report, AppLanguage language, const FindingMarks* marks = nullptr);

struct MarkdownOptions {
    // Where the full report lies, named when findings are left out.
    std::string fullReport;
    // The summary never grows past this many bytes.
    std::size_t byteLimit = 64 * 1024;
};

// A Markdown summary for a CI job summary or a pull-request comment: score
// and counts in one table, one line per finding (most severe first) with
// its details and evidence in a collapsible block. Every text from the
// scanned input is escaped so that it cannot change the Markdown structure.
std::string renderMarkdownReport(const ScanReport& report, AppLanguage language, const FindingMarks* marks = nullptr,
                                 const MarkdownOptions& options = {});

struct XcodeOptions {
    // Project-relative source paths are made absolute against it when set.
    std::filesystem::path sourceRoot;
};

// One line per finding as Xcode's build log turns it into an issue:
// "PATH:LINE: error: MESSAGE" (critical), "warning:" and "note:" (info); the
// line number only where it is known.
std::string renderXcodeReport(const ScanReport& report, AppLanguage language, const FindingMarks* marks = nullptr,
                              const XcodeOptions& options = {});

} // namespace korvane::reports
