#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvane {

// Declaration order is the rank order: info < warning < critical. The
// built-in enum comparison operators therefore give the severity ordering.
enum class Severity { info, warning, critical };

inline constexpr std::array<Severity, 3> allSeverities{Severity::info, Severity::warning,
                                                       Severity::critical};

constexpr int rank(Severity severity) { return static_cast<int>(severity); }

constexpr std::string_view rawValue(Severity severity)
{
    switch (severity) {
    case Severity::info: return "info";
    case Severity::warning: return "warning";
    case Severity::critical: return "critical";
    }
    return "info";
}

constexpr std::optional<Severity> severityFromRawValue(std::string_view raw)
{
    for (Severity s : allSeverities) {
        if (rawValue(s) == raw) return s;
    }
    return std::nullopt;
}

} // namespace korvane
