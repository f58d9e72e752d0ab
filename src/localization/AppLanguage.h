/*
 * Defines the three interface-language choices and converts them to and from their stored raw
 * strings and string-table name keys.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvane {

// The interface-language choice.
enum class AppLanguage { system, en, vi };

// This is the order used to match raw values and to list the menu entries.
inline constexpr std::array<AppLanguage, 3> allAppLanguages{AppLanguage::system, AppLanguage::en,
                                                            AppLanguage::vi};

constexpr std::string_view rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system: return "system";
    case AppLanguage::en: return "en";
    case AppLanguage::vi: return "vi";
    }
    // Only reached for a value outside the enumerators; it falls back to system.
    return "system";
}

// The match is exact and case-sensitive, so "EN" or an empty string gives nullopt.
constexpr std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw)
{
    for (AppLanguage l : allAppLanguages) {
        if (rawValue(l) == raw) return l;
    }
    return std::nullopt;
}

// The key of the language's display name in the string tables.
constexpr std::string_view displayNameKey(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system: return "language.system";
    case AppLanguage::en: return "language.english";
    case AppLanguage::vi: return "language.vietnamese";
    }
    return "language.system";
}

} // namespace korvane
