#pragma once

#include "xcodeproject/SourceRoot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::xcode {

// Build settings as a file states them: each key as written (conditions such
// as "[sdk=iphoneos*]" included) with its value; a list value is joined by
// spaces, elements holding a space quoted. In file order.
using SettingList = std::vector<std::pair<std::string, std::string>>;

struct BuildConfiguration {
    std::string name;
    SettingList settings;
    // The xcconfig file it is based on, when it names one that resolves to a
    // path on disk.
    std::optional<std::filesystem::path> baseConfigurationFile;
};

struct ConfigurationList {
    std::vector<BuildConfiguration> configurations;
    std::string defaultName;

    const BuildConfiguration* find(std::string_view name) const;
};

// A file a target copies into its product, and where it goes in the bundle's
// resources folder (a file name, or "en.lproj/Name" for localized files).
struct ResourceFile {
    std::filesystem::path source;
    std::string bundlePath;
};

// A folder whose files all belong to the target (Xcode 16's synchronized
// groups), less the paths its exception sets take out for this target.
struct SynchronizedFolder {
    std::filesystem::path folder;
    std::vector<std::string> excludedPaths;  // relative to the folder
};

struct Target {
    std::string id;
    std::string name;
    std::string productName;
    std::string productType;  // e.g. "com.apple.product-type.application"; empty for other kinds
    bool isNative = false;
    ConfigurationList configurations;
    std::vector<ResourceFile> resources;
    std::vector<SynchronizedFolder> synchronizedFolders;

    bool isApplication() const;
    bool isTestBundle() const;
};

struct Project {
    std::filesystem::path path;    // the .xcodeproj folder
    std::filesystem::path folder;  // the project's folder (SRCROOT)
    std::string name;              // the .xcodeproj's name without extension
    int objectVersion = 0;
    std::string developmentRegion;
    ConfigurationList configurations;
    std::vector<Target> targets;
    // The folders its files may be read from (see SourceRoot).
    SourceRoot sourceRoot;

    const Target* targetNamed(std::string_view targetName) const;
    const Target* targetWithId(std::string_view id) const;
};

// Largest project.pbxproj read.
inline constexpr std::size_t kMaxProjectFileBytes = 64u << 20;
// Most entries a project may expand to, over all its targets: a phase, a
// configuration list or a variant group that many targets share is
// expanded for each of them, so a small file could otherwise make a huge
// project. Far above what real projects hold.
inline constexpr std::size_t kMaxProjectResources = 200'000;
inline constexpr std::size_t kMaxProjectSettings = 1'000'000;
inline constexpr std::size_t kMaxProjectExceptions = 1'000'000;
// Longest path a file reference or group resolves to; a longer one names
// nothing (no file system takes it) and counts as unresolved.
inline constexpr std::size_t kMaxReferencePathLength = 4096;

// Reads <xcodeproj>/project.pbxproj, a regular file inside `root` (which
// the project keeps for the files it names). Throws XcodeFileError naming
// the file and the fault when it cannot be read or lacks what every project
// has (the objects table, the root project object), or expands to more than
// the limits above. Objects of unknown types, settings of unknown names and
// dangling references are ignored.
Project readProject(const std::filesystem::path& xcodeproj, const SourceRoot& root);

// The same from the text of a project.pbxproj; `xcodeproj` names the folder
// it belongs to (for relative paths and error messages).
Project parseProject(std::string_view pbxproj, const std::filesystem::path& xcodeproj, const SourceRoot& root = {});

} // namespace korvane::xcode
