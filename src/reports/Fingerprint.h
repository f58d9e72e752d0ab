#pragma once

#include "core/models/ScanReport.h"

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::reports {

// A finding's identity across runs and machines: its code (its title when it
// has none) and its evidence values, with every path into a scan's temporary
// folder or bundle made relative to the bundle. Sixteen hex digits.
std::string findingFingerprint(const ScanIssue& issue, const ScanReport& report);

// The fingerprints of every finding of a report, in order.
std::vector<std::string> reportFingerprints(const ScanReport& report);

class BaselineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fingerprints of an earlier JSON report. Throws BaselineError naming the
// file and what is wrong with it.
std::set<std::string> loadBaseline(const std::filesystem::path& file);

// What the command decided about each finding of a report.
struct FindingMarks {
    std::vector<std::string> fingerprints;
    std::vector<bool> baselined;          // in the baseline: left out of the threshold
    std::optional<Severity> failOn;       // none: no severity fails the run
    bool hasBaseline = false;

    // At or above the threshold and not baselined.
    bool fails(std::size_t index, const ScanIssue& issue) const
    {
        return failOn && issue.severity >= *failOn && !(index < baselined.size() && baselined[index]);
    }
    bool isBaselined(std::size_t index) const { return index < baselined.size() && baselined[index]; }
};

FindingMarks markFindings(const ScanReport& report, const std::set<std::string>& baseline, bool hasBaseline,
                          std::optional<Severity> failOn);

} // namespace korvane::reports
