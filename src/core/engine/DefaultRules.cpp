/*
 * Builds the standard rule list, nine rules each held as a shared const object, and hands it to a
 * new RuleEngine; makeExtended copies this list and swaps the symbol and secrets rules by id.
 */
#include "core/engine/RuleEngine.h"

#include "core/rules/ATSRule.h"
#include "core/rules/AppStoreDistributionRule.h"
#include "core/rules/BinarySymbolsRule.h"
#include "core/rules/EncryptionRule.h"
#include "core/rules/HardcodedSecretsRule.h"
#include "core/rules/IOSMetadataRule.h"
#include "core/rules/InfoPlistRule.h"
#include "core/rules/LinkedFrameworksRule.h"
#include "core/rules/PrivacyManifestRule.h"

namespace korvane {

// Every scan runs these rules, started in this order:
//   1 InfoPlistRule             4 EncryptionRule             7 LinkedFrameworksRule
//   2 IOSMetadataRule           5 PrivacyManifestRule        8 BinarySymbolsRule
//   3 ATSRule                   6 AppStoreDistributionRule   9 HardcodedSecretsRule
RuleEngine RuleEngine::makeDefault()
{
    // Shared const pointers let makeExtended and withReviewChecks copy this list through rules()
    // and reuse the same rule objects.
    std::vector<std::shared_ptr<const ScanRule>> rules;
    rules.push_back(std::make_shared<const InfoPlistRule>());
    rules.push_back(std::make_shared<const IOSMetadataRule>());
    rules.push_back(std::make_shared<const ATSRule>());
    rules.push_back(std::make_shared<const EncryptionRule>());
    rules.push_back(std::make_shared<const PrivacyManifestRule>());
    rules.push_back(std::make_shared<const AppStoreDistributionRule>());
    rules.push_back(std::make_shared<const LinkedFrameworksRule>());
    rules.push_back(std::make_shared<const BinarySymbolsRule>());
    rules.push_back(std::make_shared<const HardcodedSecretsRule>());
    // Start order is not output order: run gathers findings as rules finish, then sorts them by
    // severity and title.
    return RuleEngine(std::move(rules));
}

} // namespace korvane
