#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One binary the symbol and secret rules inspect: the main executable (no
// dependency name), a framework or library binary of the bundle, or a
// package artifact of a project build.
struct BinaryTarget {
    std::filesystem::path url;
    std::string fileName;
    std::optional<std::string> dependencyName;

    // The evidence source for a finding in this binary: the main executable
    // is marked by the note "Main Executable"; any other binary names its
    // dependency and carries its full path as note.
    std::string sourceLabel() const;

    friend bool operator==(const BinaryTarget&, const BinaryTarget&) = default;
};

// Discovery, labelling and evidence suppression shared by the binary symbols
// and hardcoded secrets rules. Nothing here throws: a folder that cannot be
// read shrinks the result instead.
namespace BinaryTargets {

// The note that marks a finding attributed to the main executable.
inline constexpr std::string_view mainExecutableNote = "Main Executable";

// The main executable first, then the binaries under Contents/Frameworks and
// Frameworks (hidden entries skipped; symbolic links listed as they are, so
// one binary may appear under two paths), then, with derived data, the
// package artifacts.
std::vector<BinaryTarget> discoverTargets(const std::filesystem::path& appURL,
                                          const std::filesystem::path& mainExecutableURL,
                                          const std::optional<std::filesystem::path>& derivedDataURL);

// An app extension or embedded watch app and its executable (dependency
// name: the bundle's folder name, "Share.appex").
struct AppExtension {
    std::filesystem::path bundleURL;
    BinaryTarget target;
};

// The bundles under PlugIns/*.appex, Extensions/*.appex and Watch/*.app (and
// the same folders under Contents), each with the executable its Info.plist
// names (CFBundleExecutable, else the bundle's name without extension). Only
// regular files inside the app pass; a bundle without one is left out.
std::vector<AppExtension> discoverAppExtensions(const std::filesystem::path& appURL);

// discoverTargets, followed, when asked, by the app extensions' executables.
std::vector<BinaryTarget> discoverTargets(const std::filesystem::path& appURL,
                                          const std::filesystem::path& mainExecutableURL,
                                          const std::optional<std::filesystem::path>& derivedDataURL,
                                          bool includeAppExtensions);

// A ".dylib", or a file inside a framework named after that framework
// (Foo.framework/Foo, Foo.framework/Versions/A/Foo).
bool isLikelyBinary(const std::filesystem::path& url);

// The first path component ending in ".framework", else a ".dylib" file's name.
std::optional<std::string> dependencyName(const std::filesystem::path& url);

// The path component right after the first "artifacts" component.
std::optional<std::string> packageArtifactName(const std::filesystem::path& url);

// The same three, reading only the part of the path below the folder the
// entry was found under (a Frameworks folder; for package artifacts the
// SourcePackages folder, whose "artifacts" child then comes first): the
// folders that hold the bundle or the derived data take no part.
bool isLikelyBinary(const std::filesystem::path& url, const std::filesystem::path& searchRoot);
std::optional<std::string> dependencyName(const std::filesystem::path& url,
                                          const std::filesystem::path& searchRoot);
std::optional<std::string> packageArtifactName(const std::filesystem::path& url,
                                               const std::filesystem::path& sourcePackagesURL);

// Static and dynamic libraries (".a", ".dylib", either letter case) under
// <derived data>/SourcePackages/artifacts.
std::vector<BinaryTarget> discoverSourcePackageArtifacts(const std::filesystem::path& derivedDataURL);

// The project source line that mentions the needle (project and workspace
// inputs only), else the fallback label.
std::string preferredSourceLabel(std::string_view needle, const std::string& fallback,
                                 const std::filesystem::path& inputURL);

bool isMainExecutableFallback(const std::optional<std::string>& note);

// Drops main-executable entries whose value is also attributed elsewhere,
// then sorts every kept entry by plain string order.
std::vector<std::string> suppressMainExecutableFallbacks(const std::vector<std::string>& entries);

} // namespace BinaryTargets

} // namespace korvane
