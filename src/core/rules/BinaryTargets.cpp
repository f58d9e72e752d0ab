#include "core/rules/BinaryTargets.h"

#include "core/bundle/ContainedFiles.h"
#include "core/bundle/DirectoryWalk.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/bundle/PathNames.h"
#include "core/plist/PropertyList.h"
#include "core/evidence/SourceEvidenceResolver.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view frameworkSuffix = ".framework";

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The extension without its dot ("" when there is none), as written.
std::string pathExtension(const fs::path& url)
{
    std::string ext = url.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// The entry's path below the search root it was found under, so that the
// folders holding the bundle or the derived data (one may be named
// "Tools.framework" or "artifacts") never name a dependency. An entry that is
// not below the root is taken as it is.
fs::path belowRoot(const fs::path& url, const fs::path& searchRoot)
{
    const fs::path relative = url.lexically_relative(searchRoot);
    if (relative.empty() || *relative.begin() == "..") return url;
    return relative;
}

} // namespace

std::string BinaryTarget::sourceLabel() const
{
    if (!dependencyName) {
        return EvidenceCodec::makeSource(fileName, std::nullopt,
                                         std::string(BinaryTargets::mainExecutableNote));
    }
    return EvidenceCodec::makeSource(fileName, dependencyName, url.string());
}

namespace BinaryTargets {

std::vector<BinaryTarget> discoverTargets(const fs::path& appURL, const fs::path& mainExecutableURL,
                                          const std::optional<fs::path>& derivedDataURL)
{
    std::vector<BinaryTarget> targets;
    targets.push_back({mainExecutableURL, mainExecutableURL.filename().string(), std::nullopt});

    // Only folders and files inside the bundle: a Frameworks link to "/" or a
    // framework binary linked to a file of this machine is not inspected.
    for (const fs::path& root : {appURL / "Contents" / "Frameworks", appURL / "Frameworks"}) {
        if (!ContainedFiles::isFolderInside(appURL, root)) continue;
        walkVisibleEntries(root, [&](const fs::path& entry) {
            if (!isLikelyBinary(entry, root)) return WalkStep::goOn;
            if (!ContainedFiles::regularFile(appURL, entry)) return WalkStep::goOn;
            if (auto name = dependencyName(entry, root)) {
                targets.push_back({entry, entry.filename().string(), std::move(name)});
            }
            return WalkStep::goOn;
        });
    }

    if (derivedDataURL) {
        auto artifacts = discoverSourcePackageArtifacts(*derivedDataURL);
        targets.insert(targets.end(), std::make_move_iterator(artifacts.begin()),
                       std::make_move_iterator(artifacts.end()));
    }
    return targets;
}

std::vector<AppExtension> discoverAppExtensions(const fs::path& appURL)
{
    std::vector<AppExtension> found;
    const std::pair<const char*, const char*> places[] = {
        {"PlugIns", ".appex"}, {"Extensions", ".appex"}, {"Watch", ".app"}};
    for (const fs::path& base : {appURL, appURL / "Contents"}) {
        for (const auto& [folder, suffix] : places) {
            const fs::path root = base / folder;
            if (!ContainedFiles::isFolderInside(appURL, root)) continue;
            std::vector<fs::path> bundles;
            std::error_code ec;
            for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (name.starts_with('.') || !endsWith(name, suffix)) continue;
                if (ContainedFiles::isFolderInside(appURL, it->path())) bundles.push_back(it->path());
            }
            std::sort(bundles.begin(), bundles.end());
            for (const fs::path& bundle : bundles) {
                std::string executable = bundle.stem().string();
                for (const fs::path& plist : {bundle / "Info.plist", bundle / "Contents" / "Info.plist"}) {
                    if (!ContainedFiles::regularFile(appURL, plist)) continue;
                    try {
                        const PlistValue info = PropertyList::readFile(plist, "app extension Info.plist");
                        if (const PlistDictionary* top = info.asDictionary()) {
                            const auto it = top->find("CFBundleExecutable");
                            if (it != top->end() && it->second.asString() && !it->second.asString()->empty() &&
                                it->second.asString()->find('/') == std::string::npos) {
                                executable = *it->second.asString();
                            }
                        }
                    } catch (const std::exception&) {
                        // An unreadable Info.plist leaves the default executable name.
                    }
                    break;
                }
                for (const fs::path& binary : {bundle / executable, bundle / "Contents" / "MacOS" / executable}) {
                    if (!ContainedFiles::regularFile(appURL, binary)) continue;
                    found.push_back({bundle, {binary, binary.filename().string(), bundle.filename().string()}});
                    break;
                }
            }
        }
    }
    return found;
}

