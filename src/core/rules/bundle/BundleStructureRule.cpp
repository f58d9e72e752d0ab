/*
 * Checks where every bundle of an iOS-family app sits and what it is called, adding one issue per
 * check that found evidence. BundleTree is read once; its bundles vector is flat, with parent and
 * topLevel as indexes into it and index 0 standing for the scanned app, which is why several loops
 * start at 1 and the Swift runtime check looks at bundle 0. Six checks run in fixed order: nested
 * bundles, misplaced frameworks, identifier characters, duplicate identifiers, absent executables,
 * simulator platforms. Only for .ipa input is the archive's directory also read, for refused
 * top-level paths and the SwiftSupport folder. Each check's first offender becomes its issue's
 * parameter.
 */
#include "core/rules/bundle/BundleCheckSupport.h"
#include "core/rules/bundle/BundleRules.h"
#include "core/bundle/ContainedFiles.h"
#include "core/bundle/PathNames.h"
#include "core/bundle/ZipDirectory.h"

#include <map>
#include <set>

namespace korvane {
namespace fs = std::filesystem;
using namespace BundleCheckSupport;

namespace {

// Only ASCII letters, digits, '-' and '.' pass; an empty identifier or one ending in '.' fails.
// Example: "com.example.my_app" fails on '_', "com.example." on its last character.
bool identifierCharactersValid(const std::string& id)
{
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.';
        if (!ok) return false;
    }
    return !id.empty() && id.back() != '.';
}

// A framework or extension that is not part of a watch app: watchOS 2
// extensions held their own Frameworks folder, and a watch app is a tree of
// its own.
bool mayHoldNoBundles(const BundleTree& tree, const NestedBundle& bundle)
{
    // Only frameworks and extensions are held to this; apps, watch apps, resource and other
    // bundles may contain bundles.
    if (bundle.kind != NestedBundle::Kind::framework && bundle.kind != NestedBundle::Kind::extension) return false;
    // topLevel indexes the root of the bundle's app tree, so a framework or extension anywhere in
    // a watch app's tree is exempt.
    return tree.bundles[bundle.topLevel].kind != NestedBundle::Kind::watchApp;
}

// A resource bundle carrying the identifier of the code bundle that holds
// it: CocoaPods names both org.cocoapods.<name> when a pod's resource bundle
// is named after the pod (Alamofire, Capacitor), and such apps are accepted.
bool sharesItsFrameworksIdentifier(const BundleTree& tree, const NestedBundle& bundle, const std::string& id)
{
    // Only non-code bundles such as resource bundles can qualify.
    if (tree.isCodeBundle(bundle)) return false;
    // Climbs past non-code holders to the nearest code bundle and compares with that one only: the
    // loop returns at the first code ancestor, so higher bundles are never consulted.
    for (std::optional<std::size_t> up = bundle.parent; up; up = tree.bundles[*up].parent) {
        const NestedBundle& holder = tree.bundles[*up];
        if (!tree.isCodeBundle(holder)) continue;
        const auto holderId = holder.string("CFBundleIdentifier");
        return holderId && PathNames::asciiLowercased(*holderId) == PathNames::asciiLowercased(id);
    }
    return false;
}

bool isIpa(const ScanContext& context)
{
    // Decided from the input file's extension, ignoring ASCII case, so "App.IPA" counts.
    return PathNames::asciiLowercased(context.inputURL.extension().string()) == ".ipa";
}

} // namespace

