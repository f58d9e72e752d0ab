#pragma once

#include "localization/AppLanguage.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace korvane {

// One value for a "%@" (text) or "%d" (signed integer) placeholder.
using FormatArgument = std::variant<std::string, std::int64_t>;

// Every fixed text of the interface, looked up by dotted key in the English or
// Vietnamese table. Calls without a language read the persisted choice.
namespace L10n {

AppLanguage currentLanguage();
std::string resolvedLanguageCode(AppLanguage language);
std::string text(std::string_view key, std::optional<AppLanguage> language = std::nullopt);
std::string format(std::string_view key, std::optional<AppLanguage> language,
                   const std::vector<FormatArgument>& arguments);

inline FormatArgument toFormatArgument(std::string v) { return FormatArgument{std::move(v)}; }
inline FormatArgument toFormatArgument(const char* v) { return FormatArgument{std::string(v)}; }
inline FormatArgument toFormatArgument(std::string_view v) { return FormatArgument{std::string(v)}; }
inline FormatArgument toFormatArgument(std::int64_t v) { return FormatArgument{v}; }
inline FormatArgument toFormatArgument(int v) { return FormatArgument{static_cast<std::int64_t>(v)}; }
// Other integer types (std::size_t counts, long long, unsigned) would be
// ambiguous between the two overloads above.
template <std::integral T>
    requires(!std::same_as<T, bool>)
FormatArgument toFormatArgument(T v)
{
    return FormatArgument{static_cast<std::int64_t>(v)};
}

// A ready list goes to the overload above, whatever its value category.
template <class... Args>
    requires(!(std::same_as<std::remove_cvref_t<Args>, std::vector<FormatArgument>> || ...))
std::string format(std::string_view key, std::optional<AppLanguage> language, Args&&... args)
{
    std::vector<FormatArgument> list;
    (list.push_back(toFormatArgument(std::forward<Args>(args))), ...);
    return format(key, language, list);
}

} // namespace L10n

} // namespace korvane
