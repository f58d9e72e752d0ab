#pragma once

// core/bundle: reading an application bundle on disk. BundleInspector finds
// its metadata files; ContainedFiles is the gate every file read passes and
// DirectoryWalk lists a folder without leaving it; PathNames splits file
// names as the pipeline reads them; ZipDirectory reads an archive's central
// directory before anything is unpacked.

#include "core/plist/PropertyList.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace korvane {

// Finds and reads the metadata files of an application bundle, in the macOS
// layout (Contents/Info.plist, Contents/MacOS) or the flat iOS layout. When
// neither standard place holds an Info.plist, the most plausible one below the
// bundle is taken and its folder treated as the bundle root. Only regular
// files inside the bundle, once links are resolved, are found or read (see
// ContainedFiles); anything else counts as absent. Stateless; every call
// reads the file system again.
namespace BundleInspector {

// Throws KorvaneError::missingInfoPlist / invalidInfoPlist,
// std::filesystem::filesystem_error when the file cannot be read, PlistError
// when it is not a property list; both name the Info.plist and its path.
PlistDictionary loadInfoPlist(const std::filesystem::path& appURL);

// The CFBundleExecutable (a string) under Contents/MacOS, else at the root.
std::optional<std::filesystem::path> executableURL(const std::filesystem::path& appURL,
                                                   const PlistDictionary& infoPlist);

// Contents/Resources/PrivacyInfo.xcprivacy, else PrivacyInfo.xcprivacy.
std::optional<std::filesystem::path> privacyManifestURL(const std::filesystem::path& appURL);

// The steps the three operations above build on.
std::optional<std::filesystem::path> firstExistingURL(
    const std::vector<std::filesystem::path>& candidates);
bool infoPlistPriority(const std::filesystem::path& lhs, const std::filesystem::path& rhs);
std::optional<std::filesystem::path> resolvedInfoPlistURL(const std::filesystem::path& appURL);
std::filesystem::path resolvedBundleRoot(const std::filesystem::path& appURL);

// The search below a bundle stops once it has collected this many files.
inline constexpr std::size_t maximumInfoPlistCandidates = 41;

} // namespace BundleInspector

} // namespace korvane
