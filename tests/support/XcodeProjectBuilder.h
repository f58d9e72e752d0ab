#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::test {

// A build-setting value as Xcode writes it: a string, or a list of strings.
using XcodeSettingValue = std::variant<std::string, std::vector<std::string>>;

enum class XcodeProductType { application, unitTests, uiTests, framework, appExtension, commandLineTool };

// A scheme file. `targets` are the targets its build action builds for
// running, by name; in a workspace scheme, "Project/Target". Without `user`
// it is shared (xcshareddata), otherwise it belongs to that user
// (xcuserdata/<user>.xcuserdatad).
struct XcodeSchemeSpec {
    std::string name;
    std::vector<std::string> targets;
    std::string launchConfiguration = "Debug";
    std::string archiveConfiguration = "Release";
    std::string user;
    std::vector<std::string> testTargets;  // in the build action for testing only
};

// Writes an Xcode project the way Xcode 15/16 writes one: project.pbxproj in
// the old text property-list form with 24-hex-digit object ids and
// "/* comments */", sections per object type, quoted and unquoted values,
// list-valued and conditional settings ("CODE_SIGN_IDENTITY[sdk=iphoneos*]"),
// groups and file references, resources phases, folder-synchronized groups,
// xcconfig base configurations, and .xcscheme files.
//
//   auto app = XcodeProjectBuilder{"Demo"}.ios().target("Demo")
//                  .targetSetting("Demo", "INFOPLIST_FILE", "Demo/Info.plist")
//                  .file("Demo/Info.plist", plistBytes)
//                  .resource("Demo", "Demo/PrivacyInfo.xcprivacy", manifestBytes)
//                  .write(tmp);          // tmp/Demo.xcodeproj, tmp/Demo/...
//
// Ids are derived from names, so the same description gives the same bytes.
class XcodeProjectBuilder {
public:
    explicit XcodeProjectBuilder(std::string name);

    const std::string& name() const { return name_; }

    XcodeProjectBuilder& objectVersion(int version);  // default 77
    XcodeProjectBuilder& developmentRegion(std::string region);  // default "en"
    // Replaces the configurations (default Debug and Release).
    XcodeProjectBuilder& configurations(std::vector<std::string> names, std::string defaultName = "Release");

    // Project-level SDKROOT and deployment target; iOS also sets
    // TARGETED_DEVICE_FAMILY = "1,2" on targets added later.
    XcodeProjectBuilder& ios();
    XcodeProjectBuilder& macos();

    // A setting of the project, or of a target; for every configuration, or
    // only the named one. Keys may carry conditions: "NAME[sdk=iphoneos*]".
    XcodeProjectBuilder& projectSetting(const std::string& key, XcodeSettingValue value, const std::string& configuration = "");
    XcodeProjectBuilder& removeProjectSetting(const std::string& key);
    XcodeProjectBuilder& target(std::string targetName, XcodeProductType type = XcodeProductType::application);
    XcodeProjectBuilder& targetSetting(const std::string& targetName, const std::string& key, XcodeSettingValue value,
                                       const std::string& configuration = "");
    XcodeProjectBuilder& removeTargetSetting(const std::string& targetName, const std::string& key);

    // Base configurations: an xcconfig file (path relative to the project
    // folder) referenced from the project's or a target's configurations.
    XcodeProjectBuilder& projectXcconfig(const std::string& path, std::string text, const std::string& configuration = "");
    XcodeProjectBuilder& targetXcconfig(const std::string& targetName, const std::string& path, std::string text,
                                        const std::string& configuration = "");

