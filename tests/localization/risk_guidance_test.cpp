/*
 * Checks that riskGuidance maps a score to one of five bands. Each band has a colour, a symbol, a
 * label key and a readiness title key, and the message and action keys reuse the band name in the
 * title key. No score gives the not-scanned guidance with no verdict. Every key is checked against
 * the built-in English table, and one band's Vietnamese texts are compared directly.
 */
#include "localization/L10n.h"
#include "localization/RiskGuidance.h"
#include "localization/StringTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace korvane {
namespace {

// Expected values for one band; the title key's part after the risk. prefix is the band name the
// other keys are built from.
struct Band {
    ScoreColor color;
    const char* symbol;
    const char* label;
    const char* title;
};

constexpr Band excellent{ScoreColor::green, "checkmark.seal.fill", "risk.label.excellent", "risk.ready_upload"};
constexpr Band veryGood{ScoreColor::green, "checkmark.circle.fill", "risk.label.very_good", "risk.mostly_ready"};
constexpr Band good{ScoreColor::yellow, "exclamationmark.circle.fill", "risk.label.good", "risk.upload_caution"};
constexpr Band bad{ScoreColor::orange, "exclamationmark.triangle.fill", "risk.label.bad", "risk.not_ready"};
constexpr Band veryBad{ScoreColor::red, "xmark.octagon.fill", "risk.label.very_bad", "risk.high_risk"};

// Bands are 0 to 20, 21 to 40, 41 to 60, 61 to 80 and above 80. Negative scores, down to the
// lowest 64-bit value, also fall into the worst band.
TEST(RiskGuidance, ScoreBandsAndTheirBoundaries)
{
    struct Case {
        std::int64_t score;
        Band band;
    };
    const Case cases[] = {
        {0, excellent},   {20, excellent}, {21, veryGood}, {22, veryGood}, {40, veryGood}, {41, good},
        {44, good},       {60, good},      {61, bad},      {80, bad},      {81, veryBad},  {100, veryBad},
        {101, veryBad},   {-1, veryBad},   {std::numeric_limits<std::int64_t>::min(), veryBad},
        {std::numeric_limits<std::int64_t>::max(), veryBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        const RiskGuidance guidance = riskGuidance(c.score);
        ASSERT_TRUE(guidance.verdict);
        EXPECT_EQ(guidance.verdict->color, c.band.color);
        EXPECT_EQ(guidance.verdict->symbolName, c.band.symbol);
        EXPECT_EQ(guidance.verdict->labelKey, c.band.label);
        EXPECT_EQ(guidance.readinessTitleKey, c.band.title);

        // Message and steps carry the same band name as the title.
        const std::string band = std::string(c.band.title).substr(std::string("risk.").size());
        EXPECT_EQ(guidance.readinessMessageKey, "risk.msg." + band);
        EXPECT_EQ(guidance.actionItemKeys[0], "risk.action." + band + ".1");
        EXPECT_EQ(guidance.actionItemKeys[1], "risk.action." + band + ".2");
    }
}

TEST(RiskGuidance, NoReportHasNoVerdictAndTheNotScannedGuidance)
{
    // Declared constexpr, so the no-score result is computed at compile time and the static_assert
    // checks there that it has no verdict.
    constexpr RiskGuidance guidance = riskGuidance(std::nullopt);
    static_assert(!guidance.verdict);
    EXPECT_EQ(guidance.readinessTitleKey, "risk.not_scanned_yet");
    EXPECT_EQ(guidance.readinessMessageKey, "risk.msg.not_scanned");
    EXPECT_EQ(guidance.actionItemKeys[0], "risk.action.not_scanned.1");
    EXPECT_EQ(guidance.actionItemKeys[1], "risk.action.not_scanned.2");
    EXPECT_EQ(L10n::text(guidance.readinessTitleKey, AppLanguage::en), "Not scanned yet");
}

TEST(RiskGuidance, EveryKeyIsInTheStringTables)
{
    const auto& english = Translations::builtIn().table("en");
    // One score inside each band plus no score reaches every key the guidance can return.
    for (std::optional<std::int64_t> score : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0},
                                              std::optional<std::int64_t>{30}, std::optional<std::int64_t>{50},
                                              std::optional<std::int64_t>{70}, std::optional<std::int64_t>{90}}) {
        const RiskGuidance g = riskGuidance(score);
        if (g.verdict) {
            EXPECT_TRUE(english.contains(g.verdict->labelKey)) << g.verdict->labelKey;
        }
        for (std::string_view key : {g.readinessTitleKey, g.readinessMessageKey, g.actionItemKeys[0], g.actionItemKeys[1]}) {
            EXPECT_TRUE(english.contains(key)) << key;
        }
    }
}

TEST(RiskGuidance, VietnameseTextsOfAMiddleScore)
{
    // 55 falls in the 41 to 60 band.
    const RiskGuidance guidance = riskGuidance(55);
    EXPECT_EQ(L10n::text(guidance.verdict->labelKey, AppLanguage::vi), "Ổn");
    EXPECT_EQ(L10n::text(guidance.readinessTitleKey, AppLanguage::vi), "Tải lên nhưng cần thận trọng");
}

} // namespace
} // namespace korvane
