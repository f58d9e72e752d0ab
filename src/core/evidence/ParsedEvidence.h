#pragma once

#include "core/models/ScanIssue.h"
#include "core/evidence/EvidenceCodec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One evidence entry of a finding, ready to show: its value and the source
// lines that go with it. Shared by every front end.
struct ParsedEvidence {
    std::string id; // position, "-", the stored entry: unique within a finding
    std::string value;
    SourceMeta meta;

    friend bool operator==(const ParsedEvidence&, const ParsedEvidence&) = default;
};

// A source for evidence stored without one: a value with a "/" is taken as a
// path (its last component becomes the file), otherwise the finding's code
// decides. None when nothing applies.
std::optional<std::string> inferredSource(const ScanIssue& issue, std::string_view value);

std::vector<ParsedEvidence> parsedEvidence(const ScanIssue& issue);

} // namespace korvane
