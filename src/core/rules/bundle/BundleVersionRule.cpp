/*
 * Checks the version and naming values App Store Connect asks of an iOS-family app and its nested
 * bundles, reading the bundle tree once and then making five independent passes. Each pass gathers
 * evidence strings plus the first offending key, value or path, and hands them to finding() under
 * an issue code from the BundleValidationData table. The add lambda appends whatever finding()
 * returns to one list, in the order of the calls. The first bundle of the tree stands for the app
 * itself, and the last pass reads the app's Info.plist from the scan context rather than from the
 * tree.
 */
#include "core/rules/bundle/BundleCheckSupport.h"
#include "core/rules/bundle/BundleRules.h"

#include <regex>

namespace korvane {
using namespace BundleCheckSupport;

namespace {

// One to three dot-separated non-negative integers.
bool shortVersionValid(const std::string& value)
{
    static const std::regex pattern("[0-9]+(\\.[0-9]+){0,2}");
    return value.size() <= 64 && std::regex_match(value, pattern);
}

// Dot-separated non-negative integers; four parts and more are accepted in
// practice, although the message asks for at most three.
bool buildVersionValid(const std::string& value)
{
    static const std::regex pattern("[0-9]+(\\.[0-9]+)*");
    return value.size() <= 64 && std::regex_match(value, pattern);
}

// Only presence counts here; the value itself is not inspected.
bool present(const NestedBundle& bundle, const std::string& key) { return bundle.string(key).has_value(); }

} // namespace

std::vector<ScanIssue> BundleVersionRule::evaluate(const ScanContext& context) const
{
    // Scans that are not of an iOS-family app return before the bundle tree is read, so they get
    // none of the five findings.
    if (!isIosFamilyApp(context)) return {};
    const BundleTree tree = BundleTree::read(context);
    std::vector<ScanIssue> issues;
    auto add = [&](std::vector<ScanIssue> found) {
        for (ScanIssue& issue : found) issues.push_back(std::move(issue));
    };

    // Values App Store Connect asks of nested frameworks and extensions (the
    // app's own are the Info.plist rule's). A bundle without an Info.plist
    // misses them all.
    std::vector<std::string> missing;
    std::string firstMissing;
    // Starting at index 1 skips the first bundle, which the last pass treats as the app; bundles
    // of any kind other than framework or extension are skipped next.
    for (std::size_t i = 1; i < tree.bundles.size(); ++i) {
        const NestedBundle& bundle = tree.bundles[i];
        const bool framework = bundle.kind == NestedBundle::Kind::framework;
        const bool extension = bundle.kind == NestedBundle::Kind::extension;
        if (!framework && !extension) continue;
        std::vector<std::string> keys{"CFBundleVersion", "CFBundleShortVersionString"};
        // Putting MinimumOSVersion first keeps the evidence in the message's order: a framework
        // lacking everything yields MinimumOSVersion, CFBundleVersion, CFBundleShortVersionString,
        // and an extension yields CFBundleVersion, CFBundleShortVersionString,
        // CFBundleDisplayName.
        if (framework) keys.insert(keys.begin(), "MinimumOSVersion");
        if (extension) keys.push_back("CFBundleDisplayName");
        for (const std::string& key : keys) {
            if (present(bundle, key)) continue;
            missing.push_back(evidence(bundle.relativePath + "/Info.plist: " + key, bundle.relativePath + "/Info.plist"));
            // Keeps the key name, not a path, of the first gap met across all bundles.
            if (firstMissing.empty()) firstMissing = key;
        }
    }
    add(finding("nested_bundle_value_missing", "Required value missing in a nested bundle's Info.plist",
                "A framework or app extension lacks a value App Store Connect requires: MinimumOSVersion, "
                "CFBundleVersion, CFBundleShortVersionString or (extensions) CFBundleDisplayName.",
                "App Store Connect checks the Info.plist of every embedded framework and extension and refuses the "
                "upload when one of these values is missing or empty, typically in frameworks whose Info.plist was "
                "written without build variables",
                "Add the listed keys with real values (usually $(MARKETING_VERSION), $(CURRENT_PROJECT_VERSION) and "
                "the deployment target), or update the framework to a release that has them.",
                std::move(missing), firstMissing, "Metadata"));

    // Version formats of every code bundle; resource bundles are not known
    // to be checked.
    std::vector<std::string> invalid;
    std::string firstInvalid;
    for (const NestedBundle& bundle : tree.bundles) {
        // Code bundles only, and resource bundles are excluded explicitly whatever isCodeBundle
        // says of them.
        if (!tree.isCodeBundle(bundle) || bundle.kind == NestedBundle::Kind::resource) continue;
        // An absent key is skipped, so a missing value is never also reported as a bad format; one
        // bundle can add two lines, one per key, and firstInvalid keeps the offending value
        // itself, such as '1.0-beta'.
        if (const auto value = bundle.string("CFBundleShortVersionString"); value && !shortVersionValid(*value)) {
            invalid.push_back(evidence(bundle.relativePath + "/Info.plist: CFBundleShortVersionString '" + *value + "'",
                                       bundle.relativePath + "/Info.plist"));
            if (firstInvalid.empty()) firstInvalid = *value;
        }
        if (const auto value = bundle.string("CFBundleVersion"); value && !buildVersionValid(*value)) {
            invalid.push_back(evidence(bundle.relativePath + "/Info.plist: CFBundleVersion '" + *value + "'",
                                       bundle.relativePath + "/Info.plist"));
            if (firstInvalid.empty()) firstInvalid = *value;
        }
    }
    add(finding("bundle_version_format_invalid", "Version string App Store Connect does not accept",
                "A CFBundleShortVersionString is not one to three dot-separated integers, or a CFBundleVersion "
                "holds something other than digits and dots.",
                "App Store Connect refuses the upload; pre-release suffixes such as '-beta' and four-part "
                "marketing versions are the usual cause, often in an embedded framework",
                "Use plain numbers: '1.2.3' for CFBundleShortVersionString and digits with dots for "
                "CFBundleVersion.",
                std::move(invalid), firstInvalid, "Metadata"));

    // Extensions against the app that holds them.
    std::vector<std::string> mismatched;
    std::string firstMismatch;
    for (const NestedBundle& bundle : tree.bundles) {
        // Only extensions with a recorded parent index are compared, and only when that parent is
        // top-level; an extension nested in another extension or in a framework is skipped.
        if (bundle.kind != NestedBundle::Kind::extension || !bundle.parent) continue;
        const NestedBundle& app = tree.bundles[*bundle.parent];
        if (!app.isTopLevel()) continue;
        for (const std::string key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
            const auto own = bundle.string(key);
            const auto apps = app.string(key);
            // The comparison is exact text, so '1.0' against '1.0.0' is a mismatch; a key missing
            // on either side is left alone here.
            if (!own || !apps || *own == *apps) continue;
            mismatched.push_back(evidence(bundle.relativePath + "/Info.plist: " + key + " '" + *own + "', app '" +
                                              *apps + "'",
                                          bundle.relativePath + "/Info.plist"));
            // Keyed by extension path, so an extension that differs in both keys adds two evidence
            // lines.
            if (firstMismatch.empty()) firstMismatch = bundle.relativePath;
        }
    }
    add(finding("extension_version_mismatch", "Extension version differs from its app's",
                "An app extension's CFBundleShortVersionString or CFBundleVersion is not the same as its "
                "containing app's.",
                "Delivery succeeds, but App Store Connect sends a warning for each differing value",
                "Set the extension's version keys to the app's ($(MARKETING_VERSION) and "
                "$(CURRENT_PROJECT_VERSION) shared by all targets).",
                std::move(mismatched), firstMismatch, "Metadata"));

    std::vector<std::string> unnamed;
    std::string firstUnnamed;
    for (const NestedBundle& bundle : tree.bundles) {
        // Only top-level bundles and extensions are asked for CFBundleName; frameworks and other
        // nested bundles are not.
        if (!bundle.isTopLevel() && bundle.kind != NestedBundle::Kind::extension) continue;
        if (present(bundle, "CFBundleName")) continue;
        unnamed.push_back(evidence(bundle.relativePath + "/Info.plist: CFBundleName", bundle.relativePath + "/Info.plist"));
        if (firstUnnamed.empty()) firstUnnamed = bundle.relativePath;
    }
    add(finding("bundle_name_missing", "CFBundleName missing or empty",
                "The Info.plist of the app or an extension has no CFBundleName value.",
                "App Store Connect refuses apps without a bundle name",
                "Add CFBundleName (Xcode's default is $(PRODUCT_NAME)).", std::move(unnamed), firstUnnamed,
                "Metadata"));

    std::vector<std::string> documents;
    const PlistDictionary& info = context.infoPlist;
    const auto types = info.find("CFBundleDocumentTypes");
    // CFBundleDocumentTypes must be a non-empty array; either opening key only has to be present,
    // so LSSupportsOpeningDocumentsInPlace set to false also satisfies the check.
    if (types != info.end() && types->second.asArray() && !types->second.asArray()->empty() &&
        !info.contains("LSSupportsOpeningDocumentsInPlace") && !info.contains("UISupportsDocumentBrowser")) {
        // The values come from context.infoPlist, but the evidence points at the first bundle's
        // Info.plist, the same bundle the other passes treat as the app.
        const std::string plist = tree.bundles.front().relativePath + "/Info.plist";
        documents.push_back(evidence(plist + ": CFBundleDocumentTypes without LSSupportsOpeningDocumentsInPlace", plist));
    }
    // At most one evidence line exists here, so the first value is always the key to add.
    add(finding("document_types_opening_mode_missing", "Document types without a document-opening mode",
                "The app declares CFBundleDocumentTypes but neither LSSupportsOpeningDocumentsInPlace nor "
                "UISupportsDocumentBrowser.",
                "Delivery succeeds, but App Store Connect warns that the app must say whether it opens documents "
                "in place",
                "Add LSSupportsOpeningDocumentsInPlace (true when the app edits documents where they are, false "
                "when it copies them), or UISupportsDocumentBrowser.",
                std::move(documents), "LSSupportsOpeningDocumentsInPlace", "Metadata"));
    return issues;
}

} // namespace korvane
