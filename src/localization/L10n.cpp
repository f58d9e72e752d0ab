#include "localization/L10n.h"

#include "localization/LanguagePreference.h"
#include "localization/PlaceholderFormat.h"
#include "localization/StringTables.h"

#include <cctype>
#include <cstdlib>

namespace korvane::L10n {

namespace {

// The POSIX locale that governs messages: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG. Read at every call so that a changed environment is
// seen at the next lookup.
std::string_view messagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

// "vi_VN.UTF-8@latin" -> "vi"; the portable locales "C" and "POSIX" name no
// language.
std::string languageCode(std::string_view locale)
{
    std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
    if (code == "C" || code == "POSIX") return {};
    std::string lower(code);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

AppLanguage currentLanguage() { return storedLanguage(); }

std::string resolvedLanguageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en: return "en";
    case AppLanguage::vi: return "vi";
    case AppLanguage::system: break;
    }
    return languageCode(messagesLocale()).starts_with("vi") ? "vi" : "en";
}

std::string text(std::string_view key, std::optional<AppLanguage> language)
{
    const AppLanguage chosen = language ? *language : currentLanguage();
    return Translations::builtIn().text(key, resolvedLanguageCode(chosen));
}

std::string format(std::string_view key, std::optional<AppLanguage> language,
                   const std::vector<FormatArgument>& arguments)
{
    // Integers are written in plain decimal in both languages, so the
    // resolved locale changes nothing beyond the choice of table.
    return fillPlaceholders(text(key, language), arguments);
}

} // namespace korvane::L10n
