#include "BundleFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::string errorText() { return std::strerror(errno); }

bool isPlainName(const fs::path& part) { return !part.empty() && part != "." && part != ".." && part != "/"; }

// The folder `relative` below the bundle, entered one name at a time without
// following a link; with `make`, missing folders are made on the way.
Descriptor openFolder(const fs::path& bundle, const fs::path& relative, bool make, std::string& problem)
{
    Descriptor dir(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        problem = "cannot open " + bundle.string() + ": " + errorText();
        return dir;
    }
    fs::path walked = bundle;
    for (const fs::path& part : relative) {
        if (!isPlainName(part)) {
            problem = "'" + relative.string() + "' is not a path of plain names inside the bundle";
            return Descriptor{};
        }
        walked /= part;
        if (make && ::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
            problem = "cannot create " + walked.string() + ": " + errorText();
            return Descriptor{};
        }
        Descriptor next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            problem = errno == ELOOP || errno == ENOTDIR
                          ? walked.string() + " is a link or a file, not a folder of the bundle; nothing is written through it"
                          : "cannot open " + walked.string() + ": " + errorText();
            return Descriptor{};
        }
        dir = std::move(next);
    }
    return dir;
}

// Removes what stands at `name` in the folder (a link itself, never what it
// leads to).
std::string removeEntry(int folder, const fs::path& fullPath)
{
    const std::string name = fullPath.filename().string();
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::string() : "cannot inspect " + fullPath.string() + ": " + errorText();
    }
    if (S_ISDIR(info.st_mode)) {
        std::error_code ec;
        fs::remove_all(fullPath, ec);  // its parents were just entered as real folders; remove_all follows no link
        if (ec) return "cannot remove " + fullPath.string() + ": " + ec.message();
        return {};
    }
    if (::unlinkat(folder, name.c_str(), 0) != 0) return "cannot remove " + fullPath.string() + ": " + errorText();
    return {};
}

std::string writeAll(int fd, std::string_view bytes, const fs::path& target)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return "cannot write " + target.string() + ": " + errorText();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Creates `name` afresh in the folder: never opened through a link.
Descriptor createFile(int folder, const fs::path& fullPath, mode_t mode, std::string& problem)
{
    Descriptor out(::openat(folder, fullPath.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid()) problem = "cannot create " + fullPath.string() + ": " + errorText();
    return out;
}

// Copies a regular file; an empty result and a note when it is not one.
std::string copyFile(const fs::path& from, int folder, const fs::path& to, std::vector<std::string>& notes)
{
    Descriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) {
        if (errno == ELOOP) {
            notes.push_back("left out " + from.string() + ": it changed into a link while copied");
            return {};
        }
        return "cannot read " + from.string() + ": " + errorText();
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return "cannot read " + from.string() + ": " + errorText();
    if (!S_ISREG(info.st_mode)) {
        notes.push_back("left out " + from.string() + ": it is not a regular file (a device, FIFO or socket)");
        return {};
    }
    std::string problem;
    Descriptor out = createFile(folder, to, (info.st_mode & 0777) | 0600, problem);
    if (!out.valid()) return problem;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return "cannot read " + from.string() + ": " + errorText();
        }
        if (n == 0) return {};
        if (std::string failed = writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)), to); !failed.empty()) {
            return failed;
        }
    }
}

} // namespace

bool BundleFolder::linkStaysInside(const fs::path& relative, const fs::path& target)
{
    if (target.empty() || target.is_absolute()) return false;
    std::size_t depth = 0;  // folders between the bundle and the link
    for (const fs::path& part : relative.parent_path()) {
        if (isPlainName(part)) ++depth;
    }
    std::size_t up = 0;
    bool descending = false;
    for (const fs::path& part : target) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (descending) return false;  // "a/../x" turns on what a is; only leading steps up are judged
            if (++up > depth) return false;
        } else {
            descending = true;
        }
    }
    return true;
}

std::string BundleFolder::write(const fs::path& relative, std::string_view bytes) const
{
    std::string problem;
    const Descriptor folder = openFolder(bundle_, relative.parent_path(), true, problem);
    if (!folder.valid()) return problem;
    const fs::path target = bundle_ / relative;
    if (problem = removeEntry(folder.get(), target); !problem.empty()) return problem;
    const Descriptor out = createFile(folder.get(), target, 0644, problem);
    if (!out.valid()) return problem;
    return writeAll(out.get(), bytes, target);
}

std::string BundleFolder::copy(const SourceRoot& root, const fs::path& source, const fs::path& relative,
                               std::vector<std::string>& notes) const
{
    const std::string asFile = root.fileProblem(source);
    const bool isFolder = !asFile.empty() && root.folderProblem(source).empty();
    if (!asFile.empty() && !isFolder) {
        notes.push_back("left out " + source.string() + ": it " + asFile);
        return {};
    }
    const fs::path from = *root.resolvedInside(source);
    std::string problem;
    const Descriptor folder = openFolder(bundle_, relative.parent_path(), true, problem);
    if (!folder.valid()) return problem;
    const fs::path target = bundle_ / relative;
    if (problem = removeEntry(folder.get(), target); !problem.empty()) return problem;
    if (!isFolder) return copyFile(from, folder.get(), target, notes);
    if (::mkdirat(folder.get(), target.filename().c_str(), 0755) != 0) {
        return "cannot create " + target.string() + ": " + errorText();
    }
    return copyFolder(from, relative, notes);
}

std::string BundleFolder::copyFolder(const fs::path& from, const fs::path& relative, std::vector<std::string>& notes) const
{
    // Folder by folder, without recursion: nesting depth costs no stack.
    std::vector<std::pair<fs::path, fs::path>> pending{{from, relative}};
    while (!pending.empty()) {
        const auto [source, destination] = std::move(pending.back());
        pending.pop_back();
        std::string problem;
        const Descriptor folder = openFolder(bundle_, destination, false, problem);
        if (!folder.valid()) return problem;
        std::error_code ec;
        for (fs::directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& entry = it->path();
            const fs::path name = entry.filename();
            const fs::path target = bundle_ / destination / name;
            const fs::file_status status = it->symlink_status(ec);
            if (ec) return "cannot inspect " + entry.string() + ": " + ec.message();
            if (fs::is_directory(status)) {
                if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
                    return "cannot create " + target.string() + ": " + errorText();
                }
                pending.emplace_back(entry, destination / name);
            } else if (fs::is_regular_file(status)) {
                if (problem = copyFile(entry, folder.get(), target, notes); !problem.empty()) return problem;
            } else if (fs::is_symlink(status)) {
                const fs::path linkTarget = fs::read_symlink(entry, ec);
                if (ec) return "cannot read the link " + entry.string() + ": " + ec.message();
                if (!linkStaysInside(destination / name, linkTarget)) {
                    notes.push_back("left out the link " + entry.string() + " (to " + linkTarget.string() +
                                    "): in the bundle it would lead outside it");
                    continue;
                }
                if (::symlinkat(linkTarget.c_str(), folder.get(), name.c_str()) != 0) {
                    return "cannot create the link " + target.string() + ": " + errorText();
                }
            } else {
                notes.push_back("left out " + entry.string() + ": it is not a regular file (a device, FIFO or socket)");
            }
        }
        if (ec) return "cannot list " + source.string() + ": " + ec.message();
    }
    return {};
}

} // namespace korvane::xcode
