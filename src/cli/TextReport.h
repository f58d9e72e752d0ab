#pragma once

#include "core/models/ScanReport.h"
#include "localization/AppLanguage.h"

#include <string>

namespace korvane::cli {

struct TextStyle {
    bool colour = false; // ANSI colours, for terminals only
};

// The report as a developer reads it in a terminal: the score with its
// verdict and guidance, the counts, then every finding with its texts and
// evidence, in the given language.
std::string renderTextReport(const ScanReport& report, AppLanguage language, TextStyle style = {});

} // namespace korvane::cli
