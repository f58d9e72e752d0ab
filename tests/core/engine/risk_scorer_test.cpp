#include "core/engine/RiskScorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace korvane {
namespace {

std::vector<ScanIssue> issues(int critical, int warning, int info)
{
    std::vector<ScanIssue> out;
    auto add = [&](int count, Severity severity) {
        for (int k = 0; k < count; ++k) {
            ScanIssue i;
            i.severity = severity;
            out.push_back(i);
        }
    };
    add(critical, Severity::critical);
    add(warning, Severity::warning);
    add(info, Severity::info);
    return out;
}

TEST(RiskScorer, WeightsAndCap)
{
    struct Case {
        int critical, warning, info;
        std::int64_t score;
    };
    const Case cases[] = {
        {0, 0, 0, 0},    {0, 1, 0, 10},  {0, 0, 1, 3},   {1, 0, 0, 22},  {4, 1, 0, 98},  {4, 2, 0, 100},
        {0, 0, 33, 99},  {0, 0, 34, 100}, {5, 0, 0, 100}, {50, 0, 0, 100}, {1, 1, 1, 35}, {0, 10, 0, 100},
        {0, 9, 3, 99},
    };
    const RiskScorer scorer;
    std::mt19937 shuffle(7);
    for (const auto& c : cases) {
        auto list = issues(c.critical, c.warning, c.info);
        std::shuffle(list.begin(), list.end(), shuffle);
        EXPECT_EQ(scorer.score(list), c.score) << c.critical << "/" << c.warning << "/" << c.info;
        EXPECT_EQ(scorer.summary(list), (ReportSummary{c.critical, c.warning, c.info}));
    }
}

} // namespace
} // namespace korvane