std::vector<BinaryTarget> discoverTargets(const fs::path& appURL, const fs::path& mainExecutableURL,
                                          const std::optional<fs::path>& derivedDataURL, bool includeAppExtensions)
{
    auto targets = discoverTargets(appURL, mainExecutableURL, derivedDataURL);
    if (includeAppExtensions) {
        for (AppExtension& extension : discoverAppExtensions(appURL)) targets.push_back(std::move(extension.target));
    }
    return targets;
}

bool isLikelyBinary(const fs::path& url)
{
    if (pathExtension(url) == "dylib") return true;
    if (url.string().find(".framework/") == std::string::npos) return false;
    const auto name = dependencyName(url);
    if (!name) return false;
    std::string base = *name;
    for (auto pos = base.find(frameworkSuffix); pos != std::string::npos;
         pos = base.find(frameworkSuffix, pos)) {
        base.erase(pos, frameworkSuffix.size());
    }
    return url.filename().string() == base;
}

bool isLikelyBinary(const fs::path& url, const fs::path& searchRoot)
{
    return isLikelyBinary(belowRoot(url, searchRoot));
}

std::optional<std::string> dependencyName(const fs::path& url, const fs::path& searchRoot)
{
    return dependencyName(belowRoot(url, searchRoot));
}

std::optional<std::string> dependencyName(const fs::path& url)
{
    for (const fs::path& component : url) {
        const std::string text = component.string();
        if (endsWith(text, frameworkSuffix)) return text;
    }
    if (pathExtension(url) == "dylib") return url.filename().string();
    return std::nullopt;
}

std::optional<std::string> packageArtifactName(const fs::path& url)
{
    for (auto it = url.begin(); it != url.end(); ++it) {
        if (it->string() != "artifacts") continue;
        auto next = std::next(it);
        if (next == url.end() || next->empty()) return std::nullopt;
        return next->string();
    }
    return std::nullopt;
}

std::optional<std::string> packageArtifactName(const fs::path& url, const fs::path& sourcePackagesURL)
{
    return packageArtifactName(belowRoot(url, sourcePackagesURL));
}

std::vector<BinaryTarget> discoverSourcePackageArtifacts(const fs::path& derivedDataURL)
{
    std::vector<BinaryTarget> targets;
    const fs::path sourcePackages = derivedDataURL / "SourcePackages";
    const fs::path root = sourcePackages / "artifacts";
    if (!ContainedFiles::isFolderInside(derivedDataURL, root)) return targets;
    walkVisibleEntries(root, [&](const fs::path& entry) {
        const std::string ext = PathNames::asciiLowercased(pathExtension(entry));
        if ((ext == "a" || ext == "dylib") && ContainedFiles::regularFile(derivedDataURL, entry)) {
            targets.push_back({entry, entry.filename().string(), packageArtifactName(entry, sourcePackages)});
        }
        return WalkStep::goOn;
    });
    return targets;
}

std::string preferredSourceLabel(std::string_view needle, const std::string& fallback,
                                 const fs::path& inputURL)
{
    const auto match = SourceEvidenceResolver::findFirstMatch(needle, inputURL);
    if (!match) return fallback;
    return EvidenceCodec::makeSource(match->fileName, std::nullopt,
                                     match->relativePath + ":" + std::to_string(match->line.value_or(1)));
}

bool isMainExecutableFallback(const std::optional<std::string>& note)
{
    return note && *note == mainExecutableNote;
}

std::vector<std::string> suppressMainExecutableFallbacks(const std::vector<std::string>& entries)
{
    struct Entry {
        const std::string* text;
        bool fallback;
    };
    std::map<std::string, std::vector<Entry>> groups;
    for (const std::string& entry : entries) {
        DecodedEvidence decoded = EvidenceCodec::decode(entry);
        const bool fallback = isMainExecutableFallback(EvidenceCodec::parseSource(decoded.source).note);
        groups[std::move(decoded.value)].push_back({&entry, fallback});
    }

    std::vector<std::string> kept;
    kept.reserve(entries.size());
    for (const auto& [value, group] : groups) {
        const bool onlyFallbacks =
            std::all_of(group.begin(), group.end(), [](const Entry& e) { return e.fallback; });
        for (const Entry& e : group) {
            if (onlyFallbacks || !e.fallback) kept.push_back(*e.text);
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace BinaryTargets

} // namespace korvane
