#include "cli/OutputPath.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;

// The file the kernel opens for `path`, walked one component at a time as
// the kernel walks it: a link is read and its target continues the walk from
// the folder the link really lies in (its own parent, after every link on the
// way there was followed), so ".." after a link to a folder leaves the folder
// the link leads to, not the link's. The result holds no link and no "." or
// "..". Where the kernel would stop (a missing folder, a file used as a
// folder, more than 40 links), the rest is appended as given, so that the
// write fails as the kernel would fail it.
fs::path resolvedLikeTheKernel(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) return path;
    std::deque<fs::path> rest;
    for (const fs::path& component : absolute.relative_path()) rest.push_back(component);
    fs::path resolved = absolute.root_path();
    int links = 0;
    const auto leftAsGiven = [&] {
        for (const fs::path& component : rest) resolved /= component;
        return resolved;
    };
    while (!rest.empty()) {
        const fs::path component = rest.front();
        rest.pop_front();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path candidate = resolved / component;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            resolved = candidate;
            return leftAsGiven();
        }
        if (S_ISLNK(st.st_mode)) {
            const fs::path target = fs::read_symlink(candidate, ec);
            if (ec || ++links > maxLinks) {
                resolved = candidate;
                return leftAsGiven();
            }
            const fs::path targetPath = target.relative_path();
            for (auto it = targetPath.end(); it != targetPath.begin();) rest.push_front(*--it);
            if (target.is_absolute()) resolved = target.root_path();
            continue;
        }
        resolved = candidate;
        if (!S_ISDIR(st.st_mode) && !rest.empty()) return leftAsGiven();
    }
    return resolved;
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool characterDevice = false;
};

std::optional<Identity> identityOf(const OutputPath& path)
{
    struct stat st {};
    const int result = path.kind == OutputPath::Kind::standardOutput ? ::fstat(STDOUT_FILENO, &st)
                                                                      : ::stat(path.target.c_str(), &st);
    if (result != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, S_ISCHR(st.st_mode)};
}

fs::path resolvedForComparison(const fs::path& path) { return resolvedLikeTheKernel(path); }

// Writes through a temporary file in the same folder and a rename, so that a
// failed write leaves an older file at the path as it was.
bool replaceFile(const fs::path& path, const std::string& bytes, std::string& reason)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".korvane-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a report gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool written = writeAll(file, bytes);
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reason = std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

OutputPath OutputPath::resolve(const fs::path& given)
{
    OutputPath out;
    out.given = given;
    if (given == standardOutputName) {
        out.kind = Kind::standardOutput;
        return out;
    }
    // Following links, a device, a FIFO or a socket (/dev/stdout included,
    // whose links lead into /proc) is written into where it is.
    struct stat st {};
    if (::stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        out.kind = Kind::existingSpecialFile;
        out.target = given;
        return out;
    }
    out.kind = Kind::replacedFile;
    out.target = resolvedLikeTheKernel(given);
    return out;
}

bool OutputPath::sameFileAs(const OutputPath& other) const
{
    if (kind == Kind::standardOutput && other.kind == Kind::standardOutput) return true;
    const auto mine = identityOf(*this);
    const auto theirs = identityOf(other);
    if (mine && theirs) {
        // Two writers into one terminal or /dev/null lose nothing.
        if (mine->characterDevice) return false;
        return mine->device == theirs->device && mine->inode == theirs->inode;
    }
    if (kind == Kind::standardOutput || other.kind == Kind::standardOutput) return false;
    return resolvedForComparison(target) == resolvedForComparison(other.target);
}

bool OutputPath::isOrIsInside(const fs::path& input) const
{
    if (kind == Kind::standardOutput) return false;
    // A missing input is reported as such by the scan.
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) return false;
    const fs::path in = resolvedLikeTheKernel(input);
    const fs::path out = resolvedForComparison(target);
    auto i = in.begin();
    auto o = out.begin();
    for (; i != in.end(); ++i, ++o) {
        if (o == out.end() || *i != *o) return false;
    }
    return true;
}

std::optional<FileIdentity> OutputPath::existingRegularFile() const
{
    struct stat st {};
    const int result = kind == Kind::standardOutput ? ::fstat(STDOUT_FILENO, &st) : ::stat(target.c_str(), &st);
    if (result != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

InputFiles InputFiles::of(const fs::path& input)
{
    InputFiles files;
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) return files;
    if (S_ISREG(st.st_mode)) {
        files.files_.emplace(FileIdentity{st.st_dev, st.st_ino}, input);
        return files;
    }
    if (!S_ISDIR(st.st_mode)) return files;
    // Links below the folder are not followed: what they lead to is not the
    // input's own file.
    std::error_code ec;
    fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) {
            files.files_.emplace(FileIdentity{entry.st_dev, entry.st_ino}, it->path());
        }
    }
    return files;
}

std::optional<fs::path> InputFiles::find(const FileIdentity& identity) const
{
    const auto found = files_.find(identity);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

bool writeAll(std::FILE* stream, const std::string& bytes)
{
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) return false;
    return std::fflush(stream) == 0;
}

bool writeOutput(const OutputPath& path, const std::string& bytes, std::FILE* standardOutput, std::string& reason)
{
    switch (path.kind) {
    case OutputPath::Kind::standardOutput:
        if (writeAll(standardOutput, bytes)) return true;
        reason = std::strerror(errno);
        return false;
    case OutputPath::Kind::existingSpecialFile: {
        // Never created or truncated: it is the user's device or FIFO.
        const int fd = ::open(path.target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                reason = std::strerror(n < 0 ? errno : EIO);
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && errno != EINTR) {
            reason = std::strerror(errno);
            return false;
        }
        return true;
    }
    case OutputPath::Kind::replacedFile:
        return replaceFile(path.target, bytes, reason);
    }
    return false;
}

} // namespace korvane::cli
