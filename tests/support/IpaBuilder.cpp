#include "support/IpaBuilder.h"

#include "support/BundleBuilder.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace korvane::test {

namespace fs = std::filesystem;

void IpaBuilder::parents(const std::string& memberPath)
{
    for (std::size_t slash = memberPath.find('/'); slash != std::string::npos;
         slash = memberPath.find('/', slash + 1)) {
        const std::string directory = memberPath.substr(0, slash + 1);
        if (directories_.insert(directory).second) zip_.directory(directory);
    }
}

IpaBuilder& IpaBuilder::bundle(const BundleBuilder& bundle)
{
    const std::string root = "Payload/" + bundle.name() + "/";
    parents(root);
    for (const BundleItem& item : bundle.items()) {
        const std::string name = root + item.relativePath;
        parents(name);
        if (item.kind == BundleItem::Kind::symlink) {
            zip_.symlink(name, item.content);
        } else {
            zip_.file(name, item.content, item.permissions);
        }
    }
    return *this;
}

IpaBuilder& IpaBuilder::bundle(const fs::path& appFolder)
{
    if (!fs::is_directory(appFolder)) throw std::invalid_argument("not a bundle folder: " + appFolder.string());
    const std::string root = "Payload/" + appFolder.filename().string() + "/";
    parents(root);

    std::vector<fs::path> paths;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(appFolder)) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());

    for (const fs::path& path : paths) {
        const std::string name = root + path.lexically_relative(appFolder).generic_string();
        const fs::file_status status = fs::symlink_status(path);
        const auto mode = static_cast<std::uint32_t>(status.permissions()) & 07777;
        parents(name);
        if (fs::is_symlink(status)) {
            zip_.symlink(name, fs::read_symlink(path).string());
        } else if (fs::is_directory(status)) {
            if (directories_.insert(name + "/").second) zip_.directory(name, mode);
        } else if (fs::is_regular_file(status)) {
            zip_.file(name, readFile(path), mode);
        }
    }
    return *this;
}

IpaBuilder& IpaBuilder::entry(ZipEntry raw)
{
    zip_.entry(std::move(raw));
    return *this;
}

fs::path IpaBuilder::write(const fs::path& ipaPath) const
{
    zip_.write(ipaPath);
    return ipaPath;
}

} // namespace korvane::test
