/*
 * Builds an engine running every rule of a given engine, plus one ReviewChecksRule made from the
 * app's context.
 */
#include "core/engine/RuleEngine.h"

#include "core/rules/review/ReviewChecksRule.h"

namespace korvane {

RuleEngine RuleEngine::withReviewChecks(const RuleEngine& base, const AppContext& context)
{
    std::vector<std::shared_ptr<const ScanRule>> rules = base.rules();
    rules.push_back(std::make_shared<const ReviewChecksRule>(context));
    return RuleEngine(std::move(rules));
}

} // namespace korvane
