/*
 * Matches the required-reason APIs each binary references against the categories its privacy
 * manifests declare, and separately checks the reason codes in every manifest of the app. The
 * first pass walks the code units: it finds the categories each binary uses, merges the categories
 * declared by all of that unit's manifests, and records each used but undeclared API, keeping
 * framework categories apart. It also collects the top manifests of the app and its extensions,
 * which the second pass over allPrivacyManifests needs to flag SDK-only reasons. The findings
 * become up to three issues, downgraded to warnings for a Mac app.
 */
#include "core/rules/support/CodeUnits.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/sdk/SdkRules.h"
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/rules/bundle/NestedBundles.h"
#include "core/bundle/ContainedFiles.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>
#include <map>
#include <set>

namespace korvane {
namespace fs = std::filesystem;

namespace {

using UploadValidationData::ReasonCategory;

// Linear lookup by exact name; returns nullptr for names outside the table, which callers skip or
// report as unknown.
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
    // Categories come from a std::set, so they are listed in sorted order, and unknown names are
    // skipped. With forSdk false, sdkOnly reasons are left out, so advice for app code never
    // suggests them.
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
    // Malformed entries are skipped without a message: a non-dictionary entry, or one without a
    // string type, adds nothing. A type whose reasons are missing or not an array is still
    // recorded, with an empty list. Repeated entries for one category append to the same list.
    std::map<std::string, std::vector<std::string>> declared;
    const auto types = manifest.find("NSPrivacyAccessedAPITypes");
    if (types == manifest.end() || !types->second.asArray()) return declared;
    for (const PlistValue& entry : *types->second.asArray()) {
        const PlistDictionary* row = entry.asDictionary();
        if (!row) continue;
        const auto type = row->find("NSPrivacyAccessedAPIType");
        if (type == row->end() || !type->second.asString()) continue;
        // Creates the category before its reasons are read; this is what lets the second pass
        // report "no reason declared".
        auto& reasons = declared[*type->second.asString()];
        const auto list = row->find("NSPrivacyAccessedAPITypeReasons");
        if (list == row->end() || !list->second.asArray()) continue;
        for (const PlistValue& reason : *list->second.asArray()) {
            if (const std::string* code = reason.asString()) reasons.push_back(*code);
        }
    }
    return declared;
}

std::string relativeTo(const fs::path& app, const fs::path& file)
{
    return file.lexically_relative(app).generic_string();
}

bool samePath(const fs::path& a, const fs::path& b)
{
    // The comparison is purely lexical: symlinks are not resolved, and a relative path never
    // equals its absolute form.
    return a.lexically_normal() == b.lexically_normal();
}

} // namespace

