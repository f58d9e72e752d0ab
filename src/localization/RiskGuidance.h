#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

// What the risk score means for the user, as string-table keys and a symbol
// name. The verdict depends on the score alone, never on the severity counts.
enum class ScoreColor { green, yellow, orange, red };

// The coloured badge; shown only when there is a report.
struct ScoreVerdict {
    ScoreColor color;
    std::string_view symbolName;
    std::string_view labelKey;

    friend constexpr bool operator==(const ScoreVerdict&, const ScoreVerdict&) = default;
};

struct RiskGuidance {
    std::optional<ScoreVerdict> verdict; // none without a report
    std::string_view readinessTitleKey;
    std::string_view readinessMessageKey;
    std::array<std::string_view, 2> actionItemKeys;

    friend constexpr bool operator==(const RiskGuidance&, const RiskGuidance&) = default;
};

// The band of a report's risk score; no score means no report yet. Bounds are
// inclusive: 0-20, 21-40, 41-60, 61-80, and everything else (a negative or an
// out-of-range score included) falls in the last band.
constexpr RiskGuidance riskGuidance(std::optional<std::int64_t> score)
{
    if (!score) {
        return {std::nullopt, "risk.not_scanned_yet", "risk.msg.not_scanned",
                {"risk.action.not_scanned.1", "risk.action.not_scanned.2"}};
    }
    const std::int64_t s = *score;
    // Unsigned, so that a negative score misses the best band.
    if (static_cast<std::uint64_t>(s) <= 20) {
        return {ScoreVerdict{ScoreColor::green, "checkmark.seal.fill", "risk.label.excellent"},
                "risk.ready_upload", "risk.msg.ready_upload",
                {"risk.action.ready_upload.1", "risk.action.ready_upload.2"}};
    }
    if (s >= 21 && s <= 40) {
        return {ScoreVerdict{ScoreColor::green, "checkmark.circle.fill", "risk.label.very_good"},
                "risk.mostly_ready", "risk.msg.mostly_ready",
                {"risk.action.mostly_ready.1", "risk.action.mostly_ready.2"}};
    }
    if (s >= 41 && s <= 60) {
        return {ScoreVerdict{ScoreColor::yellow, "exclamationmark.circle.fill", "risk.label.good"},
                "risk.upload_caution", "risk.msg.upload_caution",
                {"risk.action.upload_caution.1", "risk.action.upload_caution.2"}};
    }
    if (s >= 61 && s <= 80) {
        return {ScoreVerdict{ScoreColor::orange, "exclamationmark.triangle.fill", "risk.label.bad"},
                "risk.not_ready", "risk.msg.not_ready",
                {"risk.action.not_ready.1", "risk.action.not_ready.2"}};
    }
    return {ScoreVerdict{ScoreColor::red, "xmark.octagon.fill", "risk.label.very_bad"},
            "risk.high_risk", "risk.msg.high_risk",
            {"risk.action.high_risk.1", "risk.action.high_risk.2"}};
}

} // namespace korvane
