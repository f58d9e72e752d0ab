#pragma once

#include "core/engine/ScanRule.h"

namespace korvane {

// The four identity keys every bundle needs, and no template bundle identifier.
class InfoPlistRule final : public ScanRule {
public:
    std::string id() const override { return "info-plist"; }
    std::string name() const override { return "Info.plist Integrity"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
};

} // namespace korvane
