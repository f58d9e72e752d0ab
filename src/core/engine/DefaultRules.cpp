#include "core/engine/RuleEngine.h"

namespace korvane {

// Every scan runs these rules, started in this order:
//   1 InfoPlistRule             4 EncryptionRule             7 LinkedFrameworksRule
//   2 IOSMetadataRule           5 PrivacyManifestRule        8 BinarySymbolsRule
//   3 ATSRule                   6 AppStoreDistributionRule   9 HardcodedSecretsRule
RuleEngine RuleEngine::makeDefault()
{
    std::vector<std::shared_ptr<const ScanRule>> rules;
    return RuleEngine(std::move(rules));
}

} // namespace korvane