std::vector<ScanIssue> RequiredReasonApiRule::evaluate(const ScanContext& context) const
{
    const fs::path& app = context.appURL;
    std::set<std::string> undeclared;
    std::set<std::string> undeclaredCategories;
    std::set<std::string> sdkUndeclaredCategories;
    std::set<std::string> invalid;
    std::set<std::string> invalidCategories;
    std::set<std::string> sdkOnlyInApp;
    // The top-level manifests of the app and its extensions: code of the
    // bundle itself, where SDK-only reasons do not belong.
    std::vector<fs::path> ownManifests;

    for (const CodeUnit& unit : CodeUnits::discover(context)) {
        const auto refs = CodeUnits::references(unit.target, context);
        // Category -> the listed APIs this binary uses.
        std::map<std::string, std::set<std::string>> used;
        for (const auto& api : UploadValidationData::requiredReasonApis()) {
            // A method is used when its selector is there and, if the table
            // names the receiving class, that class is referenced too: the
            // class alone (NSProcessInfo, NSDictionary) is in most binaries.
            const bool symbolHit = std::any_of(api.symbols.begin(), api.symbols.end(),
                                               [&](const std::string& symbol) { return refs->references(symbol); });
            const bool selectorHit = std::any_of(api.selectors.begin(), api.selectors.end(),
                                                 [&](const std::string& selector) { return refs->mentions(selector); });
            // With no selectors, any referenced symbol means used. With both selectors and
            // symbols, a selector mention and a symbol reference are both needed. With selectors
            // only, a selector mention is enough.
            const bool isUsed = api.selectors.empty() ? symbolHit : selectorHit && (api.symbols.empty() || symbolHit);
            if (!isUsed) continue;
            // One API can count toward several categories.
            for (const std::string& category : api.categories) used[category].insert(api.api);
        }

        // Framework units are SDK code: their undeclared categories get advice that includes
        // SDK-only reasons.
        const bool isSdk = unit.kind == CodeUnit::Kind::framework;
        const std::vector<fs::path> manifestURLs = CodeUnits::privacyManifests(context, unit);
        // Only the first of the unit's manifests is recorded as the top-level manifest of an app
        // or extension.
        if (!isSdk && !manifestURLs.empty()) ownManifests.push_back(manifestURLs.front());

        // The declarations of all the unit's manifests, merged: a framework's
        // own and those of its resource bundles. A manifest that cannot be
        // read declares nothing; the pass over every manifest below reports it.
        std::set<std::string> declared;
        std::vector<std::string> read;
        for (const fs::path& url : manifestURLs) {
            std::optional<PlistDictionary> manifest;
            try {
                manifest = CodeUnits::readDictionary(context, url, "privacy manifest");
            } catch (const std::exception&) {
                // The app's own manifest failing is the privacy manifest
                // rule's error.
                if (unit.kind == CodeUnit::Kind::app && context.privacyManifestURL &&
                    samePath(url, *context.privacyManifestURL)) {
                    // Rethrows, so the whole evaluation fails when the app's main manifest cannot
                    // be read; any other unreadable manifest is recorded and skipped.
                    throw;
                }
            }
            // Unreadable manifests stay in the list of files read, tagged "(unreadable)", so the
            // evidence shows they were consulted.
            read.push_back(relativeTo(app, url) + (manifest ? "" : " (unreadable)"));
            if (!manifest) continue;
            // Only category names count here; whether the reasons are valid is left to the second
            // pass.
            for (const auto& [category, reasons] : declarations(*manifest)) declared.insert(category);
        }

        std::string where;
        for (const std::string& file : read) where += (where.empty() ? "" : ", ") + file;
        const std::string binaryLabel = unit.target.sourceLabel();
        for (const auto& [category, apis] : used) {
            // A category declared in any of the unit's manifests covers every API of that
            // category.
            if (declared.contains(category)) continue;
            for (const std::string& api : apis) {
                // Evidence reads e.g. "api (Category), not declared in a, b", or ends "no privacy
                // manifest" when the unit has none.
                undeclared.insert(EvidenceCodec::encode(
                    api + " (" + category + "), " + (read.empty() ? "no privacy manifest" : "not declared in " + where),
                    binaryLabel));
            }
            (isSdk ? sdkUndeclaredCategories : undeclaredCategories).insert(category);
        }
    }

    // Every manifest's declarations are checked wherever it sits, resource
    // bundles and watch apps included: a reason of another category makes
    // the manifest invalid in any place.
    for (const fs::path& url : CodeUnits::allPrivacyManifests(app)) {
        const std::string relative = relativeTo(app, url);
        // Named as App Store Connect names it, relative to the app; the note
        // keeps the path that reports link to.
        const std::string label = EvidenceCodec::makeSource(relative, std::nullopt, url.string());
        std::optional<PlistDictionary> manifest;
        try {
            manifest = CodeUnits::readDictionary(context, url, "privacy manifest");
        } catch (const std::exception& error) {
            // The app's main manifest is not reported here, matching the first pass, which leaves
            // its failure to another rule.
            if (context.privacyManifestURL && samePath(url, *context.privacyManifestURL)) continue;
            invalid.insert(EvidenceCodec::encode(std::string("unreadable manifest: ") + error.what(), label));
            continue;
        }
        if (!manifest) continue;
        // True only for the top-level manifests of the app and its extensions, so SDK-only reasons
        // in frameworks or resource bundles raise nothing.
        const bool own = std::any_of(ownManifests.begin(), ownManifests.end(),
                                     [&](const fs::path& path) { return samePath(path, url); });
        for (const auto& [categoryName, reasons] : declarations(*manifest)) {
            const ReasonCategory* category = findCategory(categoryName);
            if (!category) {
                // An unknown category goes into the evidence but not into invalidCategories, since
                // reasonAdvice would skip it anyway.
                invalid.insert(EvidenceCodec::encode(categoryName + ": unknown category", label));
                continue;
            }
            if (reasons.empty()) {
                invalid.insert(EvidenceCodec::encode(categoryName + ": no reason declared", label));
                invalidCategories.insert(categoryName);
            }
            for (const std::string& code : reasons) {
                const auto reason = std::find_if(category->reasons.begin(), category->reasons.end(),
                                                 [&](const auto& r) { return r.code == code; });
                if (reason == category->reasons.end()) {
                    invalid.insert(EvidenceCodec::encode(categoryName + ": " + code + " is not a reason of this category",
                                                         label));
                    invalidCategories.insert(categoryName);
                } else if (reason->sdkOnly && own) {
                    sdkOnlyInApp.insert(EvidenceCodec::encode(categoryName + ": " + code, label));
                }
            }
        }
    }

    // Apple names the iOS-family platforms for these requirements, not
    // macOS: on a Mac app they are warnings that say so.
    const bool macOS = !isIosFamilyApp(context);
    // The choice of platform changes only the severity and the added scope sentence, not which
    // findings are reported.
    const Severity severity = macOS ? Severity::warning : Severity::critical;
    const std::string scope =
        macOS ? " This is a macOS app: Apple names iOS, iPadOS, tvOS, visionOS and watchOS for this requirement, so "
                "whether App Store Connect enforces it for macOS uploads is unconfirmed."
              : std::string();

    std::vector<ScanIssue> issues;
    if (!undeclared.empty()) {
        // Both category sets are merged only to pick the issue's location, the alphabetically
        // first category. undeclared is non-empty only after some category was inserted, so
        // begin() is valid.
        std::set<std::string> all = undeclaredCategories;
        all.insert(sdkUndeclaredCategories.begin(), sdkUndeclaredCategories.end());
        issues.push_back(extendedIssue(
            "required_reason_api_undeclared", severity, "Required reason API used without declaration",
            "A binary uses an API from Apple's required-reason list, and none of the privacy manifests that cover it "
            "declares the API's category (ITMS-91053).",
            "App Store Connect rejects uploads whose app, framework or extension code calls a required-reason API "
            "without a matching NSPrivacyAccessedAPITypes entry in that bundle's PrivacyInfo.xcprivacy; a "
            "framework's manifests are the one at its top and those of the resource bundles directly inside it. "
            "Evidence names the API, its category, the binary and the manifests read." + scope,
            "Add an NSPrivacyAccessedAPITypes entry for each category to the manifest of the bundle that ships the "
            "binary, with the reasons that match the use:" +
                reasonAdvice(undeclaredCategories, false) + reasonAdvice(sdkUndeclaredCategories, true),
            {undeclared.begin(), undeclared.end()}, *all.begin()));
    }
    // When the only faults are unknown categories, invalidCategories is empty and the location is
    // an empty string.
    if (!invalid.empty()) {
        issues.push_back(extendedIssue(
            "required_reason_api_invalid_reason", severity, "Required reason API declared without a valid reason",
            "A privacy manifest declares a required-reason category with no reason, with a reason code that does not "
            "belong to that category, or names an unknown category (ITMS-91054, ITMS-91055).",
            "Each NSPrivacyAccessedAPITypes entry needs a known category and at least one of that category's reason "
            "codes in NSPrivacyAccessedAPITypeReasons, in every manifest of the app, resource bundles included." +
                scope,
            "Replace the listed entries with reason codes valid for their category:" +
                reasonAdvice(invalidCategories, false),
            {invalid.begin(), invalid.end()},
            invalidCategories.empty() ? std::string() : *invalidCategories.begin()));
    }
    // Always a warning, even for iOS-family apps, and given no location.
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
