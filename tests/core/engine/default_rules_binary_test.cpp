#include "core/engine/RuleEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// The binary inspections close the default list, in this order.
TEST(DefaultRulesTest, BinaryRulesComeLastInTheirOrder)
{
    const RuleEngine engine = RuleEngine::makeDefault();
    const auto& rules = engine.rules();
    ASSERT_GE(rules.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"linked-frameworks", "Linked Frameworks"},
        {"binary-symbols", "Binary Symbols"},
        {"hardcoded-secrets", "Hardcoded API Keys"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& rule = rules[rules.size() - expected.size() + i];
        EXPECT_EQ(rule->id(), expected[i].first);
        EXPECT_EQ(rule->name(), expected[i].second);
    }
}

} // namespace
} // namespace korvane
