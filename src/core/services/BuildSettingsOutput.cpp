#include "core/services/BuildSettingsOutput.h"

namespace korvane::BuildSettingsOutput {

namespace {

constexpr std::string_view spacesAndTabs = " \t";
constexpr std::string_view whiteSpaceAndLineEnds = " \t\n\r\v\f";
constexpr std::string_view blockHeader = "Build settings for ";

std::string_view trimmed(std::string_view text, std::string_view characters)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> firstTargetValue(std::string_view name, std::string_view output)
{
    const std::string prefix = std::string(name) + " =";
    bool seenHeader = false;
    std::size_t start = 0;
    while (start <= output.size()) {
        const auto end = output.find('\n', start);
        const std::string_view line =
            trimmed(output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                    spacesAndTabs);
        if (line.starts_with(blockHeader)) {
            // The second header opens the second target's block.
            if (seenHeader) return std::nullopt;
            seenHeader = true;
        } else if (!name.empty() && line.starts_with(prefix)) {
            return std::string(trimmed(line.substr(line.find('=') + 1), whiteSpaceAndLineEnds));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace korvane::BuildSettingsOutput
