#pragma once

#include "core/models/ReportSummary.h"
#include "core/models/ScanIssue.h"
#include "core/text/IsoDate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct ScanReport {
    Timestamp scannedAt{};
    std::string inputPath;
    std::string appPath;
    std::int64_t riskScore = 0;
    ReportSummary summary;
    std::vector<ScanIssue> issues;

    friend bool operator==(const ScanReport&, const ScanReport&) = default;
};

} // namespace korvane
