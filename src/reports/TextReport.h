#pragma once

#include "reports/Fingerprint.h"
#include "core/models/ScanReport.h"
#include "localization/AppLanguage.h"

#include <string>
#include <string_view>

namespace korvane::reports {

struct TextStyle {
    bool colour = false; // ANSI colours, for terminals only
};

// The report as a developer reads it in a terminal: the score with its
// verdict and guidance, the counts, then every finding with its texts and
// evidence, in the given language.
// The text with every control character shown as a visible escape: C0 and
// DEL as \x1b, C1 as \u009b, and every byte that is not part of well-formed
// UTF-8 as \x9b. Line feeds stay when keepLineBreaks is set.
std::string visibleText(std::string_view text, bool keepLineBreaks);

// Paths into the scan's removed temporary folder are shown as the reader
// knows them (see ReportPaths::readable). With marks, findings in the
// baseline say so.
std::string renderTextReport(const ScanReport& report, AppLanguage language, TextStyle style = {},
                             const FindingMarks* marks = nullptr);

} // namespace korvane::reports
