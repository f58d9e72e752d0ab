#pragma once

#include "core/engine/ScanRule.h"
#include "core/rules/BinaryTargets.h"
#include "core/utilities/DeveloperTools.h"
#include "core/utilities/ProcessRunning.h"

#include <string>

namespace korvane {

// Searches the symbol list and printable strings of every binary of the
// bundle for a private platform class and for anti-analysis strings.
class BinarySymbolsRule final : public ScanRule {
public:
    std::string id() const override { return "binary-symbols"; }
    std::string name() const override { return "Binary Symbols"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;

    // The external symbols, imported ones included (nm -g), a line feed,
    // then the strings extractor's output. Both tools run at once; exit codes
    // and standard error are ignored. If either cannot be started, the other
    // is waited for before the start error is rethrown.
    static std::string collectCorpus(const BinaryTarget& target, ProcessRunning& runner,
                                     const DeveloperTools& tools);
};

} // namespace korvane
