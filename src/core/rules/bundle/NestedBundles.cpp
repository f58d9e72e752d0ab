#include "core/rules/bundle/NestedBundles.h"

#include "core/bundle/ContainedFiles.h"

#include <algorithm>
#include <system_error>

namespace korvane {
namespace fs = std::filesystem;

namespace {

std::optional<NestedBundle::Kind> bundleKind(const fs::path& folder)
{
    const std::string ext = folder.extension().string();
    if (ext == ".app") return NestedBundle::Kind::otherApp;
    if (ext == ".framework") return NestedBundle::Kind::framework;
    if (ext == ".appex") return NestedBundle::Kind::extension;
    if (ext == ".bundle") return NestedBundle::Kind::resource;
    if (ext == ".xpc" || ext == ".plugin") return NestedBundle::Kind::other;
    return std::nullopt;
}

std::optional<PlistDictionary> readInfo(const fs::path& app, const fs::path& file)
{
    if (!ContainedFiles::regularFile(app, file)) return std::nullopt;
    try {
        const PlistValue value = PropertyList::readFile(file, "Info.plist");
        if (const PlistDictionary* top = value.asDictionary()) return *top;
    } catch (const std::exception&) {
        // An unreadable Info.plist counts as none here; the scan's own
        // reading reports the app's, and a nested one shows as missing values.
    }
    return std::nullopt;
}

class Walker {
public:
    Walker(BundleTree& tree, const ScanContext& context) : tree_(tree), context_(context) {}

    void walk(const fs::path& folder, const std::string& relative, std::size_t bundle, int depth)
    {
        if (depth > BundleTree::maxDepth) return;
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        std::vector<fs::directory_entry> entries;
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        // The same order on every machine.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        for (const fs::directory_entry& entry : entries) {
            const fs::path& path = entry.path();
            const std::string name = path.filename().string();
            if (name.empty() || name.front() == '.') continue;
            const std::string childRelative = relative + "/" + name;
            const fs::file_status status = entry.symlink_status(ec);
            if (ec) {
                ec.clear();
                continue;
            }
            if (fs::is_directory(status)) {
                std::size_t inner = bundle;
                if (const auto kind = bundleKind(path)) inner = addBundle(path, childRelative, *kind, bundle);
                walk(path, childRelative, inner, depth + 1);
            } else if (fs::is_regular_file(status)) {
                tree_.files.push_back({path, childRelative, bundle});
                if (name == "Info.plist" && path.parent_path() != tree_.bundles[bundle].url) {
                    tree_.looseInfoPlists.push_back({path, childRelative, bundle});
                }
            }
        }
    }

    std::size_t addBundle(const fs::path& path, const std::string& relative, NestedBundle::Kind kind,
                          std::size_t parent)
    {
        NestedBundle bundle;
        bundle.url = path;
        bundle.relativePath = relative;
        bundle.parent = parent;
        bundle.topLevel = tree_.bundles[parent].topLevel;
        const std::string container = path.parent_path().filename().string();
        if (kind == NestedBundle::Kind::otherApp && path.parent_path().parent_path() == tree_.bundles[parent].url &&
            tree_.bundles[parent].isTopLevel()) {
            if (container == "Watch") kind = NestedBundle::Kind::watchApp;
            if (container == "AppClips") kind = NestedBundle::Kind::appClip;
        }
        bundle.kind = kind;
        bundle.info = readInfo(context_.appURL, path / "Info.plist");
        tree_.bundles.push_back(std::move(bundle));
        const std::size_t index = tree_.bundles.size() - 1;
        if (tree_.bundles[index].isTopLevel()) tree_.bundles[index].topLevel = index;
        return index;
    }

private:
    BundleTree& tree_;
    const ScanContext& context_;
};

} // namespace


std::optional<std::string> NestedBundle::string(const std::string& key) const
{
    if (!info) return std::nullopt;
    const auto it = info->find(key);
    if (it == info->end() || !it->second.asString() || it->second.asString()->empty()) return std::nullopt;
    return *it->second.asString();
}

BundleTree BundleTree::read(const ScanContext& context)
{
    BundleTree tree;
    tree.appURL = context.appURL;
    NestedBundle app;
    app.kind = NestedBundle::Kind::app;
    app.url = context.appURL;
    app.relativePath = context.appURL.filename().string();
    app.info = context.infoPlist;
    tree.bundles.push_back(std::move(app));
    // A copy: the vector grows during the walk.
    const std::string appName = tree.bundles.front().relativePath;
    Walker(tree, context).walk(context.appURL, appName, 0, 0);
    return tree;
}

std::optional<fs::path> BundleTree::executable(const NestedBundle& bundle) const
{
    const auto name = bundle.string("CFBundleExecutable");
    if (!name || name->find('/') != std::string::npos || *name == "." || *name == "..") return std::nullopt;
    const fs::path candidate = bundle.kind == NestedBundle::Kind::app && fs::is_directory(bundle.url / "Contents")
                                   ? bundle.url / "Contents" / "MacOS" / *name
                                   : bundle.url / *name;
    return ContainedFiles::regularFile(appURL, candidate) ? std::optional<fs::path>(candidate) : std::nullopt;
}

bool BundleTree::isCodeBundle(const NestedBundle& bundle) const
{
    return bundle.kind != NestedBundle::Kind::resource || executable(bundle).has_value();
}

bool isIosFamilyApp(const ScanContext& context)
{
    const auto it = context.infoPlist.find("DTPlatformName");
    if (it != context.infoPlist.end() && it->second.asString() && !it->second.asString()->empty()) {
        const std::string& name = *it->second.asString();
        for (const char* platform : {"iphoneos", "appletvos", "watchos", "xros", "iphonesimulator",
                                     "appletvsimulator", "watchsimulator", "xrsimulator"}) {
            if (name == platform) return true;
        }
        return false;
    }
    std::error_code ec;
    return !fs::is_directory(context.appURL / "Contents", ec);
}

} // namespace korvane
