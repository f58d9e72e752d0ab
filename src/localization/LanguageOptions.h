#pragma once

#include "localization/AppLanguage.h"

#include <string>
#include <utility>
#include <vector>

namespace korvane {

// The name of a language choice, written in the selected interface language.
std::string languageDisplayName(AppLanguage language, AppLanguage selected);

// The entries of the language menu: every choice in allAppLanguages order,
// each with its name in the selected language.
std::vector<std::pair<AppLanguage, std::string>> languageOptions(AppLanguage selected);

} // namespace korvane
