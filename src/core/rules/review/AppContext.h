#pragma once

#include "core/models/ScanIssue.h"
#include "core/models/ScanReport.h"
#include "core/models/Severity.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What only the developer knows about the app (App Store Connect facts the
// bundle does not hold) and which checks to turn off or re-rank, read from a
// korvane.toml project file:
//
//   [app]
//   kids_category = false
//   territories = ["US", "VN"]      # "all" for every territory
//   distribution = "app-store"      # or "enterprise"
//
//   [checks]
//   review_itms_services = "off"    # or "info", "warning", "critical"
struct AppContext {
    enum class Distribution { appStore, enterprise };

    std::optional<bool> kidsCategory;
    std::optional<std::vector<std::string>> territories;
    std::optional<Distribution> distribution;
    std::set<std::string> disabledCodes;
    std::map<std::string, Severity> severities;

    // Whether China mainland is among the territories; none when not told.
    std::optional<bool> availableInChina() const;
    bool changesFindings() const { return !disabledCodes.empty() || !severities.empty(); }
    // Whether any [app] answer was given (the review checks depend on them).
    bool answersQuestions() const { return kidsCategory || territories || distribution; }

    friend bool operator==(const AppContext&, const AppContext&) = default;
};

// A project file that cannot be used; what() names the file and the line.
class AppContextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace AppContextFile {

inline constexpr std::string_view fileName = "korvane.toml";

// Parses the text of a project file; `name` is used in error messages.
AppContext parse(std::string_view text, const std::string& name);
// Reads and parses a file; a missing or unreadable file is an error too.
AppContext read(const std::filesystem::path& file);
// The korvane.toml in the folder that holds the input (an .ipa, an .app or a
// project), if there is one.
std::optional<std::filesystem::path> besideInput(const std::filesystem::path& input);

// Drops the findings whose code is turned off and gives the others the
// severity the file sets for their code.
void apply(const AppContext& context, std::vector<ScanIssue>& issues);

// The same on a finished report, which is then sorted again (severity, then
// title, as the engine sorts) and given its score and counts anew. Nothing
// changes without a [checks] table.
void applyToReport(const AppContext& context, ScanReport& report);

} // namespace AppContextFile

} // namespace korvane
