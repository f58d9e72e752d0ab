#include "xcodeproject/PbxProject.h"

#include "core/plist/PlistTextParser.h"
#include "core/plist/PropertyList.h"
#include "xcodeproject/XcodeFileError.h"

#include <map>
#include <set>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxGroupDepth = 256;

const std::string kEmpty;

class ProjectReader {
public:
    ProjectReader(const PlistDictionary& objects, const fs::path& projectFolder, const fs::path& file)
        : objects_(objects), folder_(projectFolder), file_(file)
    {
    }

    const PlistDictionary* object(const std::string& id) const
    {
        const auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : it->second.asDictionary();
    }

    const PlistDictionary* object(const std::string& id, std::string_view isa) const
    {
        const PlistDictionary* o = object(id);
        return o && string(*o, "isa") == isa ? o : nullptr;
    }

    static const std::string& string(const PlistDictionary& o, const std::string& key)
    {
        const auto it = o.find(key);
        if (it == o.end()) return kEmpty;
        const std::string* s = it->second.asString();
        return s ? *s : kEmpty;
    }

    static std::vector<std::string> ids(const PlistDictionary& o, const std::string& key)
    {
        std::vector<std::string> out;
        const auto it = o.find(key);
        if (it == o.end()) return out;
        if (const PlistArray* items = it->second.asArray()) {
            for (const PlistValue& item : *items) {
                if (const std::string* s = item.asString()) out.push_back(*s);
            }
        }
        return out;
    }

    // Records each group's parent, walking down from the main group. An
    // object reached twice keeps its first parent, so cycles end.
    void mapGroups(const std::string& mainGroup)
    {
        std::vector<std::pair<std::string, int>> pending{{mainGroup, 0}};
        std::set<std::string> seen{mainGroup};
        while (!pending.empty()) {
            const auto [id, depth] = pending.back();
            pending.pop_back();
            const PlistDictionary* group = object(id);
            if (!group || depth >= kMaxGroupDepth) continue;
            for (const std::string& child : ids(*group, "children")) {
                if (!seen.insert(child).second) continue;
                parent_[child] = id;
                pending.emplace_back(child, depth + 1);
            }
        }
    }

    // The file-system path of a file reference or group, when its source
    // tree is one that names a place in the project or on disk.
    std::optional<fs::path> pathOf(const std::string& id, int depth = 0) const
    {
        const PlistDictionary* o = object(id);
        if (!o || depth > kMaxGroupDepth) return std::nullopt;
        const std::string& tree = string(*o, "sourceTree");
        const fs::path path = string(*o, "path");
        if (tree == "<absolute>") return path;
        if (tree == "SOURCE_ROOT") return folder_ / path;
        if (tree == "<group>" || tree.empty()) {
            const auto up = parent_.find(id);
            if (up == parent_.end()) return folder_ / path;
            const auto base = pathOf(up->second, depth + 1);
            if (!base) return std::nullopt;
            return *base / path;
        }
        return std::nullopt;  // BUILT_PRODUCTS_DIR, SDKROOT, DEVELOPER_DIR: nothing on disk here
    }

    static std::string joinedValue(const PlistValue& value, bool& ok)
    {
        ok = true;
        if (const std::string* s = value.asString()) return *s;
        if (const PlistArray* items = value.asArray()) {
            std::string out;
            for (const PlistValue& item : *items) {
                const std::string* s = item.asString();
                if (!s) continue;
                if (!out.empty()) out += ' ';
                if (s->find_first_of(" \t") != std::string::npos && !(s->starts_with('"') && s->ends_with('"'))) {
                    out += '"' + *s + '"';
                } else {
                    out += *s;
                }
            }
            return out;
        }
        ok = false;
        return {};
    }

