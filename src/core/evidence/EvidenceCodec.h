#pragma once

// core/evidence: what a finding points at. EvidenceCodec writes and reads the
// located-evidence strings stored in findings, ParsedEvidence splits them for
// display, and SourceEvidenceResolver finds the source lines behind them.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The decoded source of a located evidence entry.
struct SourceMeta {
    std::optional<std::string> file;
    std::optional<std::string> framework;
    std::optional<std::string> note;
    std::optional<std::string> raw;

    friend bool operator==(const SourceMeta&, const SourceMeta&) = default;
};

struct DecodedEvidence {
    std::string value;
    std::optional<std::string> source;

    friend bool operator==(const DecodedEvidence&, const DecodedEvidence&) = default;
};

// Evidence strings: a plain value, or a value, the marker and a source text of
// "|"-joined "file=", "framework=" and "note=" fields. Values never hold the
// marker: encode neutralizes it.
namespace EvidenceCodec {

inline constexpr std::string_view marker = "__QZV_SRC__";

std::string makeSource(const std::optional<std::string>& file,
                       const std::optional<std::string>& framework,
                       const std::optional<std::string>& note);

// The value with every marker made inert (its underscores become U+FF3F), so
// that text read from a scanned file can never pass for a source. A value
// without the marker comes back unchanged.
std::string neutralized(std::string_view value);

std::string encode(std::string_view value, const std::optional<std::string>& source);
DecodedEvidence decode(std::string_view evidence);
SourceMeta parseSource(const std::optional<std::string>& source);

} // namespace EvidenceCodec

} // namespace korvane
