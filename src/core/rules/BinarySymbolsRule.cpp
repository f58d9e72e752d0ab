#include "core/rules/BinarySymbolsRule.h"

#include "core/rules/support/CodeUnits.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/bundle/PathNames.h"
#include "core/process/ToolArguments.h"

#include <algorithm>
#include <array>
#include <future>
#include <set>
#include <span>

namespace korvane {

namespace {

constexpr std::array<std::string_view, 4> allNeedles{"_OBJC_CLASS_$_LSApplicationWorkspace", "privateapi", "jailbreak",
                                                     "ptrace"};
constexpr std::span<const std::string_view> privateApiNeedles(allNeedles.data(), 1);
constexpr std::span<const std::string_view> suspiciousNeedles(allNeedles.data() + 1, 3);

void collectHits(std::span<const std::string_view> needles, const BinarySymbolsRule::Corpus& corpus,
                 const BinaryTarget& target, const ScanContext& context, std::set<std::string>& hits)
{
    for (std::string_view needle : needles) {
        if (!corpus.contains(needle)) continue;
        const std::string label =
            BinaryTargets::preferredSourceLabel(needle, target.sourceLabel(), context.inputURL);
        hits.insert(EvidenceCodec::encode(needle, label));
    }
}

ScanIssue privateApiIssue(std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "binary_private_api_symbols";
    issue.title = "Private API signatures detected";
    issue.severity = Severity::critical;
    issue.category = "Binary";
    issue.summary = "The binary references private Apple API symbols.";
    issue.details = "Private API symbols are high-risk for App Review rejection.";
    issue.recommendation = "Remove private API usage and replace with public Apple APIs.";
    issue.evidence = std::move(evidence);
    return issue;
}

ScanIssue suspiciousStringsIssue(std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "binary_suspicious_strings";
    issue.title = "Suspicious anti-analysis strings detected";
    issue.severity = Severity::warning;
    issue.category = "Binary";
    issue.summary =
        "The binary contains strings often associated with anti-analysis/jailbreak checks.";
    issue.details = "Heuristic string matches can cause manual review attention but are not "
                    "always policy violations.";
    issue.recommendation =
        "Audit whether these strings are truly needed and remove or isolate risky checks.";
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace

bool BinarySymbolsRule::Corpus::contains(std::string_view needle) const
{
    // The two outputs were once searched joined by a line feed; no needle
    // holds one, so searching each alone finds the same.
    return PathNames::containsIgnoringAsciiCase(symbols->standardOutput, needle) || strings->contains(needle);
}

std::span<const std::string_view> BinarySymbolsRule::searchedTexts()
{
    return allNeedles;
}

BinarySymbolsRule::Corpus BinarySymbolsRule::collectCorpus(const BinaryTarget& target, const ScanContext& context)
{
    ProcessRunning& runner = *context.processRunner;
    const ProcessInvocation nmInvocation{context.developerTools().nm, {"-g", ToolArguments::filePath(target.url)},
                                         std::nullopt, {}};
    // A symbol listing a budget cut short says nothing about the binary:
    // the scan fails with the reason instead (ToolLimitError).
    auto symbols = std::async(std::launch::async, [&runner, nmInvocation] {
        auto output = runner.runShared(nmInvocation);
        requireWithinLimits(*output);
        return output;
    });
    auto strings = std::async(std::launch::async, [&context, &target] {
        return CodeUnits::stringFacts(target.url, context);
    });

    Corpus corpus;
    try {
        corpus.symbols = symbols.get();
    } catch (...) {
        strings.wait();
        throw;
    }
    corpus.strings = strings.get();
    return corpus;
}

std::vector<ScanIssue> BinarySymbolsRule::evaluate(const ScanContext& context) const
{
    if (!context.executableURL) return {};
    const auto targets = BinaryTargets::discoverTargets(context.appURL, *context.executableURL,
                                                        context.derivedDataURL, includeAppExtensions_);

    std::set<std::string> privateHits;
    std::set<std::string> suspiciousHits;
    for (const BinaryTarget& target : targets) {
        const Corpus corpus = collectCorpus(target, context);
        collectHits(privateApiNeedles, corpus, target, context, privateHits);
        collectHits(suspiciousNeedles, corpus, target, context, suspiciousHits);
    }

    auto privateEvidence = BinaryTargets::suppressMainExecutableFallbacks(
        std::vector<std::string>(privateHits.begin(), privateHits.end()));
    auto suspiciousEvidence = BinaryTargets::suppressMainExecutableFallbacks(
        std::vector<std::string>(suspiciousHits.begin(), suspiciousHits.end()));

    std::vector<ScanIssue> issues;
    if (!privateEvidence.empty()) issues.push_back(privateApiIssue(std::move(privateEvidence)));
    if (!suspiciousEvidence.empty()) {
        issues.push_back(suspiciousStringsIssue(std::move(suspiciousEvidence)));
    }
    return issues;
}

} // namespace korvane
