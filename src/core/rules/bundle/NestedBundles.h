#pragma once

#include "core/engine/ScanContext.h"
#include "core/plist/PropertyList.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Every bundle of an app, found in one walk of its folder: the app itself,
// frameworks, app extensions, watch apps, App Clips, resource bundles and
// whatever else carries a bundle extension, each with its Info.plist and the
// bundle that holds it; and every regular file with the bundle it lies in.
struct NestedBundle {
    enum class Kind {
        app,        // the scanned app
        watchApp,   // Watch/*.app
        appClip,    // AppClips/*.app
        otherApp,   // any other *.app inside the app
        framework,
        extension,  // *.appex
        resource,   // *.bundle
        other,      // *.xpc, *.plugin
    };
    Kind kind = Kind::app;
    std::filesystem::path url;
    // "Demo.app/Frameworks/Kit.framework": from the scanned app's parent,
    // the form App Store Connect names bundles in.
    std::string relativePath;
    std::optional<PlistDictionary> info;
    std::optional<std::size_t> parent;
    // The app whose tree this bundle belongs to: the scanned app, a watch
    // app or an App Clip (each starts a tree of its own).
    std::size_t topLevel = 0;

    // An app, watch app or App Clip: a bundle that may hold Frameworks.
    bool isTopLevel() const { return kind == Kind::app || kind == Kind::watchApp || kind == Kind::appClip; }
    // The Info.plist string, when present and not empty.
    std::optional<std::string> string(const std::string& key) const;
};

struct BundleFile {
    std::filesystem::path url;
    std::string relativePath;
    std::size_t bundle = 0;  // the innermost bundle holding it
};

struct BundleTree {
    // The scanned app first, then the rest in walk order (parents before
    // their children).
    std::vector<NestedBundle> bundles;
    std::vector<BundleFile> files;
    // Info.plist files that sit in a plain folder rather than at a bundle's
    // top, as leftover project folders leave them.
    std::vector<BundleFile> looseInfoPlists;

    // Walks context.appURL: links are never followed, hidden entries are
    // passed over, only regular files count, and at most maxDepth folders deep.
    static BundleTree read(const ScanContext& context);
    static constexpr int maxDepth = 64;

    // The executable file a bundle's CFBundleExecutable names, if a regular
    // file inside the bundle's folder.
    std::optional<std::filesystem::path> executable(const NestedBundle& bundle) const;
    // A bundle that runs code of its own: resource bundles do not, unless
    // they hold the executable their Info.plist names.
    bool isCodeBundle(const NestedBundle& bundle) const;

    std::filesystem::path appURL;
};

// Whether this scan is of an iOS-family app (iOS, iPadOS, tvOS, watchOS,
// visionOS, their simulators included): DTPlatformName says so, or, without it, the app has the flat
// layout rather than macOS's Contents folder.
bool isIosFamilyApp(const ScanContext& context);

} // namespace korvane
