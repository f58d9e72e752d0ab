#pragma once

#include "core/engine/ScanRule.h"
#include "core/rules/review/AppContext.h"

#include <memory>
#include <vector>

namespace korvane {

class RuleEngine {
public:
    explicit RuleEngine(std::vector<std::shared_ptr<const ScanRule>> rules);

    // The engine over every rule of a scan, in their fixed order.
    static RuleEngine makeDefault();
    // The default rules followed by the extended cross-checks (required-reason
    // APIs, purpose strings, third-party SDK manifests, SDK minimum); the
    // symbol and secrets rules also inspect app extensions.
    static RuleEngine makeExtended();
    // The rules of base followed by the App Review checks (--review-checks).
    static RuleEngine withReviewChecks(const RuleEngine& base, const AppContext& context = {});

    // Starts every rule as its own concurrent task, collects issues in order
    // of completion, then sorts stably by severity (most severe first) and
    // title (Unicode scalar order). If any rule throws, the first failure
    // taken is rethrown after every rule has finished.
    //
    // Once context.cancel is cancelled no rule starts (a task checks it
    // before its rule begins), and run() throws OperationCancelled after the
    // rules already running have finished, whatever they returned.
    std::vector<ScanIssue> run(const ScanContext& context) const;

    const std::vector<std::shared_ptr<const ScanRule>>& rules() const { return rules_; }
    // What the rules together read of each binary's strings (StringFactParts).
    unsigned stringFactParts() const;

    // The order run() returns: stably by severity, most severe first, then
    // by title. For callers that change findings after a run.
    static void sortIssues(std::vector<ScanIssue>& issues);

private:
    std::vector<std::shared_ptr<const ScanRule>> rules_;
};

} // namespace korvane
