/*
 * Reports two icon checks for iOS-family apps: the scanned app's own Info.plist must name an
 * asset-catalog icon set, and every icon file named in any nested bundle's Info.plist must resolve
 * to a regular file in that bundle. The name check reads only the top-level plist and is gated on
 * platform and build SDK. The file check walks BundleTree, gathers each CFBundleIconFiles entry
 * with the key path it sits under, and probes the bundle folder with every suffix. Each check
 * gives at most one issue, since finding() returns nothing when no evidence line was gathered.
 */
#include "core/rules/bundle/BundleCheckSupport.h"
#include "core/rules/bundle/BundleRules.h"
#include "core/bundle/ContainedFiles.h"

namespace korvane {
namespace fs = std::filesystem;
using namespace BundleCheckSupport;

namespace {

// Returns null both when the key is absent and when its value is not a dictionary, so lookups can
// be chained without separate checks.
const PlistDictionary* dictionary(const PlistDictionary& info, const std::string& key)
{
    const auto it = info.find(key);
    return it == info.end() ? nullptr : it->second.asDictionary();
}

// The icon set name, at the top or under CFBundleIcons(~ipad).CFBundlePrimaryIcon.
bool namesIconSet(const PlistDictionary& info)
{
    // string() treats an empty string as absent, so CFBundleIconName = "" does not count as naming
    // the set.
    if (string(info, "CFBundleIconName")) return true;
    for (const char* icons : {"CFBundleIcons", "CFBundleIcons~ipad"}) {
        const PlistDictionary* set = dictionary(info, icons);
        const PlistDictionary* primary = set ? dictionary(*set, "CFBundlePrimaryIcon") : nullptr;
        if (primary && string(*primary, "CFBundleIconName")) return true;
    }
    return false;
}

// Appends (key path, name) pairs; a missing key, a non-array value, non-string entries and empty
// names are skipped without a trace.
void collectIconFiles(const PlistDictionary& info, const std::string& where, std::vector<std::pair<std::string, std::string>>& out)
{
    const auto it = info.find("CFBundleIconFiles");
    if (it != info.end() && it->second.asArray()) {
        for (const PlistValue& value : *it->second.asArray()) {
            if (const std::string* name = value.asString(); name && !name->empty()) out.emplace_back(where, *name);
        }
    }
}

// Every CFBundleIconFiles name with the key path it is under.
std::vector<std::pair<std::string, std::string>> iconFiles(const PlistDictionary& info)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Order of results: the top-level list first, then for the iPhone and iPad icon dictionaries
    // in turn the primary icon, then each alternate in dictionary order, e.g. key path
    // "CFBundleIcons~ipad.CFBundleAlternateIcons.Dark".
    collectIconFiles(info, "CFBundleIconFiles", out);
    for (const char* icons : {"CFBundleIcons", "CFBundleIcons~ipad"}) {
        const PlistDictionary* set = dictionary(info, icons);
        if (!set) continue;
        if (const PlistDictionary* primary = dictionary(*set, "CFBundlePrimaryIcon")) {
            collectIconFiles(*primary, std::string(icons) + ".CFBundlePrimaryIcon", out);
        }
        if (const PlistDictionary* alternates = dictionary(*set, "CFBundleAlternateIcons")) {
            for (const auto& [name, value] : *alternates) {
                if (const PlistDictionary* alternate = value.asDictionary()) {
                    collectIconFiles(*alternate, std::string(icons) + ".CFBundleAlternateIcons." + name, out);
                }
            }
        }
    }
    return out;
}

// A name resolves with any of the scale and device suffixes, with or
// without its own ".png".
bool iconExists(const fs::path& app, const fs::path& bundle, std::string name)
{
    // A name holding a slash is taken as a path relative to the bundle and must exist exactly as
    // written; no suffixes are tried for it.
    if (name.find('/') != std::string::npos) return ContainedFiles::regularFile(app, bundle / name).has_value();
    std::vector<std::string> stems{name};
    // For "AppIcon.png" both "AppIcon.png" and "AppIcon" get every suffix from iconFileSuffixes
    // appended, so the image is found whether or not the plist name carried the extension.
    if (name.ends_with(".png")) stems.push_back(name.substr(0, name.size() - 4));
    for (const std::string& stem : stems) {
        for (const std::string& suffix : BundleValidationData::iconFileSuffixes()) {
            // The first regular file found ends the search.
            if (ContainedFiles::regularFile(app, bundle / (stem + suffix))) return true;
        }
    }
    return false;
}

} // namespace

