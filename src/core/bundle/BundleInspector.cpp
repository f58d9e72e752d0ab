#include "core/bundle/BundleInspector.h"

#include "core/models/KorvaneError.h"
#include "core/bundle/ContainedFiles.h"
#include "core/bundle/DirectoryWalk.h"
#include "core/bundle/PathNames.h"

#include <algorithm>
#include <system_error>

namespace korvane::BundleInspector {
namespace fs = std::filesystem;

namespace {

// Follows symbolic links; a dangling link or a loop counts as missing.
bool itemExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

std::size_t componentCount(const std::string& path)
{
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) ++count;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return count;
}

bool isPreferred(const std::string& path)
{
    return path.find(".app/Info.plist") != std::string::npos
        || path.find(".app/Contents/Info.plist") != std::string::npos;
}

// The first candidate that is a regular file inside the bundle; anything
// else (a link leading out, a device, a FIFO) counts as absent.
std::optional<fs::path> firstContainedFile(const fs::path& appURL, const std::vector<fs::path>& candidates)
{
    for (const auto& candidate : candidates) {
        if (auto file = ContainedFiles::regularFile(appURL, candidate)) return file;
    }
    return std::nullopt;
}

// Every regular file named Info.plist inside the bundle, in walk order, up to
// the limit.
std::vector<fs::path> collectInfoPlists(const fs::path& appURL)
{
    std::vector<fs::path> found;
    if (!ContainedFiles::isFolderInside(appURL, appURL)) return found;
    walkVisibleEntries(appURL, [&](const fs::path& path) {
        if (path.filename().string() != "Info.plist") return WalkStep::goOn;
        if (!ContainedFiles::regularFile(appURL, path)) return WalkStep::goOn;
        found.push_back(path);
        return found.size() >= maximumInfoPlistCandidates ? WalkStep::stop : WalkStep::goOn;
    });
    return found;
}

} // namespace

std::optional<fs::path> firstExistingURL(const std::vector<fs::path>& candidates)
{
    for (const auto& candidate : candidates) {
        if (itemExists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool infoPlistPriority(const fs::path& lhs, const fs::path& rhs)
{
    const std::string left = lhs.string();
    const std::string right = rhs.string();
    const bool leftPreferred = isPreferred(left);
    const bool rightPreferred = isPreferred(right);
    if (leftPreferred != rightPreferred) return leftPreferred;
    return componentCount(left) < componentCount(right);
}

std::optional<fs::path> resolvedInfoPlistURL(const fs::path& appURL)
{
    if (auto standard = firstContainedFile(appURL, {appURL / "Contents/Info.plist", appURL / "Info.plist"})) {
        return standard;
    }
    std::vector<fs::path> found = collectInfoPlists(appURL);
    if (found.empty()) return std::nullopt;
    std::stable_sort(found.begin(), found.end(), infoPlistPriority);
    return found.front();
}

fs::path resolvedBundleRoot(const fs::path& appURL)
{
    const auto infoPlist = resolvedInfoPlistURL(appURL);
    if (!infoPlist) return appURL;
    const fs::path folder = infoPlist->parent_path();
    if (folder.filename() == "Contents") return folder.parent_path();
    return folder;
}

PlistDictionary loadInfoPlist(const fs::path& appURL)
{
    const fs::path chosen = resolvedInfoPlistURL(appURL).value_or(appURL / "Contents/Info.plist");
    if (!ContainedFiles::regularFile(appURL, chosen)) throw KorvaneError::missingInfoPlist(chosen);
    const PlistValue top = PropertyList::readFile(chosen, "Info.plist");
    if (const PlistDictionary* dictionary = top.asDictionary()) return *dictionary;
    throw KorvaneError::invalidInfoPlist(chosen);
}

std::optional<fs::path> executableURL(const fs::path& appURL, const PlistDictionary& infoPlist)
{
    const auto entry = infoPlist.find("CFBundleExecutable");
    if (entry == infoPlist.end()) return std::nullopt;
    const std::string* name = entry->second.asString();
    if (!name) return std::nullopt;
    const fs::path root = resolvedBundleRoot(appURL);
    return firstContainedFile(appURL, {PathNames::appendingComponent(root / "Contents/MacOS", *name),
                                       PathNames::appendingComponent(root, *name)});
}

std::optional<fs::path> privacyManifestURL(const fs::path& appURL)
{
    const fs::path root = resolvedBundleRoot(appURL);
    return firstContainedFile(
        appURL, {root / "Contents/Resources/PrivacyInfo.xcprivacy", root / "PrivacyInfo.xcprivacy"});
}

} // namespace korvane::BundleInspector