    // A file of the project folder written to disk (and referenced from no
    // phase).
    XcodeProjectBuilder& file(const std::string& path, std::string bytes);
    // A file in the target's resources phase, with a group per folder.
    XcodeProjectBuilder& resource(const std::string& targetName, const std::string& path, std::string bytes);
    // A resources-phase entry for a file or folder written separately (an
    // asset catalog), or not at all.
    XcodeProjectBuilder& resourceReference(const std::string& targetName, const std::string& path);
    // A localized file: a variant group `name` in `folder` with
    // <language>.lproj/<name> for each language.
    XcodeProjectBuilder& localizedResource(const std::string& targetName, const std::string& folder, const std::string& name,
                                           const std::map<std::string, std::string>& bytesByLanguage);
    XcodeProjectBuilder& sourceFile(const std::string& targetName, const std::string& path, std::string bytes);
    // A folder-synchronized group (Xcode 16): the folder's files belong to
    // the target without file references; `exceptions` are paths inside it
    // that do not.
    XcodeProjectBuilder& synchronizedFolder(const std::string& targetName, const std::string& folder,
                                            std::vector<std::string> exceptions = {});
    // An object of a type the reader does not know, in its own section.
    XcodeProjectBuilder& unknownObject(const std::string& isa);
    XcodeProjectBuilder& scheme(XcodeSchemeSpec spec);

    // The id Xcode would give the target (for scheme references).
    std::string targetId(const std::string& targetName) const;

    // The project.pbxproj text.
    std::string pbxproj() const;
    // Writes <folder>/<name>.xcodeproj and the project's files below
    // <folder>; returns the .xcodeproj path.
    std::filesystem::path write(const std::filesystem::path& folder) const;

private:
    using Settings = std::map<std::string, XcodeSettingValue>;
    struct Scoped {
        std::map<std::string, Settings> byConfiguration;  // "" = every configuration
        std::map<std::string, std::string> xcconfigByConfiguration;
    };
    struct FileEntry {
        std::string path;         // relative to the project folder
        std::string target;       // "" for files in no phase
        std::string phase;        // "", "Resources", "Sources"
        std::string variantName;  // localized: the variant group's name (path is its folder)
        std::vector<std::string> languages;
    };
    struct TargetSpec {
        std::string name;
        XcodeProductType type;
        Scoped scope;
        std::vector<std::string> synchronized;
        std::map<std::string, std::vector<std::string>> exceptions;
    };

    TargetSpec& targetNamed(const std::string& targetName);
    std::string id(const std::string& what) const;

    std::string name_;
    int objectVersion_ = 77;
    std::string region_ = "en";
    std::vector<std::string> configurations_{"Debug", "Release"};
    std::string defaultConfiguration_ = "Release";
    bool ios_ = false;
    Scoped project_;
    std::vector<TargetSpec> targets_;
    std::vector<FileEntry> references_;
    std::vector<std::pair<std::string, std::string>> files_;  // written to disk
    std::vector<std::string> unknownObjects_;
    std::vector<XcodeSchemeSpec> schemes_;
};

// Writes a workspace (contents.xcworkspacedata) holding projects written in
// folders beside it, and its own schemes.
class XcodeWorkspaceBuilder {
public:
    enum class Location { group, container, absolute };

    explicit XcodeWorkspaceBuilder(std::string name);

    // The project is written to <workspace folder>/<folder>. With a folder of
    // several components and Location::group, the first component becomes a
    // nested <Group>.
    XcodeWorkspaceBuilder& project(XcodeProjectBuilder project, std::string folder, Location location = Location::group);
    // A reference to something that is not there.
    XcodeWorkspaceBuilder& dangling(std::string location);
    XcodeWorkspaceBuilder& scheme(XcodeSchemeSpec spec);

    std::string contents(const std::filesystem::path& folder) const;
    // Writes <folder>/<name>.xcworkspace and the projects; returns the
    // .xcworkspace path.
    std::filesystem::path write(const std::filesystem::path& folder) const;

private:
    struct Member {
        XcodeProjectBuilder project;
        std::string folder;
        Location location;
    };
    std::string name_;
    std::vector<Member> members_;
    std::vector<std::string> dangling_;
    std::vector<XcodeSchemeSpec> schemes_;
};

} // namespace korvane::test
