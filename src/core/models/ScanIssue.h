#pragma once

#include "core/models/Severity.h"
#include "core/text/Uuid.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One finding. Equality and hashing cover all ten fields, id included.
struct ScanIssue {
    Uuid id;
    std::optional<std::string> issueCode;
    std::vector<std::string> issueParameters;
    std::string title;
    Severity severity = Severity::info;
    std::string category;
    std::string summary;
    std::string details;
    std::string recommendation;
    std::vector<std::string> evidence;

    friend bool operator==(const ScanIssue&, const ScanIssue&) = default;
};

} // namespace korvane

template <>
struct std::hash<korvane::ScanIssue> {
    std::size_t operator()(const korvane::ScanIssue& issue) const noexcept;
};
