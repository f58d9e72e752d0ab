#include "core/engine/RuleEngine.h"

#include "core/rules/BinarySymbolsRule.h"
#include "core/rules/HardcodedSecretsRule.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/sdk/SdkRules.h"
#include "core/rules/signing/SigningRules.h"
#include "core/rules/bundle/BundleRules.h"

namespace korvane {

// The default rules, in their order (the symbol and secrets rules in their
// extended form), then the cross-checks between binaries and declarations.
RuleEngine RuleEngine::makeExtended()
{
    std::vector<std::shared_ptr<const ScanRule>> rules = makeDefault().rules();
    for (auto& rule : rules) {
        if (rule->id() == BinarySymbolsRule{}.id()) rule = std::make_shared<const BinarySymbolsRule>(true);
        if (rule->id() == HardcodedSecretsRule{}.id()) rule = std::make_shared<const HardcodedSecretsRule>(true);
    }
    rules.push_back(std::make_shared<const RequiredReasonApiRule>());
    rules.push_back(std::make_shared<const PurposeStringRule>());
    rules.push_back(std::make_shared<const ThirdPartySdkManifestRule>());
    rules.push_back(std::make_shared<const SdkMinimumRule>());
    // Privacy manifest validity, provisioning profiles and entitlements.
    rules.push_back(std::make_shared<const PrivacyManifestValidityRule>());
    rules.push_back(std::make_shared<const ProvisioningProfileRule>());
    rules.push_back(std::make_shared<const EntitlementCouplingRule>());
    // What App Store Connect refuses in the bundle's structure, binaries,
    // versions, iPad launch settings and icons.
    rules.push_back(std::make_shared<const EmbeddedBinaryRule>());
    rules.push_back(std::make_shared<const BundleStructureRule>());
    rules.push_back(std::make_shared<const BundleVersionRule>());
    rules.push_back(std::make_shared<const IpadLaunchRule>());
    rules.push_back(std::make_shared<const AppIconRule>());
    return RuleEngine(std::move(rules));
}

} // namespace korvane
