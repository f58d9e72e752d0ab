#include "xcodeproject/SourceRoot.h"

#include "xcodeproject/XcodeFileError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

// Component by component, so that /a/bc is not taken to lie inside /a/b.
bool below(const fs::path& root, const fs::path& candidate)
{
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // the empty last element of a path ending in "/"
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

// Files of the kernel's own file systems: regular to stat(), but made up on
// reading (/proc/self/environ, /sys/...), and never part of a project.
bool isKernelFile(int fd)
{
#ifdef __linux__
    struct statfs fsInfo {};
    if (::fstatfs(fd, &fsInfo) != 0) return false;
    const auto type = static_cast<unsigned long>(fsInfo.f_type);
    return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC || type == DEBUGFS_MAGIC || type == TRACEFS_MAGIC ||
           type == SECURITYFS_MAGIC || type == CGROUP_SUPER_MAGIC || type == CGROUP2_SUPER_MAGIC;
#else
    (void)fd;
    return false;
#endif
}

bool isKernelPath(const fs::path& path)
{
#ifdef __linux__
    struct statfs fsInfo {};
    if (::statfs(path.c_str(), &fsInfo) != 0) return false;
    const auto type = static_cast<unsigned long>(fsInfo.f_type);
    return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC || type == DEBUGFS_MAGIC || type == TRACEFS_MAGIC ||
           type == SECURITYFS_MAGIC || type == CGROUP_SUPER_MAGIC || type == CGROUP2_SUPER_MAGIC;
#else
    (void)path;
    return false;
#endif
}

// The nearest folder at or above `folder` that holds a `.git` entry (a
// folder, or the file of a linked worktree or submodule).
std::optional<fs::path> repositoryAbove(const fs::path& folder)
{
    for (fs::path p = folder;; p = p.parent_path()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p / ".git", ec))) return p;
        if (p == p.parent_path() || p.empty()) return std::nullopt;
    }
}

} // namespace

SourceRoot::SourceRoot(const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::path real = fs::canonical(folder, ec);
        if (ec) continue;
        bool known = false;
        for (const fs::path& f : folders_) known = known || below(f, real);
        if (!known) folders_.push_back(std::move(real));
    }
}

SourceRoot SourceRoot::forInput(const fs::path& input)
{
    std::error_code ec;
    const fs::path real = fs::canonical(input, ec);
    const fs::path holder = ec ? fs::absolute(input).lexically_normal().parent_path() : real.parent_path();
    std::vector<fs::path> folders{repositoryAbove(holder).value_or(holder)};
    if (const char* widened = std::getenv("KORVANE_SOURCE_ROOT"); widened && *widened) {
        if (!fs::is_directory(widened, ec)) {
            throw XcodeFileError(widened, "KORVANE_SOURCE_ROOT names this path, which is not a folder");
        }
        folders.emplace_back(widened);
    }
    return SourceRoot(folders);
}

std::string SourceRoot::description() const
{
    if (folders_.empty()) return "(none)";
    std::string out;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        if (i > 0) out += i + 1 == folders_.size() ? " and " : ", ";
        out += folders_[i].string();
    }
    return out;
}

std::optional<fs::path> SourceRoot::resolvedInside(const fs::path& path) const
{
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    for (const fs::path& folder : folders_) {
        if (below(folder, real)) return real;
    }
    return std::nullopt;
}

std::string SourceRoot::placeProblem(const fs::path& path, bool* missing, fs::path& resolved) const
{
    if (missing) *missing = false;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    const bool isLink = fs::is_symlink(own);
    resolved = fs::canonical(path, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            if (missing) *missing = true;
            return isLink ? "is a link to nothing" : "does not exist";
        }
        if (ec == std::errc::too_many_symbolic_link_levels) return "is a link loop";
        return "cannot be resolved: " + ec.message();
    }
    bool inside = false;
    for (const fs::path& folder : folders_) inside = inside || below(folder, resolved);
    const std::string hint = " (KORVANE_SOURCE_ROOT can widen it)";
    if (!inside) {
        return (isLink ? "is a link leading to " + resolved.string() + ", outside the source root "
                       : std::string("lies outside the source root ")) +
               description() + hint;
    }
    if (isKernelPath(resolved)) return "is a file of the kernel's own file systems";
    return {};
}

std::string SourceRoot::fileProblem(const fs::path& path, bool* missing) const
{
    fs::path resolved;
    std::string problem = placeProblem(path, missing, resolved);
    if (!problem.empty()) return problem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(resolved, ec);
    if (fs::is_directory(status)) return "is a folder, not a file";
    if (!fs::is_regular_file(status)) return "is not a regular file (a device, FIFO or socket)";
    return {};
}

std::string SourceRoot::folderProblem(const fs::path& path, bool* missing) const
{
    fs::path resolved;
    std::string problem = placeProblem(path, missing, resolved);
    if (!problem.empty()) return problem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(resolved, ec))) return "is not a folder";
    return {};
}

std::string sizeText(std::size_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string readSourceFile(const SourceRoot& root, const fs::path& file, std::size_t limit)
{
    if (const std::string problem = root.fileProblem(file); !problem.empty()) throw XcodeFileError(file, problem);
    const fs::path real = *root.resolvedInside(file);
    // The resolved path has no link left; O_NOFOLLOW refuses one put in its
    // place since, O_NONBLOCK keeps a FIFO from holding the open.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) throw XcodeFileError(file, std::string("cannot be read: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw XcodeFileError(file, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw XcodeFileError(file, "is not a regular file (a device, FIFO or socket)");
    if (isKernelFile(fd)) throw XcodeFileError(file, "is a file of the kernel's own file systems");
    const std::string tooLarge = "is larger than the limit of " + sizeText(limit) + " for this kind of file";
    if (static_cast<std::uint64_t>(info.st_size) > limit) throw XcodeFileError(file, tooLarge);
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > limit) throw XcodeFileError(file, tooLarge);  // grew while read
            bytes.resize(std::min(limit + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw XcodeFileError(file, std::string("cannot be read: ") + std::strerror(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) throw XcodeFileError(file, tooLarge);
    bytes.resize(used);
    return bytes;
}

} // namespace korvane::xcode
