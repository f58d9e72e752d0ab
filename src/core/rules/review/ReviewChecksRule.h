#pragma once

#include "core/engine/ScanRule.h"
#include "core/rules/review/AppContext.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The App Review checks run with --review-checks: what in the built bundle
// has led reviewers to reject apps under a guideline number (private URLs,
// install links, hot-patch engines, unused or keep-alive background modes,
// HealthKit and HomeKit from a permissions library, login SDKs, placeholder
// purpose strings, symbols named at review), category "Review". Each binary's strings are read once,
// from the scan's shared strings output, for every check together; checks
// whose outcome depends on App Store Connect answers (Kids Category, China)
// ask as info findings.
class ReviewChecksRule final : public ScanRule {
public:
    // The answers of the project file turn the conditional checks on or off:
    // Kids Category (critical or quiet), China mainland (warning or quiet),
    // enterprise distribution (no itms-services finding).
    explicit ReviewChecksRule(AppContext context = {}) : context_(std::move(context)) {}

    std::string id() const override { return "review-checks"; }
    std::string name() const override { return "Review Checks"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::reviewHits; }

private:
    AppContext context_;
};

namespace ReviewStrings {

// For each text the review checks look for in a binary's strings output
// (names matched as whole lines, URL schemes anywhere in a line, ignoring
// ASCII case), the first line that holds it.
std::map<std::string, std::string, std::less<>> search(std::string_view stringsOutput);

// The texts searched anywhere in a line, ignoring ASCII case (lower case).
const std::vector<std::string_view>& caseInsensitiveTexts();
// The same search, given where each of caseInsensitiveTexts() first occurs
// in the output (npos where it does not), found by the caller's own pass.
std::map<std::string, std::string, std::less<>> search(std::string_view stringsOutput,
                                                       const std::vector<std::size_t>& firstPositions);

} // namespace ReviewStrings

} // namespace korvane
