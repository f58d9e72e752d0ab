/*
 * Checks every PrivacyInfo.xcprivacy in the app bundle against a schema of allowed keys, value
 * types and values, and turns the results into scan issues. check() parses one file and runs four
 * checks in turn: root keys, tracking, accessed APIs and collected data. Each check adds readable
 * messages to a shared Findings and sets flags for the milder cases. evaluate() runs check() on
 * each manifest that CodeUnits::allPrivacyManifests returns and emits one critical issue for each
 * file with broken rules. It then pools each flag across all files into at most one issue, placed
 * at the first file that raised it.
 */
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/signing/SigningRules.h"
#include "core/rules/privacy/PrivacyManifestSchema.h"
#include "core/rules/support/CodeUnits.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/bundle/ContainedFiles.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>

namespace korvane {
namespace fs = std::filesystem;

namespace {

// Exact, case-sensitive comparison, so a key that differs from a schema key only in letter case
// counts as unknown.
bool listed(const std::vector<std::string>& values, const std::string& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

const char* kindName(const PlistValue& value)
{
    // Maps the index of the value's storage variant to a noun with its article for messages. The
    // cases rely on the variant's alternatives being declared in this order, and any index past 6
    // is reported as a dictionary.
    switch (value.storage().index()) {
    case 0: return "a string";
    case 1: return "an integer";
    case 2: return "a real number";
    case 3: return "a Boolean";
    case 4: return "a date";
    case 5: return "data";
    case 6: return "an array";
    default: return "a dictionary";
    }
}

// A tracking domain is a host name: no scheme, path, query, port or spaces.
bool looksLikeHost(const std::string& domain)
{
    return domain.find_first_of("/?#: \t") == std::string::npos;
}

bool isAccessedApiCategory(const std::string& name)
{
    const auto& categories = UploadValidationData::reasonCategories();
    // Accepted NSPrivacyAccessedAPIType values are the names in the same reasonCategories() table
    // that RequiredReasonApiRule uses, so both rules agree on what a known category is.
    return std::any_of(categories.begin(), categories.end(), [&](const auto& c) { return c.name == name; });
}

// Results of checking one manifest. Each entry in broken makes the file invalid and becomes one
// evidence line of a critical issue. The Boolean flags are separate, milder findings that
// evaluate() pools across files into their own issues.
struct Findings {
    std::vector<std::string> broken;       // every broken validity rule
    bool domainsWithoutTracking = false;   // tracking off, domains listed
    bool trackingWithoutDomains = false;   // tracking on, an empty domain list
    bool trackingWithoutDomainsKey = false;  // tracking on, no domain key at all
    bool emptyAccessedApiTypes = false;    // NSPrivacyAccessedAPITypes = ()
    // Count and first entry of the domain list, set only when the list is a non-empty array;
    // evaluate() uses it as evidence when domainsWithoutTracking is set.
    std::string domainsEvidence;
};

// Adds one message to broken for each key not in allowed, prefixed with where, e.g. "root: unknown
// key Foo"; messages follow the dictionary's iteration order.
void unknownKeys(const PlistDictionary& dictionary, const std::vector<std::string>& allowed, const std::string& where,
                 Findings& out)
{
    for (const auto& [key, value] : dictionary) {
        if (!listed(allowed, key)) out.broken.push_back(where + ": unknown key " + key);
    }
}

// Calls check(entry, where) for each entry of an array of dictionaries; an
// entry that is not a dictionary, or is an empty one, is recorded as broken.
template <typename Check>
void eachEntry(const PlistArray& entries, const std::string& name, Findings& out, Check check)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Location used in every message about this entry, e.g. "NSPrivacyAccessedAPITypes[2]" for
        // the third entry.
        const std::string where = name + "[" + std::to_string(i) + "]";
        const PlistDictionary* entry = entries[i].asDictionary();
        if (!entry) {
            out.broken.push_back(where + " is " + kindName(entries[i]) + ", not a dictionary");
            continue;
        }
        // An empty dictionary yields this one message instead of one "missing" message per
        // required key, because check is skipped for it.
        if (entry->empty()) {
            out.broken.push_back(where + " is an empty dictionary");
            continue;
        }
        check(*entry, where);
    }
}

// Checks the types of NSPrivacyTracking and NSPrivacyTrackingDomains, then how they pair up.
// tracking stays unset both when the key is absent and when it is not a Boolean, and
// value_or(false) below treats either case as off.
void checkTracking(const PlistDictionary& top, Findings& out)
{
    std::optional<bool> tracking;
    if (const auto it = top.find("NSPrivacyTracking"); it != top.end()) {
        if (const bool* flag = it->second.asBoolean()) {
            tracking = *flag;
        } else {
            out.broken.push_back(std::string("NSPrivacyTracking is ") + kindName(it->second) + ", not a Boolean");
        }
    }
    std::size_t domains = 0;
    bool domainsReadable = true;
    // Needed because domains alone cannot tell a missing key from an empty array: both leave it at
    // 0.
    const bool domainsKey = top.contains("NSPrivacyTrackingDomains");
    if (const auto it = top.find("NSPrivacyTrackingDomains"); it != top.end()) {
        if (const PlistArray* list = it->second.asArray()) {
            domains = list->size();
            for (std::size_t i = 0; i < list->size(); ++i) {
                const std::string* domain = (*list)[i].asString();
                const std::string where = "NSPrivacyTrackingDomains[" + std::to_string(i) + "]";
                if (!domain) {
                    out.broken.push_back(where + " is " + kindName((*list)[i]) + ", not a string");
                } else if (!domain->empty() && !looksLikeHost(*domain)) {
                    out.broken.push_back(where + " \"" + *domain + "\" is not a host name (no scheme, path or query)");
                }
            }
            if (!list->empty()) {
                const std::string* first = list->front().asString();
                // A non-string first entry shows as an empty quote: three entries led by an
                // integer give NSPrivacyTrackingDomains: 3 (first "").
                out.domainsEvidence = "NSPrivacyTrackingDomains: " + std::to_string(list->size()) + " (first \"" +
                                      (first ? *first : std::string()) + "\")";
            }
        } else {
            // Marks the list as unreadable so that the pairing checks below are skipped and only
            // the type fault is reported.
            domainsReadable = false;
            out.broken.push_back(std::string("NSPrivacyTrackingDomains is ") + kindName(it->second) +
                                 ", not an array of strings");
        }
    }
    // Only when both keys are readable does their coupling mean anything.
    if (!domainsReadable) return;
    // Two domains with NSPrivacyTracking absent, false or not a Boolean all set this flag.
    if (!tracking.value_or(false) && domains > 0) out.domainsWithoutTracking = true;
    // The technote names the empty list; that a missing key is the same
    // fault is inferred, so it is kept apart.
    if (tracking.value_or(false) && domains == 0) {
        // The key present with an empty array sets trackingWithoutDomains; the key absent sets
        // trackingWithoutDomainsKey, which evaluate() reports only as a warning.
        if (domainsKey) {
            out.trackingWithoutDomains = true;
        } else {
            out.trackingWithoutDomainsKey = true;
        }
    }
}

// Runs only when the key exists. Each entry needs a known category string and a non-empty array of
// non-empty reason strings, with no other keys. Reason codes are not matched against their
// category here.
void checkAccessedApis(const PlistDictionary& top, Findings& out)
{
    const auto it = top.find("NSPrivacyAccessedAPITypes");
    if (it == top.end()) return;
    const PlistArray* entries = it->second.asArray();
    if (!entries) {
        out.broken.push_back(std::string("NSPrivacyAccessedAPITypes is ") + kindName(it->second) + ", not an array");
        return;
    }
    // Shipped by Capacitor, Cordova and many React Native libraries in apps
    // App Store Connect accepts: advice to drop the key, not a fault.
    if (entries->empty()) {
        // Sets a flag only; nothing is added to broken, so this case alone never makes the file
        // invalid.
        out.emptyAccessedApiTypes = true;
        return;
    }
    eachEntry(*entries, "NSPrivacyAccessedAPITypes", out, [&](const PlistDictionary& entry, const std::string& where) {
        // Checking continues after unknown keys, so a single entry can add several messages.
        unknownKeys(entry, UploadValidationData::accessedApiEntryKeys(), where, out);
        const auto type = entry.find("NSPrivacyAccessedAPIType");
        if (type == entry.end()) {
            out.broken.push_back(where + ": NSPrivacyAccessedAPIType missing");
        } else if (!type->second.asString()) {
            out.broken.push_back(where + ": NSPrivacyAccessedAPIType is " + kindName(type->second) + ", not a string");
        } else if (!isAccessedApiCategory(*type->second.asString())) {
            out.broken.push_back(where + ": NSPrivacyAccessedAPIType \"" + *type->second.asString() +
                                 "\" is not a known category");
        }
        const auto reasons = entry.find("NSPrivacyAccessedAPITypeReasons");
        if (reasons == entry.end()) {
            out.broken.push_back(where + ": NSPrivacyAccessedAPITypeReasons missing");
        } else if (const PlistArray* list = reasons->second.asArray()) {
            // An empty reasons array is reported once; the loop below then runs zero times.
            if (list->empty()) out.broken.push_back(where + ": NSPrivacyAccessedAPITypeReasons is empty");
            for (std::size_t r = 0; r < list->size(); ++r) {
                // A non-string or empty-string element is reported by its index; any non-empty
                // string passes.
                if (!(*list)[r].asString() || (*list)[r].asString()->empty()) {
                    out.broken.push_back(where + ": NSPrivacyAccessedAPITypeReasons[" + std::to_string(r) +
                                         "] is not a reason code");
                }
            }
        } else {
            out.broken.push_back(where + ": NSPrivacyAccessedAPITypeReasons is " + kindName(reasons->second) +
                                 ", not an array of reason codes");
        }
    });
}

// Runs only when the key exists. Each entry needs a known data type string, both Boolean flags,
// and a purposes array whose elements are all known purposes, with no other keys.
void checkCollectedData(const PlistDictionary& top, Findings& out)
{
    const auto it = top.find("NSPrivacyCollectedDataTypes");
    if (it == top.end()) return;
    const PlistArray* entries = it->second.asArray();
    // An empty array has been accepted; only its entries are checked.
    if (!entries) {
        out.broken.push_back(std::string("NSPrivacyCollectedDataTypes is ") + kindName(it->second) + ", not an array");
        return;
    }
    eachEntry(*entries, "NSPrivacyCollectedDataTypes", out, [&](const PlistDictionary& entry, const std::string& where) {
        unknownKeys(entry, UploadValidationData::collectedDataEntryKeys(), where, out);
        const auto type = entry.find("NSPrivacyCollectedDataType");
        if (type == entry.end()) {
            out.broken.push_back(where + ": NSPrivacyCollectedDataType missing");
        } else if (!type->second.asString()) {
            out.broken.push_back(where + ": NSPrivacyCollectedDataType is " + kindName(type->second) + ", not a string");
        } else if (!listed(UploadValidationData::collectedDataTypes(), *type->second.asString())) {
            out.broken.push_back(where + ": NSPrivacyCollectedDataType \"" + *type->second.asString() +
                                 "\" is not a known data type");
        }
        // Both flags get the same missing and wrong-type checks; whether they are true or false is
        // not examined.
        for (const char* key : {"NSPrivacyCollectedDataTypeLinked", "NSPrivacyCollectedDataTypeTracking"}) {
            const auto flag = entry.find(key);
            if (flag == entry.end()) {
                out.broken.push_back(where + ": " + key + " missing");
            } else if (!flag->second.asBoolean()) {
                out.broken.push_back(where + ": " + key + " is " + kindName(flag->second) + ", not a Boolean");
            }
        }
        const auto purposes = entry.find("NSPrivacyCollectedDataTypePurposes");
        if (purposes == entry.end()) {
            out.broken.push_back(where + ": NSPrivacyCollectedDataTypePurposes missing");
        } else if (const PlistArray* list = purposes->second.asArray()) {
            // An empty purposes array passes because it has no element that could fail, but a
            // missing key is reported above.
            for (std::size_t p = 0; p < list->size(); ++p) {
                const std::string* purpose = (*list)[p].asString();
                // A non-string element is named by its kind, e.g. "[0] an integer is not a known
                // purpose", while a string is quoted.
                if (!purpose || !listed(UploadValidationData::collectedDataPurposes(), *purpose)) {
                    out.broken.push_back(where + ": NSPrivacyCollectedDataTypePurposes[" + std::to_string(p) + "] " +
                                         (purpose ? "\"" + *purpose + "\"" : std::string(kindName((*list)[p]))) +
                                         " is not a known purpose");
                }
            }
        } else {
            out.broken.push_back(where + ": NSPrivacyCollectedDataTypePurposes is " + kindName(purposes->second) +
                                 ", not an array of purposes");
        }
    });
}

// Parses one file and checks it in a fixed order, so broken lists root-key messages first, then
// tracking, accessed-API and collected-data messages. A parse failure or a non-dictionary root
// adds one message and returns with every flag false.
Findings check(const fs::path& file)
{
    Findings out;
    PlistValue value;
    try {
        value = PropertyList::readFile(file);
    } catch (const std::exception& error) {
        // The exception text is kept so the evidence says why parsing failed.
        out.broken.push_back(std::string("not a readable property list: ") + error.what());
        return out;
    }
    const PlistDictionary* top = value.asDictionary();
    if (!top) {
        out.broken.push_back(std::string("the root is ") + kindName(value) + ", not a dictionary");
        return out;
    }
    unknownKeys(*top, UploadValidationData::privacyManifestRootKeys(), "root", out);
    checkTracking(*top, out);
    checkAccessedApis(*top, out);
    checkCollectedData(*top, out);
    return out;
}

} // namespace

