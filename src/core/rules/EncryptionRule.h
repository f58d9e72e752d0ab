#pragma once

#include "core/engine/ScanRule.h"

#include <span>
#include <string_view>

namespace korvane {

// Cryptography markers in the main executable without an export-compliance answer.
class EncryptionRule final : public ScanRule {
public:
    std::string id() const override { return "encryption"; }
    std::string name() const override { return "Encryption Compliance"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::searchedTexts; }

    // The texts searched in the executable's strings, ignoring ASCII case.
    static std::span<const std::string_view> markers();
};

} // namespace korvane
