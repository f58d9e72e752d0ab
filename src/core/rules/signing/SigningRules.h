#pragma once

#include "core/engine/ScanRule.h"

#include <chrono>
#include <functional>

namespace korvane {

// Extended checks on what App Store Connect validates inside the package
// itself: the embedded provisioning profiles and the entitlements in the
// code signatures.

// The embedded.mobileprovision of the app, its extensions, watch apps and
// App Clips: present, readable, a distribution profile, not expired, and
// allowing what each signature claims.
class ProvisioningProfileRule final : public ScanRule {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit ProvisioningProfileRule(Clock clock = [] { return std::chrono::system_clock::now(); });

    std::string id() const override { return "provisioning-profile"; }
    std::string name() const override { return "Provisioning Profile"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;

private:
    Clock clock_;
};

// Entitlement values a store build may not carry, and the couplings between
// entitlements, Info.plist keys and what the binaries call.
class EntitlementCouplingRule final : public ScanRule {
public:
    std::string id() const override { return "entitlement-couplings"; }
    std::string name() const override { return "Entitlement Couplings"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::watchedLines; }
};

} // namespace korvane
