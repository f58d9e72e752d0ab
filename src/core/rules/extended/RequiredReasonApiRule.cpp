#include "core/rules/extended/CodeUnits.h"
#include "core/rules/extended/ExtendedRules.h"
#include "core/rules/extended/ExtendedIssues.h"
#include "core/rules/extended/UploadValidationData.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>
#include <map>
#include <set>

namespace korvane {

namespace {

using UploadValidationData::ReasonCategory;

const ReasonCategory* findCategory(const std::string& name)
{
    for (const ReasonCategory& category : UploadValidationData::reasonCategories()) {
        if (category.name == name) return &category;
    }
    return nullptr;
}

// "Declare NSPrivacyAccessedAPICategoryX with one of: A (label); B (label)."
std::string reasonAdvice(const std::set<std::string>& categories, bool forSdk)
{
    std::string text;
    for (const std::string& name : categories) {
        const ReasonCategory* category = findCategory(name);
        if (!category) continue;
        text += " " + name + ": ";
        bool first = true;
        for (const auto& reason : category->reasons) {
            if (reason.sdkOnly && !forSdk) continue;
            text += (first ? "" : "; ") + reason.code + " (" + reason.label + ")";
            first = false;
        }
        text += ".";
    }
    return text;
}

// Category name -> declared reason codes, from NSPrivacyAccessedAPITypes.
std::map<std::string, std::vector<std::string>> declarations(const PlistDictionary& manifest)
{
    std::map<std::string, std::vector<std::string>> declared;
    const auto types = manifest.find("NSPrivacyAccessedAPITypes");
    if (types == manifest.end() || !types->second.asArray()) return declared;
    for (const PlistValue& entry : *types->second.asArray()) {
        const PlistDictionary* row = entry.asDictionary();
        if (!row) continue;
        const auto type = row->find("NSPrivacyAccessedAPIType");
        if (type == row->end() || !type->second.asString()) continue;
        auto& reasons = declared[*type->second.asString()];
        const auto list = row->find("NSPrivacyAccessedAPITypeReasons");
        if (list == row->end() || !list->second.asArray()) continue;
        for (const PlistValue& reason : *list->second.asArray()) {
            if (const std::string* code = reason.asString()) reasons.push_back(*code);
        }
    }
    return declared;
}

} // namespace

std::vector<ScanIssue> RequiredReasonApiRule::evaluate(const ScanContext& context) const
{
    std::set<std::string> undeclared;
    std::set<std::string> undeclaredCategories;
    std::set<std::string> sdkUndeclaredCategories;
    std::set<std::string> invalid;
    std::set<std::string> invalidCategories;
    std::set<std::string> sdkOnlyInApp;

    for (const CodeUnit& unit : CodeUnits::discover(context)) {
        const BinaryReferences refs = CodeUnits::references(unit.target, context);
        // Category -> the listed APIs this binary uses.
        std::map<std::string, std::set<std::string>> used;
        for (const auto& api : UploadValidationData::requiredReasonApis()) {
            // A method is used when its selector is there and, if the table
            // names the receiving class, that class is referenced too: the
            // class alone (NSProcessInfo, NSDictionary) is in most binaries.
            const bool symbolHit = std::any_of(api.symbols.begin(), api.symbols.end(),
                                               [&](const std::string& symbol) { return refs.references(symbol); });
            const bool selectorHit = std::any_of(api.selectors.begin(), api.selectors.end(),
                                                 [&](const std::string& selector) { return refs.mentions(selector); });
            const bool isUsed = api.selectors.empty() ? symbolHit : selectorHit && (api.symbols.empty() || symbolHit);
            if (!isUsed) continue;
            for (const std::string& category : api.categories) used[category].insert(api.api);
        }

        const auto manifestURL = CodeUnits::privacyManifest(context, unit);
        const bool isSdk = unit.kind == CodeUnit::Kind::framework;
        const std::string binaryLabel = unit.target.sourceLabel();
        const std::string manifestLabel =
            manifestURL ? EvidenceCodec::makeSource(manifestURL->filename().string(), unit.target.dependencyName,
                                                    manifestURL->string())
                        : binaryLabel;
        std::optional<PlistDictionary> manifest;
        try {
            if (manifestURL) manifest = CodeUnits::readDictionary(context, *manifestURL, "privacy manifest");
        } catch (const std::exception& error) {
            // The app's own manifest failing is the privacy manifest rule's
            // error; a framework's or extension's is this bundle's finding.
            if (unit.kind == CodeUnit::Kind::app) throw;
            invalid.insert(EvidenceCodec::encode(std::string("unreadable manifest: ") + error.what(), manifestLabel));
        }
        const auto declared = manifest ? declarations(*manifest) : decltype(declarations({})){};

        for (const auto& [category, apis] : used) {
            if (declared.contains(category)) continue;
            for (const std::string& api : apis) {
                undeclared.insert(EvidenceCodec::encode(api + " (" + category + ")", binaryLabel));
            }
            (isSdk ? sdkUndeclaredCategories : undeclaredCategories).insert(category);
        }

        for (const auto& [categoryName, reasons] : declared) {
            const ReasonCategory* category = findCategory(categoryName);
            if (!category) {
                invalid.insert(EvidenceCodec::encode(categoryName + ": unknown category", manifestLabel));
                continue;
            }
            if (reasons.empty()) {
                invalid.insert(EvidenceCodec::encode(categoryName + ": no reason declared", manifestLabel));
                invalidCategories.insert(categoryName);
            }
            for (const std::string& code : reasons) {
                const auto reason = std::find_if(category->reasons.begin(), category->reasons.end(),
                                                 [&](const auto& r) { return r.code == code; });
                if (reason == category->reasons.end()) {
                    invalid.insert(EvidenceCodec::encode(categoryName + ": " + code + " is not a reason of this category",
                                                         manifestLabel));
                    invalidCategories.insert(categoryName);
                } else if (reason->sdkOnly && !isSdk) {
                    sdkOnlyInApp.insert(EvidenceCodec::encode(categoryName + ": " + code, manifestLabel));
                }
            }
        }
    }

    std::vector<ScanIssue> issues;
    if (!undeclared.empty()) {
        std::set<std::string> all = undeclaredCategories;
        all.insert(sdkUndeclaredCategories.begin(), sdkUndeclaredCategories.end());
        issues.push_back(extendedIssue(
            "required_reason_api_undeclared", Severity::critical, "Required reason API used without declaration",
            "A binary uses an API from Apple's required-reason list, and the privacy manifest that covers it does not "
            "declare the API's category (ITMS-91053).",
            "App Store Connect rejects uploads whose app, framework or extension code calls a required-reason API "
            "without a matching NSPrivacyAccessedAPITypes entry in that bundle's PrivacyInfo.xcprivacy. Evidence "
            "names the API, its category and the binary.",
            "Add an NSPrivacyAccessedAPITypes entry for each category to the manifest of the bundle that ships the "
            "binary, with the reasons that match the use:" +
                reasonAdvice(undeclaredCategories, false) + reasonAdvice(sdkUndeclaredCategories, true),
            {undeclared.begin(), undeclared.end()}, *all.begin()));
    }
    if (!invalid.empty()) {
        issues.push_back(extendedIssue(
            "required_reason_api_invalid_reason", Severity::critical, "Required reason API declared without a valid reason",
            "A privacy manifest declares a required-reason category with no reason, with a reason code that does not "
            "belong to that category, or names an unknown category (ITMS-91054, ITMS-91055).",
            "Each NSPrivacyAccessedAPITypes entry needs a known category and at least one of that category's reason "
            "codes in NSPrivacyAccessedAPITypeReasons.",
            "Replace the listed entries with reason codes valid for their category:" +
                reasonAdvice(invalidCategories, false),
            {invalid.begin(), invalid.end()},
            invalidCategories.empty() ? std::string() : *invalidCategories.begin()));
    }
    if (!sdkOnlyInApp.empty()) {
        issues.push_back(extendedIssue(
            "required_reason_api_sdk_reason_in_app", Severity::warning, "SDK-only reason declared by the app",
            "The app's own privacy manifest declares a reason that only third-party SDKs may use (0A2A.1, C56D.1).",
            "These reasons cover an SDK's wrapper around the API, used only when the app calls it; an app's own "
            "code cannot claim them.",
            "Move the declaration to the SDK's manifest, or declare a reason that describes the app's own use.",
            {sdkOnlyInApp.begin(), sdkOnlyInApp.end()}, std::string()));
    }
    return issues;
}

} // namespace korvane
