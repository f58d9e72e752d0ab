/*
 * Counts issues by severity and turns the counts into a 0 to 100 risk score; score calls summary,
 * so both use the same counts.
 */
#include "core/engine/RiskScorer.h"

#include <algorithm>

namespace korvane {

std::int64_t RiskScorer::score(const std::vector<ScanIssue>& issues) const
{
    const ReportSummary counts = summary(issues);
    const std::int64_t raw = 22 * counts.criticalCount + 10 * counts.warningCount + 3 * counts.infoCount;
    // One critical and one warning give 32; five criticals give 110, which is clipped to 100.
    return std::max<std::int64_t>(std::min<std::int64_t>(raw, 100), 0);
}

ReportSummary RiskScorer::summary(const std::vector<ScanIssue>& issues) const
{
    ReportSummary counts;
    for (const auto& issue : issues) {
        switch (issue.severity) {
        case Severity::critical: ++counts.criticalCount; break;
        case Severity::warning: ++counts.warningCount; break;
        case Severity::info: ++counts.infoCount; break;
        }
    }
    return counts;
}

} // namespace korvane
