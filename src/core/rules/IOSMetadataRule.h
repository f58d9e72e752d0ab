#pragma once

#include "core/engine/ScanRule.h"

namespace korvane {

// Device family, minimum OS and platform metadata of bundles built for iOS.
class IOSMetadataRule final : public ScanRule {
public:
    std::string id() const override { return "ios-metadata"; }
    std::string name() const override { return "iOS Metadata Compliance"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

} // namespace korvane
