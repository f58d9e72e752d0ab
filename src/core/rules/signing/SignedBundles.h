#pragma once

#include "core/engine/ScanContext.h"
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// A bundle that carries a signature and, on iOS-family platforms, a
// provisioning profile of its own: the app, its extensions, watch apps and
// App Clips (and the extensions inside those).
struct SignedBundle {
    enum class Kind { app, extension, watchApp, appClip };
    Kind kind = Kind::app;
    std::filesystem::path bundleURL;
    std::filesystem::path executableURL;
    // The path relative to the scanned app, "" for the app itself.
    std::string relativePath;
};

// What the code signature of an executable says, read with the Mach-O
// library from the first signed slice (arm64 preferred).
struct SigningInfo {
    bool hasSignature = false;
    bool adhoc = false;                // ad hoc or linker-signed: no certificate
    std::optional<std::string> teamIdentifier;
    std::optional<PlistDictionary> entitlements;
    bool entitlementsFromDer = false;  // only the DER blob was present
    // Why the signature or its entitlements could not be read; empty when
    // they could.
    std::string problem;
};

namespace SignedBundles {

// The app first, then every nested bundle in a stable order. Only bundles
// whose executable is a regular file inside the app.
std::vector<SignedBundle> discover(const ScanContext& context);

// Reads the executable (a regular file inside the app, at most 1 GiB) and its
// signature. Never throws: a file that cannot be read or parsed gives a
// SigningInfo whose problem says why.
SigningInfo read(const ScanContext& context, const std::filesystem::path& executable);

// The app is laid out the macOS way (Contents/MacOS).
bool isMacOSLayout(const ScanContext& context);
// The Info.plist names a simulator platform.
bool isSimulatorBuild(const PlistDictionary& info);

} // namespace SignedBundles

} // namespace korvane
