#include "Loaded.h"

#include "xcodeproject/Workspace.h"
#include "xcodeproject/XcodeFileError.h"

#include <algorithm>
#include <set>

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
    if (input.isWorkspace) {
        const Workspace workspace = readWorkspace(path);
        input.addSchemes(path, nullptr);
        for (const fs::path& projectPath : workspace.projects) {
            try {
                input.projects.push_back(readProject(projectPath));
            } catch (const XcodeFileError& e) {
                // Callers find a JSON listing between the first '{' and the
                // last '}' of the whole output, warnings included: keep
                // braces out of the warning.
                std::string reason = e.what();
                std::replace(reason.begin(), reason.end(), '{', '(');
                std::replace(reason.begin(), reason.end(), '}', ')');
                warnings << "xcodebuild: warning: skipping a project of the workspace: " << reason << "\n";
            }
        }
        for (const Project& project : input.projects) input.addSchemes(project.path, &project);
    } else {
        input.projects.push_back(readProject(path));
        input.addSchemes(path, &input.projects.front());
    }
    std::stable_sort(input.schemes.begin(), input.schemes.end(), [](const SchemeEntry& a, const SchemeEntry& b) { return nameOrder(a.name, b.name); });
    return input;
}

void LoadedInput::addSchemes(const fs::path& container, const Project* project)
{
    std::set<std::string> known;
    for (const SchemeEntry& s : schemes) known.insert(s.name);
    const std::vector<SchemeFile> files = findSchemes(container);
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
    const Scheme read = readScheme(*scheme.file, scheme.containerFolder);
    plan.launchConfiguration = read.launchConfiguration;
    std::set<const Target*> planned;
    for (const SchemeBuildable& b : read.buildables) {
        const Project* project = nullptr;
        for (const Project& p : projects) {
            if (p.path.lexically_normal() == b.project) project = &p;
        }
        // A scheme moved between folders still names its project's file.
        if (!project) {
            for (const Project& p : projects) {
                if (p.path.filename() == b.project.filename()) project = &p;
            }
        }
        const Target* target = nullptr;
        if (project) {
            target = project->targetWithId(b.blueprintId);
            if (!target) target = project->targetNamed(b.blueprintName);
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
