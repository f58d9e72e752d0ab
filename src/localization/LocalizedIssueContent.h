#pragma once

#include "core/models/KorvaneError.h"
#include "core/models/ScanIssue.h"
#include "localization/AppLanguage.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The five texts of a finding as shown in the interface language. Computed for
// display, never stored: reports keep the English texts the rules wrote.
struct LocalizedIssueContent {
    std::string category;
    std::string title;
    std::string summary;
    std::string details;
    std::string recommendation;

    friend bool operator==(const LocalizedIssueContent&, const LocalizedIssueContent&) = default;
};

// True when the language resolves to Vietnamese ("system" included).
bool isVietnamese(AppLanguage language);

// In English the stored texts. In Vietnamese the category is translated, and
// the four other texts are replaced for the issue codes that have a
// Vietnamese row; every other finding keeps its English texts.
LocalizedIssueContent localizedIssue(const ScanIssue& issue, AppLanguage language);

// A stored category in the interface language; an unknown one, or one that
// differs from a known one in letter case, stays as it is.
std::string localizedCategory(std::string_view category, AppLanguage language);

// The label of a stage text the scanner emits; any other text (a line of build
// output, a stage with something added) comes back unchanged.
std::string localizedProgressStage(std::string_view stage, AppLanguage language);

// The user-facing description of a scanner error. Without a language, in the
// persisted one at the moment of the call; safe on any thread.
std::string errorDescription(const KorvaneError& error,
                             std::optional<AppLanguage> language = std::nullopt);

} // namespace korvane
