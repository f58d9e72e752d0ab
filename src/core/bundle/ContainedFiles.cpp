#include "core/bundle/ContainedFiles.h"

#include <algorithm>
#include <system_error>

namespace korvane::ContainedFiles {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return real;
}

// Component by component, so that /a/bc is not taken to lie inside /a/b.
bool below(const fs::path& root, const fs::path& candidate)
{
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (r->empty()) continue; // the empty last element of a path ending in "/"
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

} // namespace

bool isInside(const fs::path& boundary, const fs::path& path)
{
    const auto root = resolved(boundary);
    const auto target = resolved(path);
    return root && target && below(*root, *target);
}

std::optional<fs::path> regularFile(const fs::path& boundary, const fs::path& path)
{
    const auto root = resolved(boundary);
    const auto target = resolved(path);
    if (!root || !target || !below(*root, *target)) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(*target, ec))) return std::nullopt;
    return path;
}

bool isFolderInside(const fs::path& boundary, const fs::path& path)
{
    const auto root = resolved(boundary);
    const auto target = resolved(path);
    if (!root || !target || !below(*root, *target)) return false;
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(*target, ec));
}

} // namespace korvane::ContainedFiles
