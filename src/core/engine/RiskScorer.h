#pragma once

#include "core/models/ReportSummary.h"
#include "core/models/ScanIssue.h"

#include <cstdint>
#include <vector>

namespace korvane {

class RiskScorer {
public:
    // 22 per critical, 10 per warning, 3 per info, capped at 100.
    std::int64_t score(const std::vector<ScanIssue>& issues) const;
    ReportSummary summary(const std::vector<ScanIssue>& issues) const;
};

} // namespace korvane