// Emits one privacy_manifest_invalid issue per file with broken rules, in manifest order, followed
// by up to four pooled issues.
std::vector<ScanIssue> PrivacyManifestValidityRule::evaluate(const ScanContext& context) const
{
    const fs::path& app = context.appURL;
    const std::vector<fs::path> manifests = CodeUnits::allPrivacyManifests(app);

    std::vector<ScanIssue> issues;
    std::vector<std::string> domainsEvidence;
    std::vector<std::string> trackingEvidence;
    std::vector<std::string> trackingKeyEvidence;
    std::vector<std::string> emptyKeyEvidence;
    std::string firstDomains;
    std::string firstTracking;
    std::string firstTrackingKey;
    std::string firstEmptyKey;
    for (const fs::path& file : manifests) {
        const std::string relative = file.lexically_relative(app).generic_string();
        // The evidence source holds only the path relative to the app; both optional arguments are
        // left unset.
        const std::string source = EvidenceCodec::makeSource(relative, std::nullopt, std::nullopt);
        const Findings found = check(file);
        if (!found.broken.empty()) {
            std::vector<std::string> evidence;
            // Each broken rule becomes its own evidence line tagged with this file's source.
            for (const std::string& rule : found.broken) evidence.push_back(EvidenceCodec::encode(rule, source));
            // The summary gives the count with the right number, e.g. "breaks 3 validity rules" or
            // "breaks 1 validity rule".
            issues.push_back(extendedIssue(
                "privacy_manifest_invalid", Severity::critical, "Invalid privacy manifest",
                "The privacy manifest \"" + relative + "\" breaks " + std::to_string(found.broken.size()) +
                    (found.broken.size() == 1 ? " validity rule" : " validity rules") + " (ITMS-91056).",
                "App Store Connect rejects a build when any PrivacyInfo.xcprivacy in it, including those inside "
                "frameworks and resource bundles, holds keys, types or values outside Apple's schema (ITMS-91056). "
                "Evidence lists every broken rule of this file.",
                "Fix the listed keys and values, or update the SDK that ships the file to a version with a valid "
                "manifest; leave out keys that do not apply rather than leaving them empty.",
                std::move(evidence), relative));
        }
        if (found.domainsWithoutTracking) {
            // The suffix covers both false and absent tracking, because the flag does not tell
            // them apart.
            domainsEvidence.push_back(EvidenceCodec::encode(found.domainsEvidence + ", NSPrivacyTracking not true", source));
            // The first flagged file in manifest order becomes the location of the pooled issue;
            // later files only add evidence.
            if (firstDomains.empty()) firstDomains = relative;
        }
        if (found.trackingWithoutDomains) {
            // The text of earlier versions, so that baselines keep matching.
            trackingEvidence.push_back(EvidenceCodec::encode("NSPrivacyTracking true, no NSPrivacyTrackingDomains", source));
            if (firstTracking.empty()) firstTracking = relative;
        }
        if (found.trackingWithoutDomainsKey) {
            trackingKeyEvidence.push_back(
                EvidenceCodec::encode("NSPrivacyTracking true, no NSPrivacyTrackingDomains key", source));
            if (firstTrackingKey.empty()) firstTrackingKey = relative;
        }
        if (found.emptyAccessedApiTypes) {
            emptyKeyEvidence.push_back(EvidenceCodec::encode("NSPrivacyAccessedAPITypes is an empty array", source));
            if (firstEmptyKey.empty()) firstEmptyKey = relative;
        }
    }
    // Each pooled issue is emitted at most once, however many files raised it.
    if (!domainsEvidence.empty()) {
        issues.push_back(extendedIssue(
            "privacy_tracking_domains_without_tracking", Severity::critical, "Tracking domains declared without tracking",
            "A privacy manifest lists NSPrivacyTrackingDomains while NSPrivacyTracking is false or absent "
            "(ITMS-91064).",
            "App Store Connect requires NSPrivacyTracking to be true whenever NSPrivacyTrackingDomains is not empty; "
            "an array holding one empty string counts as not empty (ITMS-91064).",
            "Set NSPrivacyTracking to true if the listed domains are used for tracking; otherwise remove "
            "NSPrivacyTrackingDomains.",
            std::move(domainsEvidence), firstDomains));
    }
    if (!trackingEvidence.empty()) {
        issues.push_back(extendedIssue(
            "privacy_tracking_without_domains", Severity::critical, "Tracking declared without tracking domains",
            "A privacy manifest sets NSPrivacyTracking to true and its NSPrivacyTrackingDomains array is empty.",
            "Apple documents a manifest that declares tracking with an empty domain list as invalid; App Store "
            "Connect reports it among invalid privacy manifests (ITMS-91056).",
            "List the domains the code contacts for tracking in NSPrivacyTrackingDomains, or set NSPrivacyTracking "
            "to false if nothing tracks.",
            std::move(trackingEvidence), firstTracking));
    }
    // Only a warning, because the explanation below treats a refusal for a missing key as
    // inferred.
    if (!trackingKeyEvidence.empty()) {
        issues.push_back(extendedIssue(
            "privacy_tracking_domains_key_missing", Severity::warning, "Tracking declared without a tracking domains key",
            "A privacy manifest sets NSPrivacyTracking to true and has no NSPrivacyTrackingDomains key.",
            "Apple documents an empty domain list beside NSPrivacyTracking true as invalid (ITMS-91056); that a "
            "missing key is refused the same way is inferred, not confirmed by an App Store Connect message.",
            "List the domains the code contacts for tracking in NSPrivacyTrackingDomains, or set NSPrivacyTracking "
            "to false if nothing tracks.",
            std::move(trackingKeyEvidence), firstTrackingKey));
    }
    // Info only. This case never adds to broken, so a file whose only finding is the empty array
    // raises no invalid-manifest issue.
    if (!emptyKeyEvidence.empty()) {
        issues.push_back(extendedIssue(
            "privacy_manifest_empty_accessed_api_types", Severity::info, "Empty NSPrivacyAccessedAPITypes array",
            "A privacy manifest holds NSPrivacyAccessedAPITypes as an empty array.",
            "Apple's technote advises leaving the key out rather than empty; manifests with the empty array "
            "(Capacitor, Cordova's library and app template, several React Native libraries) are in apps App "
            "Store Connect has accepted, and no refusal for it is known.",
            "Remove the empty NSPrivacyAccessedAPITypes key, or list the required-reason APIs the code uses.",
            std::move(emptyKeyEvidence), firstEmptyKey));
    }
    return issues;
}

} // namespace korvane
