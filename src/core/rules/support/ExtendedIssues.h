#pragma once

#include "core/models/ScanIssue.h"

#include <string>
#include <vector>

namespace korvane {

// A finding of the extended checks, category "Privacy" unless told; the
// parameter (may be empty) is what the translated texts insert.
inline ScanIssue extendedIssue(std::string code, Severity severity, std::string title, std::string summary,
                               std::string details, std::string recommendation, std::vector<std::string> evidence,
                               std::string parameter, std::string category = "Privacy")
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = std::move(code);
    if (!parameter.empty()) issue.issueParameters.push_back(std::move(parameter));
    issue.title = std::move(title);
    issue.severity = severity;
    issue.category = std::move(category);
    issue.summary = std::move(summary);
    issue.details = std::move(details);
    issue.recommendation = std::move(recommendation);
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace korvane
