#include "core/rules/HardcodedSecretsRule.h"

#include "core/rules/BinaryTargets.h"
#include "core/rules/SecretLineScanner.h"
#include "core/rules/support/CodeUnits.h"
#include "core/evidence/EvidenceCodec.h"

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

// A binary whose strings could not be read was not searched: that is said,
// never passed over in silence.
ScanIssue unreadableIssue(std::vector<std::string> evidence)
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = "hardcoded_secret_scan_incomplete";
    issue.title = "Binary could not be searched for hardcoded secrets";
    issue.severity = Severity::warning;
    issue.category = "Security";
    issue.summary = "The strings of a binary in the bundle could not be read.";
    issue.details = "A binary that cannot be read is not searched for credentials; it may hold some.";
    issue.recommendation = "Make every binary in the bundle readable and scan again.";
    issue.evidence = std::move(evidence);
    return issue;
}

} // namespace

std::vector<ScanIssue> HardcodedSecretsRule::evaluate(const ScanContext& context) const
{
    if (!context.executableURL) return {};
    const auto targets = BinaryTargets::discoverTargets(context.appURL, *context.executableURL,
                                                        context.derivedDataURL, extended_);

    SecretLineScanner scanner(extended_);
    // Hits are gathered, de-duplicated, attributed, sorted and capped on the
    // lines as found; only the entries kept are then masked, so that no
    // credential leaves the rule in the clear.
    std::set<std::string> hits;
    std::vector<std::string> unreadable;
    for (const BinaryTarget& target : targets) {
        const auto facts = CodeUnits::stringFacts(target.url, context);
        const std::string fallback = target.sourceLabel();
        if (facts->exitCode != 0) {
            unreadable.push_back(EvidenceCodec::encode(facts->failure, fallback));
            continue;
        }
        for (const auto& [line, matchesDefault] : facts->secretLines) {
            if (!extended_ && !matchesDefault) continue;
            const std::string label =
                BinaryTargets::preferredSourceLabel(line, fallback, context.inputURL);
            hits.insert(EvidenceCodec::encode(line, label));
        }
    }

    auto evidence = BinaryTargets::suppressMainExecutableFallbacks(
        std::vector<std::string>(hits.begin(), hits.end()));
    if (evidence.size() > evidenceLimit) evidence.resize(evidenceLimit);
    for (std::string& entry : evidence) {
        const DecodedEvidence decoded = EvidenceCodec::decode(entry);
        entry = EvidenceCodec::encode(scanner.maskedEvidenceLine(decoded.value), decoded.source);
    }
    std::vector<ScanIssue> issues;
    if (!evidence.empty()) issues.push_back(secretIssue(std::move(evidence)));
    if (!unreadable.empty()) {
        if (unreadable.size() > evidenceLimit) unreadable.resize(evidenceLimit);
        issues.push_back(unreadableIssue(std::move(unreadable)));
    }
    return issues;
}

} // namespace korvane
