#include "core/rules/HardcodedSecretsRule.h"

#include "core/rules/BinaryTargets.h"
#include "core/rules/RuleSupport.h"
#include "core/rules/SecretLineScanner.h"
#include "core/rules/StringsExtractor.h"
#include "core/utilities/EvidenceCodec.h"

#include <set>
#include <string_view>

namespace korvane {

namespace {

ScanIssue secretIssue(std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "hardcoded_secret_detected";
    issue.title = "Possible hardcoded secret in binary strings";
    issue.severity = Severity::critical;
    issue.category = "Security";
    issue.summary = "Potential credentials were detected inside the compiled binary.";
    issue.details = "Hardcoded keys can expose backend resources and attract App Review scrutiny.";
    issue.recommendation =
        "Move secrets to secure server-side exchange and rotate exposed credentials.";
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace

std::vector<ScanIssue> HardcodedSecretsRule::evaluate(const ScanContext& context) const
{
    if (!context.executableURL) return {};
    const auto targets = BinaryTargets::discoverTargets(context.appURL, *context.executableURL,
                                                        context.derivedDataURL);

    SecretLineScanner scanner;
    // Entries hold redacted lines only, so that no credential reaches the
    // report in the clear; the project's sources are searched with the line
    // as printed.
    std::set<std::string> hits;
    for (const BinaryTarget& target : targets) {
        const ProcessOutput output =
            StringsExtractor::run(*context.processRunner, context.developerTools(), target.url);
        const std::string fallback = target.sourceLabel();
        forEachNonEmptyLine(output.standardOutput, [&](std::string_view line) {
            auto redacted = scanner.redactedMatch(line);
            if (!redacted) return;
            const std::string label =
                BinaryTargets::preferredSourceLabel(line, fallback, context.inputURL);
            hits.insert(EvidenceCodec::encode(*redacted, label));
        });
    }

    auto evidence = BinaryTargets::suppressMainExecutableFallbacks(
        std::vector<std::string>(hits.begin(), hits.end()));
    if (evidence.size() > evidenceLimit) evidence.resize(evidenceLimit);
    if (evidence.empty()) return {};
    return {secretIssue(std::move(evidence))};
}

} // namespace korvane
