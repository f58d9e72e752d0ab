/*
 * Keeps preferences as "key=value" lines in a text file under the user's config folder. value
 * reads the whole file on each call and takes the last line with the key, treating any read
 * failure as no value. setValue checks the key and value, then under a process-wide mutex rebuilds
 * the text. It keeps the other lines, puts the new line in place of the first line with the key,
 * drops later ones, or appends it. The result goes to a temporary file in the same folder, which
 * is flushed and renamed over the target. A store with an empty path reads nothing and refuses
 * every write.
 */
#include "localization/PreferencesStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvane {

namespace {

constexpr std::string_view folderName = "korvane";
constexpr std::string_view fileName = "preferences.conf";

std::filesystem::path homeFolder()
{
    // HOME wins when set and non-empty, then the password entry of the real user id; an empty path
    // results when neither gives a folder.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

std::filesystem::path configFolder()
{
    // Relative values are to be ignored, as other desktop programs do.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        std::filesystem::path folder(xdg);
        if (folder.is_absolute()) return folder;
    }
    std::filesystem::path home = homeFolder();
    // An empty result makes standard build a store with no file.
    if (home.empty()) return {};
    return home / ".config";
}

std::system_error systemError(const char* what, const std::filesystem::path& path)
{
    return std::system_error(errno, std::generic_category(),
                             std::string(what) + " " + path.string());
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Resets fd_ to -1 so the destructor or a second call does not close again; a second call
    // returns 0.
    int close()
    {
        int result = 0;
        if (fd_ >= 0) result = ::close(std::exchange(fd_, -1));
        return result;
    }

private:
    int fd_;
};

// The whole file, or none when it does not exist.
std::optional<std::string> readContents(const std::filesystem::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOTDIR (a path component that is a regular file) also means no preferences rather than
        // an error.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw systemError("cannot open", path);
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A folder in the file's place holds no preferences; a write then
            // fails at the rename with a clear error.
            if (errno == EISDIR) return std::nullopt;
            throw systemError("cannot read", path);
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError("cannot write", path);
        }
        // A short write leaves the rest of the bytes for the next iteration.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    // Example: "  a=b \t" gives first 2 and last 4, so substr(2, 3) is "a=b".
    return text.substr(first, last - first + 1);
}

// Lines without their breaks; a "\r" before a break goes too.
std::vector<std::string_view> splitLines(std::string_view contents)
{
    std::vector<std::string_view> lines;
    while (!contents.empty()) {
        const auto end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        // Example: "a=1\r\nb=2\n" gives "a=1" and "b=2". A trailing break adds no empty last line,
        // because the loop stops once nothing remains.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        contents.remove_prefix(end + 1);
    }
    return lines;
}

// The key of a "key=value" line, or none for a comment or a line without "=".
std::optional<std::string_view> lineKey(std::string_view line)
{
    // Blanks before "#" still make a comment, and the key is trimmed, so " lang = vi" has the key
    // "lang".
    if (trimmed(line).starts_with('#')) return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(0, equals));
}

// Read-modify-write of the file by two threads of this process must not lose
// either change.
std::mutex& writeMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}

PreferencesStore PreferencesStore::standard()
{
    std::filesystem::path folder = configFolder();
    if (folder.empty()) return PreferencesStore{{}};
    return PreferencesStore{folder / folderName / fileName};
}

std::optional<std::string> PreferencesStore::value(std::string_view key) const
{
    if (file_.empty()) return std::nullopt;
    std::optional<std::string> contents;
    try {
        contents = readContents(file_);
    } catch (const std::system_error&) {
        // Read errors are reported as no value rather than thrown.
        return std::nullopt;
    }
    if (!contents) return std::nullopt;

    std::optional<std::string> found;
    for (std::string_view line : splitLines(*contents)) {
        // Each match overwrites found, so the last line of the key wins. The value is everything
        // after the first "=", trimmed, so "a = b=c " yields "b=c".
        if (lineKey(line) == key) found = std::string(trimmed(line.substr(line.find('=') + 1)));
    }
    return found;
}

void PreferencesStore::setValue(std::string_view key, std::string_view value) const
{
    // Such keys could not be read back: lineKey trims blanks, "#" starts a comment, an "=" would
    // split the line earlier, and a break would end it.
    if (key.empty() || key != trimmed(key) || key.starts_with('#')
        || key.find_first_of("=\r\n") != std::string_view::npos) {
        throw std::invalid_argument("preferences key cannot be stored: \"" + std::string(key) + "\"");
    }
    // value trims what it reads, so blanks around a value or a break inside it would not survive a
    // round trip.
    if (value != trimmed(value) || value.find_first_of("\r\n") != std::string_view::npos) {
        throw std::invalid_argument("preferences value for \"" + std::string(key)
                                    + "\" cannot hold line breaks or surrounding blanks");
    }
    if (file_.empty()) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "no home folder for the preferences file");
    }

    // Held from the read through the rename, so two threads of this process cannot each start from
    // the same old contents.
    std::lock_guard lock(writeMutex());
    // A bare file name has no parent, so its folder is the current one.
    const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
    std::filesystem::create_directories(folder);

    // Errors other than a missing file throw here, before anything is written.
    const std::optional<std::string> old = readContents(file_);
    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::string contents;
    bool written = false;
    if (old) {
        for (std::string_view line : splitLines(*old)) {
            if (lineKey(line) == key) {
                if (written) continue; // a later line of the key would hide the new value
                contents += newLine;
                written = true;
            } else {
                // Other lines, comments and blank ones included, are kept in order, each ending in
                // "\n", so "\r\n" endings become "\n".
                contents += line;
            }
            contents += '\n';
        }
    }
    if (!written) contents += newLine + '\n';

    // The temporary file sits in the target's folder, so the rename stays on one file system;
    // mkostemp replaces the six X characters.
    std::string pattern = (folder / ("." + file_.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) throw systemError("cannot create a temporary file in", folder);
    const std::filesystem::path temporary = pattern;
    try {
        writeAll(fd.get(), contents, temporary);
        if (::fsync(fd.get()) != 0) throw systemError("cannot flush", temporary);
        if (fd.close() != 0) throw systemError("cannot close", temporary);
        // rename replaces the target in one step, so a reader sees either the old file or the new
        // one.
        if (::rename(temporary.c_str(), file_.c_str()) != 0) throw systemError("cannot replace", file_);
    } catch (...) {
        // Does nothing if the descriptor was already closed above; the partial temporary file is
        // removed before the error goes on.
        fd.close();
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable; the new file is already complete.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Failing to open or sync the folder is ignored.
    if (dir.get() >= 0) ::fsync(dir.get());
}

} // namespace korvane
