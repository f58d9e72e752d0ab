#pragma once

#include "core/engine/ScanRule.h"

#include <chrono>
#include <functional>

namespace korvane {

// The cross-checks run with --extended-checks: what the binaries use
// against what their Info.plist and privacy manifests declare.

// Required-reason APIs found in the main executable, each framework and each
// app extension, against the privacy manifest that covers that binary.
class RequiredReasonApiRule final : public ScanRule {
public:
    std::string id() const override { return "required-reason-apis"; }
    std::string name() const override { return "Required Reason APIs"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

// Usage-description keys asked for by the classes and functions a binary
// references, missing or empty in the Info.plist of the bundle that ships it.
class PurposeStringRule final : public ScanRule {
public:
    std::string id() const override { return "purpose-strings"; }
    std::string name() const override { return "Purpose Strings"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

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
