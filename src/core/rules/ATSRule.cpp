#include "core/rules/ATSRule.h"

#include "core/evidence/EvidenceCodec.h"
#include "core/evidence/SourceEvidenceResolver.h"

#include <system_error>

namespace korvane {
namespace fs = std::filesystem;

std::string ATSRule::resolvedInfoPlistPath(const fs::path& appURL)
{
    const fs::path macOSLayout = appURL / "Contents/Info.plist";
    const fs::path iOSLayout = appURL / "Info.plist";
    std::error_code ec;
    if (fs::exists(macOSLayout, ec)) return macOSLayout.string();
    if (fs::exists(iOSLayout, ec)) return iOSLayout.string();
    return macOSLayout.string();
}

std::string ATSRule::preferredInfoPlistPath(const ScanContext& context)
{
    for (const char* needle : {"NSAllowsArbitraryLoads", "NSAppTransportSecurity"}) {
        if (auto match = SourceEvidenceResolver::findFirstMatch(needle, context.inputURL)) {
            return match->relativePath;
        }
    }
    return resolvedInfoPlistPath(context.appURL);
}

std::optional<std::string> ATSRule::preferredExceptionDomainPath(const std::string& domain,
                                                                 const ScanContext& context)
{
    if (auto match = SourceEvidenceResolver::findFirstMatch(domain, context.inputURL)) {
        return match->relativePath;
    }
    return std::nullopt;
}

std::vector<ScanIssue> ATSRule::evaluate(const ScanContext& context) const
{
    const auto atsEntry = context.infoPlist.find("NSAppTransportSecurity");
    if (atsEntry == context.infoPlist.end()) return {};
    const PlistDictionary* ats = atsEntry->second.asDictionary();
    if (!ats) return {};

    const std::string plistPath = preferredInfoPlistPath(context);
    std::vector<ScanIssue> issues;

    if (const auto loads = ats->find("NSAllowsArbitraryLoads");
        loads != ats->end() && loads->second.readAsBoolean() == true) {
        issues.push_back(ScanIssue{
            .id = Uuid::random(),
            .issueCode = "ats_arbitrary_loads",
            .issueParameters = {},
            .title = "ATS allows arbitrary loads",
            .severity = Severity::critical,
            .category = "Security",
            .summary = "`NSAllowsArbitraryLoads` is enabled.",
            .details = "Broad ATS exceptions require strong justification and commonly trigger review scrutiny.",
            .recommendation = "Disable arbitrary loads and define narrow domain-level exceptions.",
            .evidence = {EvidenceCodec::encode(
                "NSAllowsArbitraryLoads = true",
                EvidenceCodec::makeSource("Info.plist", std::nullopt, plistPath))},
        });
    }

    if (const auto domainsEntry = ats->find("NSExceptionDomains"); domainsEntry != ats->end()) {
        const PlistDictionary* domains = domainsEntry->second.asDictionary();
        if (domains && !domains->empty()) {
            std::vector<std::string> evidence;
            // The dictionary's keys are already in ascending order.
            for (const auto& [domain, settings] : *domains) {
                const std::string domainPath = preferredExceptionDomainPath(domain, context).value_or(plistPath);
                evidence.push_back(EvidenceCodec::encode(
                    "Domain: " + domain,
                    EvidenceCodec::makeSource(
                        "Info.plist", std::nullopt,
                        domainPath + " > NSAppTransportSecurity > NSExceptionDomains > " + domain)));
            }
            issues.push_back(ScanIssue{
                .id = Uuid::random(),
                .issueCode = "ats_exception_domains",
                .issueParameters = {},
                .title = "ATS exception domains configured",
                .severity = Severity::warning,
                .category = "Security",
                .summary = "Custom ATS exception domains were found.",
                .details = "App Review may ask for justification of insecure transport or relaxed TLS settings.",
                .recommendation = "Review each exception domain and remove any no longer needed.",
                .evidence = std::move(evidence),
            });
        }
    }
    return issues;
}

} // namespace korvane
