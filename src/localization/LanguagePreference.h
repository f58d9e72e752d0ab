#pragma once

#include "localization/AppLanguage.h"
#include "localization/PreferencesStore.h"

#include <string_view>

namespace korvane {

inline constexpr std::string_view appLanguagePreferenceKey = "app_language";

// The persisted interface language. A missing or unreadable store, or a value
// that is no raw value of AppLanguage, means system.
AppLanguage storedLanguage(const PreferencesStore& store = PreferencesStore::standard());

// Stores the raw value under "app_language", keeping the store's other keys.
// Throws what PreferencesStore::setValue throws.
void storeLanguage(AppLanguage language, const PreferencesStore& store = PreferencesStore::standard());

} // namespace korvane