std::vector<ScanIssue> AppIconRule::evaluate(const ScanContext& context) const
{
    // Apps outside the iOS family get no issues from this rule.
    if (!isIosFamilyApp(context)) return {};
    const PlistDictionary& info = context.infoPlist;
    std::vector<ScanIssue> issues;
    auto add = [&](std::vector<ScanIssue> found) {
        for (ScanIssue& issue : found) issues.push_back(std::move(issue));
    };

    // iPhone and iPad apps built with the SDK that introduced the rule (or
    // with no SDK keys at all, as non-Xcode pipelines leave them).
    const auto platform = string(info, "DTPlatformName");
    const auto sdk = buildSdk(info);
    std::vector<std::string> nameMissing;
    // The name check runs when DTPlatformName is absent or "iphoneos" and the SDK is not known to
    // be older than iconNameRequiredSdk; an SDK text that is not dotted numbers makes
    // versionTextBelow false, so the check still runs.
    if ((!platform || *platform == "iphoneos") &&
        !(sdk && versionTextBelow(*sdk, BundleValidationData::iconNameRequiredSdk)) && !namesIconSet(info)) {
        // The evidence names the scanned app's plist as "<App>.app/Info.plist".
        const std::string plist = context.appURL.filename().string() + "/Info.plist";
        nameMissing.push_back(evidence(plist + ": no CFBundleIconName (top level or CFBundleIcons.CFBundlePrimaryIcon)", plist));
    }
    // With nameMissing empty, finding() returns nothing, so add is called unconditionally.
    add(finding("app_icon_name_missing", "Info.plist does not name the app icon set",
                "The app's Info.plist has no CFBundleIconName, neither at the top nor under "
                "CFBundleIcons.CFBundlePrimaryIcon.",
                "Since the iOS 11 SDK App Store Connect expects the app icon from an asset catalog, named in the "
                "Info.plist; builds assembled outside Xcode often miss it",
                "Add the app icon to an asset catalog and set CFBundleIconName (Xcode writes it from the "
                "App Icon Set Name build setting).",
                std::move(nameMissing), "CFBundleIconName", "Metadata"));

    // Every bundle's named icon files.
    const BundleTree tree = BundleTree::read(context);
    std::vector<std::string> filesMissing;
    std::string firstFile;
    for (const NestedBundle& bundle : tree.bundles) {
        // Bundles without a readable Info.plist dictionary are not checked.
        if (!bundle.info) continue;
        for (const auto& [where, name] : iconFiles(*bundle.info)) {
            if (iconExists(context.appURL, bundle.url, name)) continue;
            filesMissing.push_back(evidence(bundle.relativePath + "/Info.plist: " + where + " '" + name + "'",
                                            bundle.relativePath + "/Info.plist"));
            // The first missing name, in tree order, becomes the issue's parameter.
            if (firstFile.empty()) firstFile = name;
        }
    }
    add(finding("app_icon_file_missing", "Icon file named in Info.plist is missing",
                "An icon named in CFBundleIconFiles has no matching image in the bundle.",
                "App Store Connect resolves each name with its scale and device suffixes (@2x, ~ipad, .png) and "
                "refuses the upload when none is there",
                "Add the missing images or remove the names from CFBundleIconFiles.", std::move(filesMissing),
                firstFile, "Metadata"));
    return issues;
}

} // namespace korvane