    ConfigurationList configurationList(const std::string& id) const
    {
        ConfigurationList list;
        const PlistDictionary* o = object(id, "XCConfigurationList");
        if (!o) return list;
        list.defaultName = string(*o, "defaultConfigurationName");
        std::set<std::string> names;
        for (const std::string& configId : ids(*o, "buildConfigurations")) {
            const PlistDictionary* c = object(configId, "XCBuildConfiguration");
            if (!c) continue;
            BuildConfiguration config;
            config.name = string(*c, "name");
            if (config.name.empty() || !names.insert(config.name).second) continue;
            if (const auto s = c->find("buildSettings"); s != c->end()) {
                if (const PlistDictionary* settings = s->second.asDictionary()) {
                    for (const auto& [key, value] : *settings) {
                        bool ok = false;
                        std::string text = joinedValue(value, ok);
                        if (ok) config.settings.emplace_back(key, std::move(text));
                    }
                }
            }
            if (const std::string& ref = string(*c, "baseConfigurationReference"); !ref.empty()) {
                config.baseConfigurationFile = pathOf(ref);
            } else if (const std::string& anchor = string(*c, "baseConfigurationReferenceAnchor"); !anchor.empty()) {
                if (const auto base = pathOf(anchor)) {
                    config.baseConfigurationFile = *base / string(*c, "baseConfigurationReferenceRelativePath");
                }
            }
            list.configurations.push_back(std::move(config));
        }
        return list;
    }

    static std::string localizedName(const fs::path& path)
    {
        const fs::path folder = path.parent_path().filename();
        if (folder.extension() == ".lproj") return (folder / path.filename()).string();
        return path.filename().string();
    }

    void addResource(std::vector<ResourceFile>& out, const std::string& refId) const
    {
        const PlistDictionary* ref = object(refId);
        if (!ref) return;
        const std::string& isa = string(*ref, "isa");
        if (isa == "PBXVariantGroup") {
            for (const std::string& child : ids(*ref, "children")) {
                if (const auto path = pathOf(child)) out.push_back({*path, localizedName(*path)});
            }
            return;
        }
        if (isa != "PBXFileReference" && isa != "XCVersionGroup") return;
        if (const auto path = pathOf(refId); path && !path->filename().empty()) {
            out.push_back({*path, path->filename().string()});
        }
    }

    Target target(const std::string& id) const
    {
        Target t;
        const PlistDictionary* o = object(id);
        if (!o) return t;
        const std::string& isa = string(*o, "isa");
        if (isa != "PBXNativeTarget" && isa != "PBXAggregateTarget" && isa != "PBXLegacyTarget") return t;
        t.id = id;
        t.name = string(*o, "name");
        t.productName = string(*o, "productName");
        t.isNative = isa == "PBXNativeTarget";
        if (t.isNative) t.productType = string(*o, "productType");
        t.configurations = configurationList(string(*o, "buildConfigurationList"));
        for (const std::string& phaseId : ids(*o, "buildPhases")) {
            const PlistDictionary* phase = object(phaseId, "PBXResourcesBuildPhase");
            if (!phase) continue;
            for (const std::string& buildFileId : ids(*phase, "files")) {
                if (const PlistDictionary* buildFile = object(buildFileId, "PBXBuildFile")) {
                    addResource(t.resources, string(*buildFile, "fileRef"));
                }
            }
        }
        for (const std::string& groupId : ids(*o, "fileSystemSynchronizedGroups")) {
            const PlistDictionary* group = object(groupId, "PBXFileSystemSynchronizedRootGroup");
            if (!group) continue;
            const auto path = pathOf(groupId);
            if (!path) continue;
            SynchronizedFolder folder{*path, {}};
            for (const std::string& exceptionId : ids(*group, "exceptions")) {
                const PlistDictionary* set = object(exceptionId, "PBXFileSystemSynchronizedBuildFileExceptionSet");
                if (!set || string(*set, "target") != id) continue;
                for (const std::string& excluded : ids(*set, "membershipExceptions")) {
                    folder.excludedPaths.push_back(excluded);
                }
            }
            t.synchronizedFolders.push_back(std::move(folder));
        }
        return t;
    }

private:
    const PlistDictionary& objects_;
    fs::path folder_;
    fs::path file_;
    std::map<std::string, std::string> parent_;
};

} // namespace

