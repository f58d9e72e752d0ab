#include "xcodeproject/PbxProject.h"

#include "core/plist/PlistTextParser.h"
#include "core/plist/PropertyList.h"
#include "xcodeproject/XcodeFileError.h"

#include <map>
#include <set>
#include <unordered_map>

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

    // The ids a list names, each once: a list that names one object many
    // times must not expand it many times.
    static std::vector<std::string> ids(const PlistDictionary& o, const std::string& key)
    {
        std::vector<std::string> out;
        const auto it = o.find(key);
        if (it == o.end()) return out;
        if (const PlistArray* items = it->second.asArray()) {
            std::set<std::string_view> seen;
            for (const PlistValue& item : *items) {
                const std::string* s = item.asString();
                if (s && seen.insert(*s).second) out.push_back(*s);
            }
        }
        return out;
    }

    // Counts entries the project expands to; throws past the limit.
    void count(std::size_t& counter, std::size_t limit, const char* what) const
    {
        if (++counter > limit) {
            throw XcodeFileError(file_, "the project expands to more than " + std::to_string(limit) + " " + what +
                                            " over its targets (shared phases or lists?); it is refused");
        }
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
    // tree is one that names a place in the project or on disk. Each
    // object's path is worked out once: files deep below a chain of groups
    // cost the chain once, not once each.
    std::optional<fs::path> pathOf(const std::string& id) const
    {
        const std::optional<std::string>& path = resolvedPath(id);
        if (!path) return std::nullopt;
        return fs::path(*path);
    }

    const std::optional<std::string>& resolvedPath(const std::string& id) const
    {
        if (const auto known = paths_.find(id); known != paths_.end()) return known->second;
        // Up to the first object whose path is known or does not hang from
        // its group; then down again, filling in each.
        std::vector<std::string> chain;
        for (std::string at = id;;) {
            chain.push_back(at);
            const PlistDictionary* o = object(at);
            if (!o || chain.size() > static_cast<std::size_t>(kMaxGroupDepth) + 1) break;
            const std::string& tree = string(*o, "sourceTree");
            if (tree != "<group>" && !tree.empty()) break;
            const auto up = parent_.find(at);
            if (up == parent_.end() || paths_.contains(up->second)) break;
            at = up->second;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            paths_[*it] = ownPath(*it);
        }
        return paths_.at(id);
    }

    // One object's path, its group's path being known already.
    std::optional<std::string> ownPath(const std::string& id) const
    {
        const PlistDictionary* o = object(id);
        if (!o) return std::nullopt;
        const std::string& tree = string(*o, "sourceTree");
        const fs::path path = string(*o, "path");
        std::optional<fs::path> out;
        if (tree == "<absolute>") {
            out = path;
        } else if (tree == "SOURCE_ROOT") {
            out = folder_ / path;
        } else if (tree == "<group>" || tree.empty()) {
            const auto up = parent_.find(id);
            if (up == parent_.end()) {
                out = folder_ / path;
            } else {
                const auto base = paths_.find(up->second);
                if (base != paths_.end() && base->second) out = fs::path(*base->second) / path;
            }
        }
        // BUILT_PRODUCTS_DIR, SDKROOT, DEVELOPER_DIR: nothing on disk here.
        if (!out || out->native().size() > kMaxReferencePathLength) return std::nullopt;
        return out->string();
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

    ConfigurationList configurationList(const std::string& id)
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
                        count(settingsCount_, kMaxProjectSettings, "build settings");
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

    void addResource(std::vector<ResourceFile>& out, const std::string& refId)
    {
        const PlistDictionary* ref = object(refId);
        if (!ref) return;
        const std::string& isa = string(*ref, "isa");
        if (isa == "PBXVariantGroup") {
            for (const std::string& child : ids(*ref, "children")) {
                if (const auto path = pathOf(child)) {
                    count(resourcesCount_, kMaxProjectResources, "resource files");
                    out.push_back({*path, localizedName(*path)});
                }
            }
            return;
        }
        if (isa != "PBXFileReference" && isa != "XCVersionGroup") return;
        if (const auto path = pathOf(refId); path && !path->filename().empty()) {
            count(resourcesCount_, kMaxProjectResources, "resource files");
            out.push_back({*path, path->filename().string()});
        }
    }

    Target target(const std::string& id)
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
                    count(exceptionsCount_, kMaxProjectExceptions, "synchronized-folder exceptions");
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
    mutable std::unordered_map<std::string, std::optional<std::string>> paths_;
    std::size_t resourcesCount_ = 0;
    std::size_t settingsCount_ = 0;
    std::size_t exceptionsCount_ = 0;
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

Project parseProject(std::string_view pbxproj, const fs::path& xcodeproj, const SourceRoot& sourceRoot)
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
    project.sourceRoot = sourceRoot;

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

Project readProject(const fs::path& xcodeproj, const SourceRoot& root)
{
    bool missing = false;
    if (const std::string problem = root.folderProblem(xcodeproj, &missing); !problem.empty()) {
        throw XcodeFileError(xcodeproj, problem == "is not a folder" ? "is not a project folder" : problem);
    }
    const fs::path file = xcodeproj / "project.pbxproj";
    if (root.fileProblem(file, &missing).empty() || !missing) {
        return parseProject(readSourceFile(root, file, kMaxProjectFileBytes), xcodeproj, root);
    }
    throw XcodeFileError(file, "does not exist: the project has no project.pbxproj");
}

} // namespace korvane::xcode
