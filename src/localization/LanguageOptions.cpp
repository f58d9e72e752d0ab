/*
 * Builds the language menu entries, each named in the currently selected language.
 */
#include "localization/LanguageOptions.h"

#include "localization/L10n.h"

namespace korvane {

std::string languageDisplayName(AppLanguage language, AppLanguage selected)
{
    // The selected language picks the table, and system resolves through the locale.
    return L10n::text(displayNameKey(language), selected);
}

std::vector<std::pair<AppLanguage, std::string>> languageOptions(AppLanguage selected)
{
    std::vector<std::pair<AppLanguage, std::string>> options;
    options.reserve(allAppLanguages.size());
    for (AppLanguage language : allAppLanguages) {
        options.emplace_back(language, languageDisplayName(language, selected));
    }
    return options;
}

} // namespace korvane
