#pragma once

#include "xcodeproject/PbxProject.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::xcode {

// What a platform means to a build: its SDK name ("iphoneos"), the family's
// names and the keys a processed Info.plist gets for it.
struct PlatformInfo {
    std::string name;                 // "iphoneos", "iphonesimulator", "macosx", ...
    std::string supportedPlatforms;   // the family: "iphoneos iphonesimulator"
    std::string bundlePlatform;       // CFBundleSupportedPlatforms: "iPhoneOS"
    std::string displayName;          // "iOS"
    std::string deploymentTargetSetting;  // "IPHONEOS_DEPLOYMENT_TARGET"
    std::string defaultDeploymentTarget;
    std::string defaultDeviceFamily;  // TARGETED_DEVICE_FAMILY; empty for macOS
    std::string architectures;        // ARCHS
    bool isMacOS = false;
    bool isSimulator = false;
};

// The platform an SDK name or path stands for ("iphoneos18.2" and
// ".../iPhoneOS.sdk" give iphoneos); none for "auto", empty or unknown text.
std::optional<PlatformInfo> platformForSdk(std::string_view sdk);

// Resolving a project's settings would take work out of proportion to it
// (very many modifiers or references in one value). The message says so.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes of values that references fetch and modifiers rewrite, for one
// stack: past it, resolution stops with SettingsError.
inline constexpr std::size_t kMaxResolutionWorkBytes = 256u << 20;

// What conditional settings are matched against.
struct BuildConditions {
    std::string configuration;
    std::string sdk;   // platform name, e.g. "iphoneos"; empty matches no sdk condition
    std::string arch;  // e.g. "arm64"
};

// Build settings stacked from the lowest level (built-in defaults) to the
// highest (the command line): a later assignment overrides an earlier one,
// "$(inherited)" in it stands for the value below it, and "$(NAME)",
// "${NAME}" (nested, with ":lower", ":upper", ":rfc1034identifier",
// ":c99extidentifier", ":identifier", ":base", ":dir", ":file", ":suffix",
// ":standardizepath", ":quote" and ":default=..." modifiers) stand for the
// value of another setting. Conditional keys ("NAME[sdk=iphoneos*]",
// "[config=Release]", "[arch=*]", "[variant=...]") apply when their
// patterns match the conditions. Cycles resolve to empty text and values
// are capped in size, so no project can make resolution run away; the work
// of references and modifiers is capped too (SettingsError past
// kMaxResolutionWorkBytes).
class SettingsStack {
public:
    explicit SettingsStack(BuildConditions conditions) : conditions_(std::move(conditions)) {}

    void add(const SettingList& level);
    void set(const std::string& name, const std::string& value);

    // The resolved value ("" for an unknown setting).
    std::string value(const std::string& name) const;
    // Text with its $(...) references resolved against the whole stack.
    std::string expand(std::string_view text) const;
    // Every setting name assigned (conditions removed), sorted; only names
    // made of letters, digits and '_'.
    std::vector<std::string> names() const;
    bool isAssigned(const std::string& name) const;

private:
    struct Assignment {
        std::string name;
        std::vector<std::pair<std::string, std::string>> conditions;
        std::string value;
    };

    bool matches(const Assignment& a) const;
    std::string lookup(const std::string& name, std::size_t before, int depth) const;
    std::string expandIn(std::string_view text, const std::string& owner, std::size_t ownerIndex, int depth) const;
    void charge(std::size_t bytes, const std::string& owner) const;

    BuildConditions conditions_;
    std::vector<Assignment> assignments_;
    // Positions of each name's assignments, ascending.
    std::map<std::string, std::vector<std::size_t>> byName_;
    mutable std::size_t bytes_ = 0;
    mutable std::map<std::pair<std::string, std::size_t>, std::string> memo_;
    mutable std::set<std::pair<std::string, std::size_t>> inProgress_;
    mutable std::size_t work_ = 0;
    mutable std::size_t spent_ = 0;  // bytes fetched and rewritten, against kMaxResolutionWorkBytes
};

// Everything that decides a target's settings for one build.
struct SettingsRequest {
    const Project* project = nullptr;
    const Target* target = nullptr;
    std::string configuration;             // empty: the project's default
    std::optional<std::string> platform;   // from -sdk or -destination
    SettingList overrides;                 // NAME=value from the command line
    std::filesystem::path derivedDataPath; // empty: <SRCROOT>/build
    std::filesystem::path developerDir;
};

struct ResolvedSettings {
    std::string configuration;
    PlatformInfo platform;
    SettingsStack stack;
    // Every setting name with its resolved value, sorted by name.
    std::map<std::string, std::string> values;
    // Optional includes of the xcconfig files that were skipped, and why.
    std::vector<std::string> warnings;
};

// Stacks, lowest first: built-in defaults, the project's xcconfig, the
// project's settings, the target's xcconfig, the target's settings, the
// command line. Base xcconfig files are read inside the project's source
// root. Throws XcodeFileError when a base xcconfig cannot be read.
ResolvedSettings resolveSettings(const SettingsRequest& request);

// The configuration a build uses: the requested one when the project has it,
// else nothing (the caller reports it); an empty request gives the
// project's default ("Release" when it names none).
std::optional<std::string> chooseConfiguration(const Project& project, const std::string& requested);

// A file name or text with the characters of an identifier, as the
// modifiers of the same names produce.
std::string rfc1034Identifier(std::string_view text);
std::string c99ExtIdentifier(std::string_view text);

} // namespace korvane::xcode
