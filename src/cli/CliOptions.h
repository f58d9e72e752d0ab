#pragma once

#include "core/models/Severity.h"
#include "localization/AppLanguage.h"

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvane::cli {

enum class ReportFormat { text, json, sarif, junit, html, markdown, xcode };

// One more report of the same scan, written to a file.
struct ReportRequest {
    ReportFormat format = ReportFormat::text;
    std::filesystem::path path;

    friend bool operator==(const ReportRequest&, const ReportRequest&) = default;
};

// The checked options of `korvane scan`.
struct ScanOptions {
    std::filesystem::path input;
    std::optional<std::string> scheme;
    ReportFormat format = ReportFormat::text;
    std::optional<std::filesystem::path> output;
    std::optional<AppLanguage> language; // none: the saved interface language
    bool quiet = false;
    std::optional<std::filesystem::path> buildLog; // where the streamed build output is saved
    bool verbose = false;                          // build output on standard error
    bool extendedChecks = false;                   // add the extended cross-checks
    bool reviewChecks = false;                     // add the App Review checks
    std::optional<std::filesystem::path> config;   // korvane.toml to read instead of the one beside the input
    std::vector<ReportRequest> reports;            // --report FORMAT=FILE, in the order given
    std::optional<Severity> failOn;                // none: no finding fails the run
    std::optional<std::int64_t> maxScore;
    std::optional<std::filesystem::path> baseline;

    friend bool operator==(const ScanOptions&, const ScanOptions&) = default;
};

// The checked options of `korvane schemes`.
struct SchemesOptions {
    std::filesystem::path input;
    std::optional<AppLanguage> language;

    friend bool operator==(const SchemesOptions&, const SchemesOptions&) = default;
};

struct HelpRequest {
    friend bool operator==(const HelpRequest&, const HelpRequest&) = default;
};
struct VersionRequest {
    friend bool operator==(const VersionRequest&, const VersionRequest&) = default;
};
struct UsageError {
    std::string message;
    friend bool operator==(const UsageError&, const UsageError&) = default;
};

using ParsedCommandLine = std::variant<ScanOptions, SchemesOptions, HelpRequest, VersionRequest, UsageError>;

// Turns the raw arguments (without the program name) into checked options,
// once. Accepts "--opt value" and "--opt=value"; "--" ends the options.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

inline constexpr int exitSuccess = 0;
inline constexpr int exitThresholdExceeded = 1;
inline constexpr int exitScanFailed = 2;
inline constexpr int exitUsage = 64;

} // namespace korvane::cli
