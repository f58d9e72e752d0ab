#include "Loaded.h"

#include "xcodeproject/Workspace.h"
#include "xcodeproject/XcodeFileError.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

fs::path absoluteFrom(const fs::path& workingFolder, const fs::path& p)
{
    fs::path out = p.is_absolute() ? p : workingFolder / p;
    out = out.lexically_normal();
    if (out.has_filename() == false && out.has_parent_path()) out = out.parent_path();  // trailing slash
    return out;
}

// The one .xcodeproj (or, failing that, .xcworkspace) in the folder.
fs::path findInput(const fs::path& folder, bool& isWorkspace)
{
    std::vector<fs::path> projects, workspaces;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".xcodeproj") projects.push_back(it->path());
        else if (it->path().extension() == ".xcworkspace") workspaces.push_back(it->path());
    }
    if (projects.size() == 1) {
        isWorkspace = false;
        return projects.front();
    }
    if (projects.size() > 1) {
        throw InputMissing("The directory " + folder.string() +
                           " contains " + std::to_string(projects.size()) +
                           " projects, including multiple projects with the current extension (.xcodeproj). "
                           "Specify the project to use with -project.");
    }
    if (workspaces.size() == 1) {
        isWorkspace = true;
        return workspaces.front();
    }
    throw InputMissing("The directory " + folder.string() + " does not contain an Xcode project, workspace or package.");
}

// Callers find a JSON listing between the first '{' and the last '}' of the
// whole output, warnings included: keep braces out of a warning.
void warn(std::ostream& warnings, std::string text)
{
    std::replace(text.begin(), text.end(), '{', '(');
    std::replace(text.begin(), text.end(), '}', ')');
    std::replace(text.begin(), text.end(), '\n', ' ');
    warnings << "xcodebuild: warning: " << text << "\n";
}

} // namespace

LoadedInput LoadedInput::load(const Options& options, const fs::path& workingFolder, std::ostream& warnings)
{
    LoadedInput input;
    fs::path path;
    if (options.workspace) {
        input.isWorkspace = true;
        path = absoluteFrom(workingFolder, *options.workspace);
    } else if (options.project) {
        path = absoluteFrom(workingFolder, *options.project);
    } else {
        path = findInput(workingFolder, input.isWorkspace);
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        throw InputMissing(std::string("'") + path.string() + "' does not exist.");
    }
    input.path = path;
    input.name = path.stem().string();
    input.sourceRoot = SourceRoot::forInput(path);
    if (input.isWorkspace) {
        const Workspace workspace = readWorkspace(path, input.sourceRoot);
        input.addSchemes(path, nullptr, warnings);
        for (const fs::path& projectPath : workspace.projects) {
            try {
                input.projects.push_back(readProject(projectPath, input.sourceRoot));
            } catch (const XcodeFileError& e) {
                warn(warnings, std::string("skipping a project of the workspace: ") + e.what());
            }
        }
        for (const Project& project : input.projects) input.addSchemes(project.path, &project, warnings);
    } else {
        input.projects.push_back(readProject(path, input.sourceRoot));
        input.addSchemes(path, &input.projects.front(), warnings);
    }
    std::stable_sort(input.schemes.begin(), input.schemes.end(), [](const SchemeEntry& a, const SchemeEntry& b) { return nameOrder(a.name, b.name); });
    return input;
}

void LoadedInput::addSchemes(const fs::path& container, const Project* project, std::ostream& warnings)
{
    std::set<std::string>& known = schemeNames_;
    std::vector<std::string> refused;
    const std::vector<SchemeFile> files = findSchemes(container, sourceRoot, refused);
    for (const std::string& line : refused) warn(warnings, line);
    for (const SchemeFile& file : files) {
        if (known.insert(file.name).second) schemes.push_back({file.name, file, container.parent_path(), nullptr, nullptr});
    }
    if (!files.empty() || !project) return;
    // No scheme files: one scheme per native target, as the real tool makes
    // them; test bundles are built through their application's scheme.
    for (const Target& target : project->targets) {
        if (!target.isNative || target.isTestBundle() || !known.insert(target.name).second) continue;
        schemes.push_back({target.name, std::nullopt, container.parent_path(), project, &target});
    }
}

const SchemeEntry* LoadedInput::scheme(const std::string& schemeName) const
{
    for (const SchemeEntry& s : schemes) {
        if (s.name == schemeName) return &s;
    }
    return nullptr;
}

SchemePlan LoadedInput::plan(const SchemeEntry& scheme, std::ostream& warnings) const
{
    SchemePlan plan;
    if (!scheme.file) {
        plan.units.push_back({scheme.project, scheme.target});
        return plan;
    }
    const Scheme read = readScheme(*scheme.file, scheme.containerFolder, sourceRoot);
    plan.launchConfiguration = read.launchConfiguration;
    // Indexes, so that a scheme naming many targets of many projects costs
    // what it names. The last project of a path or file name wins, the first
    // target of an id or name, as a search would find them.
    std::map<fs::path, const Project*> byPath, byFileName;
    for (const Project& p : projects) {
        byPath[p.path.lexically_normal()] = &p;
        byFileName[p.path.filename()] = &p;
    }
    struct Targets {
        std::unordered_map<std::string, const Target*> byId, byName;
    };
    std::map<const Project*, Targets> targets;
    auto targetsOf = [&](const Project* p) -> const Targets& {
        auto [it, added] = targets.try_emplace(p);
        if (added) {
            for (const Target& t : p->targets) {
                it->second.byId.emplace(t.id, &t);
                it->second.byName.emplace(t.name, &t);
            }
        }
        return it->second;
    };
    std::set<const Target*> planned;
    for (const SchemeBuildable& b : read.buildables) {
        const Project* project = nullptr;
        if (const auto it = byPath.find(b.project); it != byPath.end()) project = it->second;
        // A scheme moved between folders still names its project's file.
        if (!project) {
            if (const auto it = byFileName.find(b.project.filename()); it != byFileName.end()) project = it->second;
        }
        const Target* target = nullptr;
        if (project) {
            const Targets& known = targetsOf(project);
            if (const auto it = known.byId.find(b.blueprintId); it != known.byId.end()) target = it->second;
            else if (const auto byName = known.byName.find(b.blueprintName); byName != known.byName.end()) target = byName->second;
        }
        if (!target) {
            warnings << "xcodebuild: warning: scheme '" << scheme.name << "' names target '" << b.blueprintName
                     << "' in " << b.project.string() << ", which was not found; it is skipped\n";
            continue;
        }
        if (planned.insert(target).second) plan.units.push_back({project, target});
    }
    return plan;
}

} // namespace korvane::xcode
