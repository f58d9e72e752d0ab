#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane {

// One row of a built-in string table.
struct StringEntry {
    std::string_view key;
    std::string_view text;
};

// The rows of the two built-in tables, in the order they are written. Both
// hold the same keys; the texts live in static storage.
std::span<const StringEntry> englishStringEntries();
std::span<const StringEntry> vietnameseStringEntries();

// Key-to-text maps for the resolved language codes "en" and "vi", with the
// lookup fallbacks. Read-only once built, so any thread may use it.
class Translations {
public:
    using Table = std::unordered_map<std::string_view, std::string_view>;

    // The views must outlive the object (the built-in rows are static).
    Translations(std::span<const StringEntry> english, std::span<const StringEntry> vietnamese);

    // The table of a code; any code but "vi" gets the English table.
    const Table& table(std::string_view code) const;

    // The code's text for the key, else the English text, else the key itself.
    std::string text(std::string_view key, std::string_view code) const;

    // The built-in tables, built on first use.
    static const Translations& builtIn();

private:
    Table english_;
    Table vietnamese_;
};

} // namespace korvane
