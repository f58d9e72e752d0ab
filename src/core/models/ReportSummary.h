#pragma once

#include <cstdint>

namespace korvane {

struct ReportSummary {
    std::int64_t criticalCount = 0;
    std::int64_t warningCount = 0;
    std::int64_t infoCount = 0;

    friend bool operator==(const ReportSummary&, const ReportSummary&) = default;
};

} // namespace korvane
