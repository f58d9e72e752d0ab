#include "xcodeproject/Schemes.h"

#include "xcodeproject/XcodeFileError.h"
#include "xcodeproject/XmlScanner.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

void schemesInFolder(const fs::path& folder, bool shared, const SourceRoot& root, std::vector<std::string>& warnings,
                     std::set<std::string>& names, std::vector<SchemeFile>& out)
{
    if (!root.folderProblem(folder).empty()) return;
    std::error_code ec;
    std::vector<SchemeFile> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".xcscheme" || p.stem().empty()) continue;
        if (const std::string problem = root.fileProblem(p); !problem.empty()) {
            warnings.push_back("skipping the scheme file " + p.string() + ": it " + problem);
            continue;
        }
        found.push_back({p.stem().string(), p, shared});
    }
    std::sort(found.begin(), found.end(), [](const SchemeFile& a, const SchemeFile& b) { return a.file < b.file; });
    for (SchemeFile& s : found) {
        if (names.insert(s.name).second) out.push_back(std::move(s));
    }
}

} // namespace

std::vector<SchemeFile> findSchemes(const fs::path& container, const SourceRoot& root, std::vector<std::string>& warnings)
{
    std::vector<SchemeFile> out;
    std::set<std::string> names;
    schemesInFolder(container / "xcshareddata" / "xcschemes", true, root, warnings, names, out);
    std::error_code ec;
    std::vector<fs::path> users;
    for (fs::directory_iterator it(container / "xcuserdata", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".xcuserdatad") users.push_back(it->path());
    }
    std::sort(users.begin(), users.end());
    for (const fs::path& user : users) schemesInFolder(user / "xcschemes", false, root, warnings, names, out);
    return out;
}

Scheme parseScheme(std::string_view xml, const std::string& name, const fs::path& file, const fs::path& containerFolder)
{
    const XmlElement root = parseXml(xml, file);
    if (root.name != "Scheme") {
        throw XcodeFileError(file, "not a scheme: the root element is <" + root.name + ">, not <Scheme>");
    }
    Scheme scheme;
    scheme.name = name;
    if (const XmlElement* build = root.firstChild("BuildAction")) {
        if (const XmlElement* entries = build->firstChild("BuildActionEntries")) {
            for (const XmlElement* entry : entries->childrenNamed("BuildActionEntry")) {
                if (entry->attribute("buildForRunning") == "NO") continue;
                const XmlElement* ref = entry->firstChild("BuildableReference");
                if (!ref) continue;
                SchemeBuildable b;
                b.blueprintId = ref->attribute("BlueprintIdentifier");
                b.blueprintName = ref->attribute("BlueprintName");
                std::string container = ref->attribute("ReferencedContainer");
                if (container.starts_with("container:")) container.erase(0, 10);
                else if (container.starts_with("absolute:")) container.erase(0, 9);
                if (container.empty()) continue;
                const fs::path path(container);
                b.project = (path.is_absolute() ? path : containerFolder / path).lexically_normal();
                scheme.buildables.push_back(std::move(b));
            }
        }
    }
    if (const XmlElement* launch = root.firstChild("LaunchAction")) {
        scheme.launchConfiguration = launch->attribute("buildConfiguration");
    }
    if (const XmlElement* archive = root.firstChild("ArchiveAction")) {
        scheme.archiveConfiguration = archive->attribute("buildConfiguration");
    }
    return scheme;
}

Scheme readScheme(const SchemeFile& scheme, const fs::path& containerFolder, const SourceRoot& root)
{
    return parseScheme(readSourceFile(root, scheme.file, kMaxSchemeFileBytes), scheme.name, scheme.file, containerFolder);
}

bool nameOrder(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

void sortNames(std::vector<std::string>& names) { std::stable_sort(names.begin(), names.end(), nameOrder); }

} // namespace korvane::xcode
