#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

using Timestamp = std::chrono::sys_seconds;

// The current moment, truncated to whole seconds.
Timestamp currentTimestamp();

// "2025-03-01T09:30:00Z": ISO 8601, UTC, whole seconds, Z suffix.
std::string formatIsoDate(Timestamp timestamp);

// Parses the form written by formatIsoDate. Fractional seconds and numeric
// offsets are refused, as is any out-of-range field; none is returned.
std::optional<Timestamp> parseIsoDate(std::string_view text);

} // namespace korvane
