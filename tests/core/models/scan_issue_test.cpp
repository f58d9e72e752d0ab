#include "core/models/ScanModels.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

ScanIssue sampleIssue()
{
    return ScanIssue{Uuid::random(), "ats_arbitrary_loads", {"NSAllowsArbitraryLoads"}, "Title",
                     Severity::warning, "Networking", "Summary.", "Details.", "Recommendation.",
                     {"a", "b"}};
}

TEST(Severity, OrdersByRankAndRoundTripsRawValues)
{
    EXPECT_LT(Severity::info, Severity::warning);
    EXPECT_LT(Severity::warning, Severity::critical);
    EXPECT_FALSE(Severity::critical < Severity::critical);
    for (Severity s : allSeverities) EXPECT_EQ(severityFromRawValue(rawValue(s)), s);
    EXPECT_FALSE(severityFromRawValue("Critical").has_value());
    EXPECT_FALSE(severityFromRawValue("").has_value());
}

TEST(ScanIssue, EveryFieldTakesPartInEqualityAndHash)
{
    using Mutation = std::function<void(ScanIssue&)>;
    const std::pair<const char*, Mutation> mutations[] = {
        {"id", [](ScanIssue& i) { i.id = Uuid::random(); }},
        {"issueCode absent", [](ScanIssue& i) { i.issueCode.reset(); }},
        {"issueCode empty", [](ScanIssue& i) { i.issueCode = ""; }},
        {"issueParameters", [](ScanIssue& i) { i.issueParameters.push_back("x"); }},
        {"title", [](ScanIssue& i) { i.title += "!"; }},
        {"severity", [](ScanIssue& i) { i.severity = Severity::critical; }},
        {"category", [](ScanIssue& i) { i.category += "!"; }},
        {"summary", [](ScanIssue& i) { i.summary += "!"; }},
        {"details", [](ScanIssue& i) { i.details += "!"; }},
        {"recommendation", [](ScanIssue& i) { i.recommendation += "!"; }},
        {"evidence regrouped", [](ScanIssue& i) { i.evidence = {"ab"}; }},
        {"evidence reordered", [](ScanIssue& i) { i.evidence = {"b", "a"}; }},
    };
    const ScanIssue base = sampleIssue();
    const std::hash<ScanIssue> hash;
    EXPECT_EQ(hash(base), hash(ScanIssue(base)));
    for (const auto& [name, mutate] : mutations) {
        ScanIssue changed = base;
        mutate(changed);
        EXPECT_NE(changed, base) << name;
        EXPECT_NE(hash(changed), hash(base)) << name;
    }
}

} // namespace
} // namespace korvane
