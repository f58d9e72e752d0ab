#include "core/evidence/EvidenceCodec.h"

#include <array>
#include <utility>

namespace korvane::EvidenceCodec {

namespace {

constexpr std::string_view filePrefix = "file=";
constexpr std::string_view frameworkPrefix = "framework=";
constexpr std::string_view notePrefix = "note=";

constexpr char separator = '|';
constexpr char escapeCharacter = '%';
constexpr std::string_view escapedSeparator = "%7C";
constexpr std::string_view escapedEscape = "%25";

// A field of the escaped form as it was given: "%7C" (or "%7c") is a bar,
// "%25" a percent sign; any other percent sign stands for itself.
std::string unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (rest.size() >= 3 && rest[0] == escapeCharacter) {
            const std::string_view code = rest.substr(1, 2);
            if (code == "7C" || code == "7c") {
                out += separator;
                i += 2;
                continue;
            }
            if (code == "25") {
                out += escapeCharacter;
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::string makeSource(const std::optional<std::string>& file,
                       const std::optional<std::string>& framework,
                       const std::optional<std::string>& note)
{
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 3> fields{
        {{filePrefix, &file}, {frameworkPrefix, &framework}, {notePrefix, &note}}};
    // Fields without a bar are written as they are, as every earlier version
    // wrote them; a bar in any field selects the escaped form.
    bool escaped = false;
    for (const auto& field : fields) {
        const std::optional<std::string>& value = *field.second;
        if (value && value->find(separator) != std::string::npos) escaped = true;
    }
    std::string source;
    if (escaped) source += separator;
    bool first = true;
    for (const auto& [prefix, value] : fields) {
        if (!*value || (*value)->empty()) continue;
        if (!first) source += separator;
        first = false;
        source += prefix;
        if (!escaped) {
            source += **value;
            continue;
        }
        for (const char c : **value) {
            if (c == separator) source += escapedSeparator;
            else if (c == escapeCharacter) source += escapedEscape;
            else source += c;
        }
    }
    return source;
}

std::string neutralized(std::string_view value)
{
    std::string text(value);
    // U+FF3F FULLWIDTH LOW LINE in place of each underscore of the marker: the
    // value reads the same, and no marker is left to be taken for the start
    // of a source.
    static const std::string fullwidthLowLine = "\xEF\xBC\xBF";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        std::string replacement;
        for (char c : marker) {
            if (c == '_') replacement += fullwidthLowLine;
            else replacement += c;
        }
        text.replace(at, marker.size(), replacement);
        at += replacement.size();
    }
    return text;
}

std::string encode(std::string_view value, const std::optional<std::string>& source)
{
    std::string evidence = neutralized(value);
    if (source && !source->empty()) {
        evidence += marker;
        evidence += *source;
    }
    return evidence;
}

DecodedEvidence decode(std::string_view evidence)
{
    // Only the first marker separates; later ones belong to the source.
    const auto at = evidence.find(marker);
    if (at == std::string_view::npos) return {std::string(evidence), std::nullopt};
    DecodedEvidence decoded{std::string(evidence.substr(0, at)), std::nullopt};
    const auto source = evidence.substr(at + marker.size());
    if (!source.empty()) decoded.source = std::string(source);
    return decoded;
}

SourceMeta parseSource(const std::optional<std::string>& source)
{
    if (!source || source->empty()) return {};
    // A leading bar marks the escaped form; no earlier version began a
    // source with one.
    const bool escaped = source->front() == separator;
    const auto field = [escaped](std::string_view text) {
        return escaped ? unescaped(text) : std::string(text);
    };
    SourceMeta meta;
    bool recognised = false;
    std::string_view rest = *source;
    while (true) {
        const auto bar = rest.find(separator);
        const std::string_view piece = rest.substr(0, bar);
        if (!piece.empty()) {
            if (piece.starts_with(filePrefix)) {
                meta.file = field(piece.substr(filePrefix.size()));
                recognised = true;
            } else if (piece.starts_with(frameworkPrefix)) {
                meta.framework = field(piece.substr(frameworkPrefix.size()));
                recognised = true;
            } else if (piece.starts_with(notePrefix)) {
                meta.note = field(piece.substr(notePrefix.size()));
                recognised = true;
            }
        }
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    // A source of bars only and one of unknown fields both come back whole.
    if (!recognised) return SourceMeta{std::nullopt, std::nullopt, std::nullopt, *source};
    return meta;
}

} // namespace korvane::EvidenceCodec