const BuildConfiguration* ConfigurationList::find(std::string_view name) const
{
    for (const BuildConfiguration& c : configurations) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

bool Target::isApplication() const
{
    return productType == "com.apple.product-type.application" ||
           productType == "com.apple.product-type.application.watchapp2-container" ||
           productType == "com.apple.product-type.application.messages";
}

bool Target::isTestBundle() const
{
    return productType.starts_with("com.apple.product-type.bundle.unit-test") ||
           productType.starts_with("com.apple.product-type.bundle.ui-testing");
}

const Target* Project::targetNamed(std::string_view targetName) const
{
    for (const Target& t : targets) {
        if (t.name == targetName) return &t;
    }
    return nullptr;
}

const Target* Project::targetWithId(std::string_view id) const
{
    for (const Target& t : targets) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

Project parseProject(std::string_view pbxproj, const fs::path& xcodeproj)
{
    const fs::path file = xcodeproj / "project.pbxproj";
    PlistValue root;
    try {
        root = detail::parseTextPlist(pbxproj);
    } catch (const PlistError& e) {
        throw XcodeFileError(file, std::string("not a valid project file: ") + e.what());
    }
    const PlistDictionary* top = root.asDictionary();
    if (!top) throw XcodeFileError(file, "not a valid project file: the top level is not a dictionary");
    const auto objectsEntry = top->find("objects");
    const PlistDictionary* objects = objectsEntry == top->end() ? nullptr : objectsEntry->second.asDictionary();
    if (!objects) throw XcodeFileError(file, "not a valid project file: it has no 'objects' dictionary");
    const std::string& rootId = ProjectReader::string(*top, "rootObject");
    if (rootId.empty()) throw XcodeFileError(file, "not a valid project file: it has no 'rootObject'");

    Project project;
    project.path = xcodeproj;
    project.name = xcodeproj.stem().string();
    project.folder = xcodeproj.parent_path();

    const auto objectIt = objects->find(rootId);
    const PlistDictionary* pbxProject = objectIt == objects->end() ? nullptr : objectIt->second.asDictionary();
    if (!pbxProject || ProjectReader::string(*pbxProject, "isa") != "PBXProject") {
        throw XcodeFileError(file, "not a valid project file: rootObject " + rootId + " is not a PBXProject object");
    }
    if (const std::string& dir = ProjectReader::string(*pbxProject, "projectDirPath"); !dir.empty()) {
        project.folder = fs::path(dir).is_absolute() ? fs::path(dir) : project.folder / dir;
    }
    const std::string& version = ProjectReader::string(*top, "objectVersion");
    if (!version.empty() && version.size() < 6 && version.find_first_not_of("0123456789") == std::string::npos) {
        project.objectVersion = std::stoi(version);
    }
    project.developmentRegion = ProjectReader::string(*pbxProject, "developmentRegion");

    ProjectReader reader(*objects, project.folder, file);
    reader.mapGroups(ProjectReader::string(*pbxProject, "mainGroup"));
    project.configurations = reader.configurationList(ProjectReader::string(*pbxProject, "buildConfigurationList"));
    std::set<std::string> seen;
    for (const std::string& targetId : ProjectReader::ids(*pbxProject, "targets")) {
        if (!seen.insert(targetId).second) continue;
        Target t = reader.target(targetId);
        if (!t.id.empty() && !t.name.empty()) project.targets.push_back(std::move(t));
    }
    return project;
}

Project readProject(const fs::path& xcodeproj)
{
    std::error_code ec;
    if (!fs::is_directory(xcodeproj, ec)) {
        throw XcodeFileError(xcodeproj, fs::exists(xcodeproj, ec) ? "is not a project folder" : "does not exist");
    }
    const fs::path file = xcodeproj / "project.pbxproj";
    if (!fs::exists(file, ec)) throw XcodeFileError(file, "does not exist: the project has no project.pbxproj");
    return parseProject(readWholeFile(file), xcodeproj);
}

} // namespace korvane::xcode
