#pragma once

#include "core/plist/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

enum class PlistFormat { binary, xml };

// One file or symbolic link of a bundle, relative to the bundle folder.
struct BundleItem {
    enum class Kind { file, symlink };
    Kind kind = Kind::file;
    std::string relativePath;
    std::string content;  // a file's bytes, or a link's target
    std::uint32_t permissions = 0644;
};

// Describes an application bundle and writes it to disk, in the iOS (flat,
// the default) or macOS (Contents/...) layout:
//
//   auto app = BundleBuilder{"Demo.app"}.ios().infoPlist({{"CFBundleExecutable", "Demo"}})
//                                      .executable("Demo", exe).write(tmp);
//
// Nothing is added implicitly: CFBundleExecutable and the executable's name
// are set separately, so tests can make them disagree. Paths must stay inside
// the bundle (no absolute paths, no ".."); link targets may point anywhere.
// Builders throw std::invalid_argument for such mistakes.
class BundleBuilder {
public:
    explicit BundleBuilder(std::string name);

    BundleBuilder& ios();
    BundleBuilder& macos();

    BundleBuilder& infoPlist(const PlistDictionary& values, PlistFormat format = PlistFormat::binary);
    BundleBuilder& infoPlistBytes(std::string bytes);
    // At the top (iOS) or in Contents/MacOS (macOS), mode 0755.
    BundleBuilder& executable(std::string name, std::string bytes);
    // PrivacyInfo.xcprivacy at the top (iOS) or in Contents/Resources (macOS).
    // Pass a dictionary as PlistDictionary{...}: bare braces are ambiguous.
    BundleBuilder& privacyManifest(const PlistValue& manifest, PlistFormat format = PlistFormat::xml);
    BundleBuilder& privacyManifestBytes(std::string bytes);
    // `name` without ".framework". iOS: Frameworks/Name.framework/Name (and
    // Info.plist beside it). macOS: a versioned framework in
    // Contents/Frameworks: Versions/A/Name (and Versions/A/Resources/Info.plist),
    // Versions/Current -> A, Name -> Versions/A/Name, Resources ->
    // Versions/Current/Resources.
    BundleBuilder& framework(std::string name, std::string binary, std::optional<PlistDictionary> info = std::nullopt);
    // Frameworks/<name> (iOS) or Contents/Frameworks/<name> (macOS), mode 0755.
    BundleBuilder& dylib(std::string name, std::string bytes);
    // Anything else, relative to the bundle folder and taken as given.
    BundleBuilder& file(std::string relativePath, std::string bytes, std::uint32_t permissions = 0644);
    BundleBuilder& symlink(std::string relativePath, std::string target);

    const std::string& name() const { return name_; }
    bool isMacOS() const { return macos_; }

    // Every item with its place in the chosen layout: Info.plist, executable,
    // privacy manifest, frameworks, dylibs, then files and links in call order.
    std::vector<BundleItem> items() const;

    // Writes <folder>/<name> and returns its path. The bundle folder must not
    // exist yet.
    std::filesystem::path write(const std::filesystem::path& folder) const;

private:
    struct Framework {
        std::string name;
        std::string binary;
        std::optional<std::string> infoPlist;
    };
    struct Named {
        std::string name;
        std::string bytes;
    };

    std::string name_;
    bool macos_ = false;
    std::optional<std::string> infoPlist_;
    std::optional<Named> executable_;
    std::optional<std::string> privacyManifest_;
    std::vector<Framework> frameworks_;
    std::vector<Named> dylibs_;
    std::vector<BundleItem> extras_;
};

} // namespace korvane::test
