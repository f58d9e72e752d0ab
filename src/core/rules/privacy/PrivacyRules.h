#pragma once

#include "core/engine/ScanRule.h"

namespace korvane {

// Privacy checks run with --extended-checks: the binaries' uses against the
// privacy manifests and purpose strings that cover them, and every privacy
// manifest's own structure.

// Required-reason APIs found in the main executable, each framework and each
// app extension, against the privacy manifest that covers that binary.
class RequiredReasonApiRule final : public ScanRule {
public:
    std::string id() const override { return "required-reason-apis"; }
    std::string name() const override { return "Required Reason APIs"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::watchedLines; }
};

// Usage-description keys asked for by the classes and functions a binary
// references, missing or empty in the Info.plist of the bundle that ships it.
class PurposeStringRule final : public ScanRule {
public:
    std::string id() const override { return "purpose-strings"; }
    std::string name() const override { return "Purpose Strings"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::watchedLines; }
};

// Every PrivacyInfo.xcprivacy anywhere in the app (frameworks, extensions,
// resource bundles) against the documented keys, types and values.
class PrivacyManifestValidityRule final : public ScanRule {
public:
    std::string id() const override { return "privacy-manifest-validity"; }
    std::string name() const override { return "Privacy Manifest Validity"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

} // namespace korvane
