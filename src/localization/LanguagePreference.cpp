/*
 * Reads and writes the interface-language choice in a preferences store.
 */
#include "localization/LanguagePreference.h"

namespace korvane {

AppLanguage storedLanguage(const PreferencesStore& store)
{
    const std::optional<std::string> raw = store.value(appLanguagePreferenceKey);
    if (!raw) return AppLanguage::system;
    // An unrecognised stored string falls back to system, the same as a missing value.
    return appLanguageFromRawValue(*raw).value_or(AppLanguage::system);
}

void storeLanguage(AppLanguage language, const PreferencesStore& store)
{
    store.setValue(appLanguagePreferenceKey, rawValue(language));
}

} // namespace korvane