std::vector<ScanIssue> BundleStructureRule::evaluate(const ScanContext& context) const
{
    if (!isIosFamilyApp(context)) return {};
    const BundleTree tree = BundleTree::read(context);
    std::vector<ScanIssue> issues;
    auto add = [&](std::vector<ScanIssue> found) {
        for (ScanIssue& issue : found) issues.push_back(std::move(issue));
    };

    // Bundles inside frameworks and extensions, and their Frameworks folders.
    std::vector<std::string> nested;
    std::string firstNested;
    std::set<std::size_t> reportedHolders;
    // Index 0 is skipped as a contained bundle; only code bundles can be the offending content.
    for (std::size_t i = 1; i < tree.bundles.size(); ++i) {
        const NestedBundle& bundle = tree.bundles[i];
        if (!tree.isCodeBundle(bundle)) continue;
        // Ancestors are walked nearest first; reaching an app-tree root ends the walk, and only
        // the nearest holder that may hold no bundles is reported, so a bundle two levels deep
        // inside extensions yields one line. Example: holder "X/A.framework" and bundle
        // "X/A.framework/Frameworks/B.framework" give "X/A.framework contains
        // Frameworks/B.framework".
        for (std::optional<std::size_t> up = bundle.parent; up; up = tree.bundles[*up].parent) {
            const NestedBundle& holder = tree.bundles[*up];
            if (holder.isTopLevel()) break;
            if (!mayHoldNoBundles(tree, holder)) continue;
            nested.push_back(evidence(holder.relativePath + " contains " +
                                          bundle.relativePath.substr(holder.relativePath.size() + 1),
                                      bundle.relativePath));
            if (firstNested.empty()) firstNested = holder.relativePath;
            break;
        }
    }
    for (const NestedBundle& bundle : tree.bundles) {
        if (!mayHoldNoBundles(tree, bundle)) continue;
        std::error_code ec;
        // symlink_status does not follow links, so a file, folder or link named Frameworks all
        // count; an error leaves the status unknown and the entry counted as absent.
        if (fs::exists(fs::symlink_status(bundle.url / "Frameworks", ec))) {
            nested.push_back(
                evidence(bundle.relativePath + " contains disallowed file 'Frameworks'", bundle.relativePath + "/Frameworks"));
            if (firstNested.empty()) firstNested = bundle.relativePath;
        }
    }
    add(finding("nested_bundle_disallowed", "Bundle or Frameworks folder inside a framework or extension",
                "A framework or app extension contains another code bundle or a Frameworks folder of its own.",
                "On iOS only the app (and a watch app or App Clip) may hold frameworks; App Store Connect refuses "
                "frameworks and extensions that embed bundles or carry a Frameworks folder",
                "Embed every framework once, in the app's Frameworks folder, and turn off embedding (and "
                "\"Always Embed Swift Standard Libraries\") in framework and extension targets.",
                std::move(nested), firstNested, "Compliance"));

    // Frameworks outside their app's Frameworks folder: at the app's top, in
    // a resource bundle, an .xpc or a .plugin. Those inside a framework or
    // extension are the finding above (or, in a watch app's extension, the
    // watchOS 2 layout); those in an app that is neither the scanned one, a
    // watch app nor an App Clip are left alone.
    std::vector<std::string> misplaced;
    std::string firstMisplaced;
    for (const NestedBundle& bundle : tree.bundles) {
        // The scanned app itself, having no parent, and every non-framework are skipped.
        if (bundle.kind != NestedBundle::Kind::framework || !bundle.parent) continue;
        std::optional<std::size_t> holder = bundle.parent;
        // Resource and other bundles are climbed through to reach the bundle that decides where
        // the framework belongs.
        while (holder && (tree.bundles[*holder].kind == NestedBundle::Kind::resource ||
                          tree.bundles[*holder].kind == NestedBundle::Kind::other)) {
            holder = tree.bundles[*holder].parent;
        }
        // Frameworks whose holder is not an app-tree root are left out here: those in frameworks
        // and extensions belong to the check above, those in other nested apps are not judged.
        if (!holder || !tree.bundles[*holder].isTopLevel()) continue;
        const NestedBundle& app = tree.bundles[*holder];
        // Only a framework directly in the Frameworks folder passes;
        // "App.app/Frameworks/Sub/X.framework" is reported. The comparison is of path text, not of
        // resolved files.
        if (bundle.url.parent_path() == app.url / "Frameworks") continue;
        misplaced.push_back(evidence(bundle.relativePath + " is not in " + app.relativePath + "/Frameworks",
                                     bundle.relativePath));
        if (firstMisplaced.empty()) firstMisplaced = bundle.relativePath;
    }
    add(finding("framework_outside_frameworks_folder", "Framework outside the Frameworks folder",
                "A framework sits somewhere other than its app's Frameworks folder.",
                "App Store Connect expects every framework directly under the app's Frameworks folder and refuses "
                "the upload otherwise",
                "Move the framework into the app's Frameworks folder (an Embed Frameworks build phase does this).",
                std::move(misplaced), firstMisplaced, "Compliance"));

    // Bundle identifiers: characters, then duplicates per app tree. A watch
    // app and an App Clip each start a tree of their own: the same framework
    // in the iOS app and its watch app is another, milder case, and an App
    // Clip embeds its own copies of the frameworks it shares with the app.
    std::vector<std::string> invalid;
    std::string firstInvalid;
    // The key pairs the tree root with the lowercased identifier, so "com.a.Kit" and "com.a.kit"
    // in one tree collide while the same identifier in the app and its watch app does not.
    std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> byIdentifier;
    for (std::size_t i = 0; i < tree.bundles.size(); ++i) {
        const NestedBundle& bundle = tree.bundles[i];
        const auto id = bundle.string("CFBundleIdentifier");
        if (!id) continue;
        if (!identifierCharactersValid(*id)) {
            invalid.push_back(evidence(bundle.relativePath + "/Info.plist: CFBundleIdentifier '" + *id + "'",
                                       bundle.relativePath + "/Info.plist"));
            if (firstInvalid.empty()) firstInvalid = *id;
        }
        // Such resource bundles are still checked for characters; only the duplicate check leaves
        // them out.
        if (sharesItsFrameworksIdentifier(tree, bundle, *id)) continue;
        byIdentifier[{bundle.topLevel, PathNames::asciiLowercased(*id)}].push_back(i);
    }
    add(finding("bundle_identifier_invalid", "Bundle identifier with disallowed characters",
                "A CFBundleIdentifier contains characters other than letters, digits, hyphens and dots, or ends "
                "with a dot.",
                "App Store Connect refuses bundle identifiers with other characters (an underscore from a module "
                "name is the usual case)",
                "Use only A-Z, a-z, 0-9, '-' and '.' in every bundle's identifier (replace underscores with "
                "hyphens).",
                std::move(invalid), firstInvalid, "Compliance"));

    std::vector<std::string> duplicates;
    std::string firstDuplicate;
    // std::map iterates in key order, so duplicate lines come sorted by tree root, then lowercased
    // identifier.
    for (const auto& [key, members] : byIdentifier) {
        if (members.size() < 2) continue;
        std::string paths;
        // Member paths are listed in tree order, joined by ", ".
        for (std::size_t member : members) paths += (paths.empty() ? "" : ", ") + tree.bundles[member].relativePath;
        // Every member was inserted with an identifier, so the optional holds one; the first
        // member's spelling is shown and the second member's Info.plist is the evidence source.
        const std::string id = *tree.bundles[members.front()].string("CFBundleIdentifier");
        duplicates.push_back(evidence("CFBundleIdentifier '" + id + "' in " + paths,
                                      tree.bundles[members[1]].relativePath + "/Info.plist"));
        if (firstDuplicate.empty()) firstDuplicate = id;
    }
    add(finding("bundle_identifier_duplicate", "Two bundles share a bundle identifier",
                "More than one bundle in the app carries the same CFBundleIdentifier.",
                "Every bundle in an app needs an identifier of its own (compared without letter case); App Store "
                "Connect refuses the upload",
                "Embed each framework once (in the app, not also in an extension) and give generated frameworks "
                "identifiers of their own.",
                std::move(duplicates), firstDuplicate, "Compliance"));

    // Executables named but absent, in nested bundles and in Info.plist files
    // left in plain folders.
    std::vector<std::string> absent;
    std::string firstAbsent;
    // Starts at 1, so the scanned app's own executable is not checked here.
    for (std::size_t i = 1; i < tree.bundles.size(); ++i) {
        const NestedBundle& bundle = tree.bundles[i];
        const auto name = bundle.string("CFBundleExecutable");
        if (!name || tree.executable(bundle)) continue;
        absent.push_back(evidence(bundle.relativePath + "/Info.plist: CFBundleExecutable '" + *name + "'",
                                  bundle.relativePath + "/Info.plist"));
        if (firstAbsent.empty()) firstAbsent = bundle.relativePath;
    }
    // Info.plist files left in plain folders; one that fails to parse or whose top is not a
    // dictionary is skipped, since the catch swallows the error.
    for (const BundleFile& file : tree.looseInfoPlists) {
        std::optional<PlistDictionary> info;
        try {
            const PlistValue value = PropertyList::readFile(file.url, "Info.plist");
            if (const PlistDictionary* top = value.asDictionary()) info = *top;
        } catch (const std::exception&) {
        }
        if (!info) continue;
        const auto name = string(*info, "CFBundleExecutable");
        // Names with a slash are not resolved; otherwise the file must be a regular file beside
        // the Info.plist, looked up inside the app.
        if (!name || name->find('/') != std::string::npos ||
            ContainedFiles::regularFile(context.appURL, file.url.parent_path() / *name)) {
            continue;
        }
        absent.push_back(evidence(file.relativePath + ": CFBundleExecutable '" + *name + "'", file.relativePath));
        if (firstAbsent.empty()) firstAbsent = file.relativePath;
    }
    add(finding("bundle_executable_missing", "Info.plist names an executable that is not there",
                "A nested bundle's Info.plist has CFBundleExecutable but the bundle holds no such file.",
                "App Store Connect refuses bundles that name an executable they do not contain; resource bundles "
                "must not carry the key",
                "Remove CFBundleExecutable from resource bundles (and use CFBundlePackageType BNDL), or embed the "
                "executable the key names.",
                std::move(absent), firstAbsent, "Compliance"));

    std::vector<std::string> simulatorPlatforms;
    std::string firstSimulator;
    // At most one line per bundle: the loop breaks at its first string entry ending in
    // "Simulator", such as "iPhoneSimulator".
    for (const NestedBundle& bundle : tree.bundles) {
        if (!bundle.info) continue;
        const auto it = bundle.info->find("CFBundleSupportedPlatforms");
        if (it == bundle.info->end() || !it->second.asArray()) continue;
        for (const PlistValue& value : *it->second.asArray()) {
            const std::string* platform = value.asString();
            if (!platform || !platform->ends_with("Simulator")) continue;
            simulatorPlatforms.push_back(evidence(
                bundle.relativePath + "/Info.plist: CFBundleSupportedPlatforms contains " + *platform,
                bundle.relativePath + "/Info.plist"));
            if (firstSimulator.empty()) firstSimulator = bundle.relativePath;
            break;
        }
    }
    add(finding("supported_platforms_simulator", "Simulator platform in CFBundleSupportedPlatforms",
                "A bundle's Info.plist lists a simulator in CFBundleSupportedPlatforms.",
                "The simulator build's Info.plist was copied into the device product; App Store Connect refuses it",
                "Use the device build of the bundle, or remove CFBundleSupportedPlatforms from its Info.plist.",
                std::move(simulatorPlatforms), firstSimulator, "Compliance"));

    // What only an .ipa shows: its archive paths and the Swift support folder.
    if (isIpa(context)) {
        // An archive that cannot be read gives no .ipa findings instead of ending the rule.
        std::optional<ZipDirectory> archive;
        try {
            archive = ZipDirectory::read(context.inputURL);
        } catch (const std::exception&) {
        }
        if (archive) {
            std::set<std::string> refused;
            bool swiftSupport = false;
            for (const ZipDirectory::Entry& entry : archive->entries) {
                // The first path component; an entry name without '/' is taken whole.
                const std::string top = entry.name.substr(0, entry.name.find('/'));
                // SwiftSupport counts only when some entry lies below it, e.g.
                // "SwiftSupport/iphoneos/libswiftCore.dylib"; a bare "SwiftSupport/" entry has
                // size equal to top plus one and does not.
                if (top == "SwiftSupport" && entry.name.size() > top.size() + 1) swiftSupport = true;
                for (const std::string& path : BundleValidationData::disallowedIpaPaths()) {
                    // refused is a set, so each refused top-level name appears once, in sorted
                    // order, and the first of them is the parameter.
                    if (top == path) refused.insert(top);
                }
            }
            std::vector<std::string> paths;
            // Archive paths have no bundle, so the path serves as both value and source.
            for (const std::string& path : refused) paths.push_back(evidence(path, path));
            add(finding("ipa_disallowed_path", "Archive contains paths App Store Connect refuses",
                        "The .ipa holds top-level paths that are not allowed.",
                        "App Store Connect fails processing of archives with such paths; '._Symbols' is left by "
                        "some scripted packaging on macOS 15.4 and later",
                        "Repackage the .ipa without the listed paths (export from Xcode, or zip with AppleDouble "
                        "files turned off).",
                        std::move(paths), refused.empty() ? std::string() : *refused.begin(), "Compliance"));

            std::vector<std::string> runtime;
            for (const BundleFile& file : tree.files) {
                // Only files of bundle 0 sitting directly in the app's Frameworks folder are
                // considered.
                if (file.bundle != 0 || file.url.parent_path() != context.appURL / "Frameworks") continue;
                const std::string name = file.url.filename().string();
                if (name.starts_with("libswift") && name.ends_with(".dylib")) {
                    runtime.push_back(evidence(file.relativePath, file.relativePath));
                }
            }
            // When SwiftSupport has content, the list is emptied so finding() emits nothing; which
            // libraries the folder holds is not compared.
            if (swiftSupport) runtime.clear();
            std::string firstRuntime = runtime.empty() ? std::string() : "SwiftSupport";
            add(finding("swift_support_missing", "Swift runtime embedded without a SwiftSupport folder",
                        "The app embeds Swift runtime libraries but the .ipa has no SwiftSupport folder.",
                        "App Store Connect needs the toolchain's copies of the embedded Swift libraries in "
                        "SwiftSupport beside Payload; archives assembled outside Xcode's export miss it",
                        "Export the .ipa from an Xcode archive, or add SwiftSupport/iphoneos with the toolchain's "
                        "copies of the listed libraries.",
                        std::move(runtime), firstRuntime, "Compliance"));
        }
    }
    // Issues come in check order, each check adding none or one.
    return issues;
}

} // namespace korvane
