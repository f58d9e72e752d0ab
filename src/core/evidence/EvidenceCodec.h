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
//
// Sources come in two forms. Fields without a bar are joined as they are:
// "file=a|note=b", the only form of earlier versions, still written for them
// byte for byte. When any field holds a bar, the source begins with a bar
// (which the plain form never does) and in every field "%" is written "%25"
// and "|" "%7C": "|file=K%7Cx|note=50%25". A name from the scanned input can
// therefore never add or replace a field.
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
