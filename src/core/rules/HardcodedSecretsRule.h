#pragma once

#include "core/engine/ScanRule.h"

#include <cstddef>
#include <string>

namespace korvane {

// Matches every printable string of every binary of the bundle against
// credential patterns and reports the matching lines, credentials redacted.
class HardcodedSecretsRule final : public ScanRule {
public:
    // Evidence entries kept after sorting; the rest are dropped.
    static constexpr std::size_t evidenceLimit = 12;

    // extended: app extensions' executables too, and the extended patterns.
    explicit HardcodedSecretsRule(bool extended = false) : extended_(extended) {}

    std::string id() const override { return "hardcoded-secrets"; }
    std::string name() const override { return "Hardcoded API Keys"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::secrets; }

private:
    bool extended_;
};

} // namespace korvane
