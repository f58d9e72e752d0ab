#include "xcodeproject/Workspace.h"

#include "xcodeproject/XcodeFileError.h"
#include "xcodeproject/XmlScanner.h"

#include <algorithm>
#include <optional>
#include <set>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

struct Location {
    std::string kind;
    std::string path;
};

Location splitLocation(const std::string& location)
{
    const std::size_t colon = location.find(':');
    if (colon == std::string::npos) return {"", location};
    return {location.substr(0, colon), location.substr(colon + 1)};
}

// The folder or file a location names, or nothing for kinds that point
// outside the workspace (developer:) or that are unknown.
std::optional<fs::path> resolve(const Location& location, const fs::path& groupBase, const fs::path& container,
                                const fs::path& workspace)
{
    if (location.kind == "group") return groupBase / location.path;
    if (location.kind == "container") return container / location.path;
    if (location.kind == "absolute") return fs::path(location.path);
    if (location.kind == "self") return workspace.parent_path();
    return std::nullopt;
}

void collect(const XmlElement& element, const fs::path& groupBase, const fs::path& container, const fs::path& xcworkspace,
             Workspace& out, std::set<fs::path>& seen)
{
    for (const XmlElement& child : element.children) {
        if (child.name == "FileRef") {
            const auto path = resolve(splitLocation(child.attribute("location")), groupBase, container, xcworkspace);
            if (!path || path->extension() != ".xcodeproj") continue;
            const fs::path normal = path->lexically_normal();
            if (seen.insert(normal).second) out.projects.push_back(normal);
        } else if (child.name == "Group") {
            const Location location = splitLocation(child.attribute("location"));
            const auto base = location.path.empty() && location.kind == "container"
                                  ? std::optional<fs::path>(container)
                                  : resolve(location, groupBase, container, xcworkspace);
            collect(child, base.value_or(groupBase), container, xcworkspace, out, seen);
        }
    }
}

} // namespace

Workspace parseWorkspace(std::string_view contents, const fs::path& xcworkspace)
{
    const fs::path file = xcworkspace / "contents.xcworkspacedata";
    const XmlElement root = parseXml(contents, file);
    if (root.name != "Workspace") {
        throw XcodeFileError(file, "not a workspace: the root element is <" + root.name + ">, not <Workspace>");
    }
    Workspace workspace;
    workspace.path = xcworkspace;
    workspace.name = xcworkspace.stem().string();
    const fs::path container = xcworkspace.parent_path();
    std::set<fs::path> seen;
    collect(root, container, container, xcworkspace, workspace, seen);
    return workspace;
}

Workspace readWorkspace(const fs::path& xcworkspace, const SourceRoot& root)
{
    bool missing = false;
    if (const std::string problem = root.folderProblem(xcworkspace, &missing); !problem.empty()) {
        throw XcodeFileError(xcworkspace, problem == "is not a folder" ? "is not a workspace folder" : problem);
    }
    const fs::path file = xcworkspace / "contents.xcworkspacedata";
    if (root.fileProblem(file, &missing).empty() || !missing) {
        Workspace workspace = parseWorkspace(readSourceFile(root, file, kMaxWorkspaceFileBytes), xcworkspace);
        // One project reached by several spellings (links, /proc/self/cwd/...)
        // is listed once, at its first reference.
        std::set<fs::path> resolved;
        std::erase_if(workspace.projects, [&](const fs::path& project) {
            std::error_code ec;
            const fs::path real = fs::canonical(project, ec);
            return !ec && !resolved.insert(real).second;
        });
        return workspace;
    }
    throw XcodeFileError(file, "does not exist: the workspace has no contents.xcworkspacedata");
}

} // namespace korvane::xcode
