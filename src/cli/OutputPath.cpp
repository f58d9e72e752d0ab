#include "cli/OutputPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;

// The file a chain of links leads to; the path itself when it is no link.
fs::path followLinks(fs::path path)
{
    for (int i = 0; i < maxLinks; ++i) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
        path = path.lexically_normal();
    }
    return path;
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

fs::path resolvedForComparison(const fs::path& path)
{
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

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
    std::error_code ec;
    const fs::path absolute = fs::absolute(given, ec);
    out.target = followLinks(ec ? given : absolute);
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
    std::error_code ec;
    const fs::path in = fs::canonical(input, ec);
    if (ec) return false;
    const fs::path out = resolvedForComparison(target);
    auto i = in.begin();
    auto o = out.begin();
    for (; i != in.end(); ++i, ++o) {
        if (o == out.end() || *i != *o) return false;
    }
    return true;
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
