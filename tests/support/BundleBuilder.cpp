#include "support/BundleBuilder.h"

#include "support/TestPaths.h"

#include <set>
#include <stdexcept>

namespace korvane::test {

namespace fs = std::filesystem;

namespace {

std::string serialized(const PlistValue& value, PlistFormat format)
{
    return format == PlistFormat::binary ? PropertyList::toBinary(value) : PropertyList::toXml(value);
}

// A single path component: the name of a bundle, an executable, a framework.
void checkComponent(const std::string& name, const char* what)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw std::invalid_argument(std::string(what) + " must be a single path component: \"" + name + "\"");
    }
}

// A relative path that stays inside the bundle.
void checkRelative(const std::string& path)
{
    const fs::path p(path);
    if (path.empty() || p.is_absolute() || path.find('\0') != std::string::npos) {
        throw std::invalid_argument("bundle path must be relative: \"" + path + "\"");
    }
    for (const fs::path& part : p) {
        if (part == "..") throw std::invalid_argument("bundle path must stay inside the bundle: \"" + path + "\"");
    }
}

} // namespace

BundleBuilder::BundleBuilder(std::string name) : name_(std::move(name))
{
    checkComponent(name_, "bundle name");
}

BundleBuilder& BundleBuilder::ios()
{
    macos_ = false;
    return *this;
}

BundleBuilder& BundleBuilder::macos()
{
    macos_ = true;
    return *this;
}

BundleBuilder& BundleBuilder::infoPlist(const PlistDictionary& values, PlistFormat format)
{
    infoPlist_ = serialized(values, format);
    return *this;
}

BundleBuilder& BundleBuilder::infoPlistBytes(std::string bytes)
{
    infoPlist_ = std::move(bytes);
    return *this;
}

BundleBuilder& BundleBuilder::executable(std::string name, std::string bytes)
{
    checkComponent(name, "executable name");
    executable_ = Named{std::move(name), std::move(bytes)};
    return *this;
}

BundleBuilder& BundleBuilder::privacyManifest(const PlistValue& manifest, PlistFormat format)
{
    privacyManifest_ = serialized(manifest, format);
    return *this;
}

BundleBuilder& BundleBuilder::privacyManifestBytes(std::string bytes)
{
    privacyManifest_ = std::move(bytes);
    return *this;
}

BundleBuilder& BundleBuilder::framework(std::string name, std::string binary, std::optional<PlistDictionary> info)
{
    checkComponent(name, "framework name");
    std::optional<std::string> infoBytes;
    if (info) infoBytes = serialized(*info, PlistFormat::binary);
    frameworks_.push_back({std::move(name), std::move(binary), std::move(infoBytes)});
    return *this;
}

BundleBuilder& BundleBuilder::dylib(std::string name, std::string bytes)
{
    checkComponent(name, "dylib name");
    dylibs_.push_back({std::move(name), std::move(bytes)});
    return *this;
}

BundleBuilder& BundleBuilder::file(std::string relativePath, std::string bytes, std::uint32_t permissions)
{
    checkRelative(relativePath);
    extras_.push_back({BundleItem::Kind::file, std::move(relativePath), std::move(bytes), permissions & 07777});
    return *this;
}

BundleBuilder& BundleBuilder::symlink(std::string relativePath, std::string target)
{
    checkRelative(relativePath);
    if (target.empty()) throw std::invalid_argument("a link needs a target: \"" + relativePath + "\"");
    extras_.push_back({BundleItem::Kind::symlink, std::move(relativePath), std::move(target), 0755});
    return *this;
}

std::vector<BundleItem> BundleBuilder::items() const
{
    using Kind = BundleItem::Kind;
    const std::string contents = macos_ ? "Contents/" : "";
    const std::string frameworks = contents + "Frameworks/";
    std::vector<BundleItem> items;

    if (infoPlist_) items.push_back({Kind::file, contents + "Info.plist", *infoPlist_, 0644});
    if (executable_) {
        items.push_back({Kind::file, contents + (macos_ ? "MacOS/" : "") + executable_->name, executable_->bytes, 0755});
    }
    if (privacyManifest_) {
        items.push_back(
            {Kind::file, contents + (macos_ ? "Resources/" : "") + "PrivacyInfo.xcprivacy", *privacyManifest_, 0644});
    }
    for (const Framework& f : frameworks_) {
        const std::string root = frameworks + f.name + ".framework/";
        if (!macos_) {
            items.push_back({Kind::file, root + f.name, f.binary, 0755});
            if (f.infoPlist) items.push_back({Kind::file, root + "Info.plist", *f.infoPlist, 0644});
            continue;
        }
        items.push_back({Kind::file, root + "Versions/A/" + f.name, f.binary, 0755});
        if (f.infoPlist) items.push_back({Kind::file, root + "Versions/A/Resources/Info.plist", *f.infoPlist, 0644});
        items.push_back({Kind::symlink, root + "Versions/Current", "A", 0755});
        items.push_back({Kind::symlink, root + f.name, "Versions/A/" + f.name, 0755});
        if (f.infoPlist) items.push_back({Kind::symlink, root + "Resources", "Versions/Current/Resources", 0755});
    }
    for (const Named& d : dylibs_) items.push_back({Kind::file, frameworks + d.name, d.bytes, 0755});
    items.insert(items.end(), extras_.begin(), extras_.end());

    std::set<std::string> seen;
    for (const BundleItem& item : items) {
        if (!seen.insert(fs::path(item.relativePath).lexically_normal().string()).second) {
            throw std::invalid_argument("bundle path given twice: \"" + item.relativePath + "\"");
        }
    }
    return items;
}

fs::path BundleBuilder::write(const fs::path& folder) const
{
    const std::vector<BundleItem> all = items();
    const fs::path bundle = folder / name_;
    if (fs::exists(fs::symlink_status(bundle))) {
        throw std::invalid_argument("bundle folder exists already: " + bundle.string());
    }
    fs::create_directories(bundle);
    for (const BundleItem& item : all) {
        const fs::path path = bundle / item.relativePath;
        fs::create_directories(path.parent_path());
        if (item.kind == BundleItem::Kind::symlink) {
            fs::create_symlink(item.content, path);
        } else {
            writeFile(path, item.content);
            fs::permissions(path, static_cast<fs::perms>(item.permissions), fs::perm_options::replace);
        }
    }
    // Folders get 0755 whatever the umask, so listings of them are stable.
    fs::permissions(bundle, fs::perms(0755), fs::perm_options::replace);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(bundle)) {
        if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms(0755), fs::perm_options::replace);
    }
    return bundle;
}

} // namespace korvane::test
