#pragma once

#include "core/engine/ScanRule.h"

namespace korvane {

// A privacy manifest that is a dictionary declaring its collected data types.
class PrivacyManifestRule final : public ScanRule {
public:
    std::string id() const override { return "privacy-manifest"; }
    std::string name() const override { return "Privacy Manifest"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

} // namespace korvane
