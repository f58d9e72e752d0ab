#pragma once

#include "core/engine/ScanRule.h"

#include <chrono>
#include <functional>

namespace korvane {

// SDK checks run with --extended-checks: listed SDKs without their own
// privacy manifest, and the SDK the bundle was built with.

// Embedded frameworks from Apple's list of commonly used SDKs that carry no
// privacy manifest of their own.
class ThirdPartySdkManifestRule final : public ScanRule {
public:
    std::string id() const override { return "third-party-sdk-manifests"; }
    std::string name() const override { return "Third-Party SDK Manifests"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

// The SDK and Xcode the bundle was built with against the minimum App Store
// Connect accepts on the scan date.
class SdkMinimumRule final : public ScanRule {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit SdkMinimumRule(Clock clock = [] { return std::chrono::system_clock::now(); });

    std::string id() const override { return "sdk-minimum"; }
    std::string name() const override { return "SDK Minimum"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;

private:
    Clock clock_;
};

} // namespace korvane
