#pragma once

#include "core/engine/ScanRule.h"
#include "core/rules/BinaryTargets.h"
#include "core/rules/support/StringFacts.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// Searches the symbol list and printable strings of every binary of the
// bundle for a private platform class and for anti-analysis strings.
class BinarySymbolsRule final : public ScanRule {
public:
    // With app extensions, their executables are searched too.
    explicit BinarySymbolsRule(bool includeAppExtensions = false) : includeAppExtensions_(includeAppExtensions) {}

    std::string id() const override { return "binary-symbols"; }
    std::string name() const override { return "Binary Symbols"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;
    unsigned stringFactParts() const override { return StringFactParts::searchedTexts; }

    // What is searched in one binary: its external symbols, defined and
    // undefined (nm -g: a private class the app uses is an undefined symbol),
    // and the facts of its strings output, each read once and shared with
    // the other rules. Both tools run at once; exit codes and standard error
    // are ignored. If either cannot be started, the other is waited for
    // before the start error is rethrown.
    struct Corpus {
        std::shared_ptr<const ProcessOutput> symbols;
        std::shared_ptr<const StringFacts> strings;

        // Case-insensitive (ASCII) search of both outputs, for one of
        // searchedTexts().
        bool contains(std::string_view needle) const;
    };
    static Corpus collectCorpus(const BinaryTarget& target, const ScanContext& context);

    // The private class and the anti-analysis texts searched for.
    static std::span<const std::string_view> searchedTexts();

private:
    bool includeAppExtensions_;
};

} // namespace korvane
