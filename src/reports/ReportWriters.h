#pragma once

#include "reports/Fingerprint.h"
#include "core/models/ScanReport.h"
#include "localization/AppLanguage.h"

#include <string>

namespace korvane::reports {

// SARIF 2.1.0 for code-scanning services: one run, one rule per issue code,
// one result per finding with its locations and fingerprint.
std::string renderSarifReport(const ScanReport& report, const FindingMarks& marks, AppLanguage language);

// JUnit XML for CI dashboards: one testsuite per category, one testcase per
// issue code, one failure per finding that fails the run.
std::string renderJUnitReport(const ScanReport& report, const FindingMarks& marks, AppLanguage language);

} // namespace korvane::reports
