#include "core/bundle/ZipUnpacker.h"

#include <algorithm>
#include <thread>

#if KORVANE_HAVE_LIBZIP

#include "core/bundle/ZipDirectory.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

#endif

namespace korvane {

unsigned ZipUnpacker::defaultWorkerCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

#if !KORVANE_HAVE_LIBZIP

bool ZipUnpacker::available()
{
    return false;
}

void ZipUnpacker::unpack(const std::filesystem::path&, const std::filesystem::path&, const FileWritten&, unsigned)
{
    throw ZipUnpackError("this build unpacks archives only with the unzip tool");
}

void ZipUnpacker::unpack(const std::filesystem::path&, const ZipDirectory&, const std::filesystem::path&,
                         const FileWritten&, unsigned)
{
    throw ZipUnpackError("this build unpacks archives only with the unzip tool");
}

#else

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maximumLinkTarget = 4096;
constexpr std::size_t chunkSize = 256 * 1024;
constexpr mode_t defaultFileMode = 0644;
constexpr mode_t defaultFolderMode = 0755;

enum class Kind { file, folder, link };

struct Item {
    zip_uint64_t index = 0;
    std::string name; // without a folder's trailing "/"
    Kind kind = Kind::file;
    mode_t mode = defaultFileMode;
    std::time_t modified = -1;
    zip_uint64_t size = 0;
};

// A folder to make, with the mode and time of its own entry if it has one.
struct Folder {
    std::string name;
    mode_t mode = defaultFolderMode;
    std::time_t modified = -1;
};

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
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
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

[[noreturn]] void writeFailure(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void entryFailure(const std::string& name, const char* message)
{
    throw ZipUnpackError("cannot unpack the entry \"" + name + "\": " + message);
}

ZipHandle openArchive(const fs::path& archive)
{
    int code = 0;
    zip_t* handle = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!handle) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipUnpackError("it cannot be opened: " + message);
    }
    return ZipHandle(handle);
}

// Relative, no NUL, and every component a real name.
bool isSafeName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view component = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The folders leading to `name`, shortest first.
std::vector<std::string> parentsOf(const std::string& name)
{
    std::vector<std::string> parents;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        parents.push_back(name.substr(0, slash));
    }
    return parents;
}

std::pair<std::string, std::string> splitParent(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {std::string(), name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

// Opens the folder `relative` below `root` one component at a time, never
// following a link; with `create`, missing components are made first.
Descriptor openFolder(int root, const fs::path& folder, const std::string& relative, bool create = false)
{
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) writeFailure("cannot open the folder", folder, errno);
    if (relative.empty()) return current;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string component = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (create && ::mkdirat(current.get(), component.c_str(), 0700) != 0 && errno != EEXIST) {
            writeFailure("cannot make the folder", folder / relative.substr(0, slash), errno);
        }
        Descriptor next(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) writeFailure("cannot open the folder", folder / relative.substr(0, slash), errno);
        current = std::move(next);
        if (slash == std::string::npos) return current;
        start = slash + 1;
    }
}

void setTimes(int fd, std::time_t modified)
{
    if (modified < 0) return;
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ::futimens(fd, times); // best effort, as the times are informative only
}

// Reads the entries' names (byte for byte, from the archive's own directory,
// so that a NUL byte is seen), kinds and modes, and decides in entry order
// what is written: a later entry never replaces or passes through an earlier
// one.
struct Plan {
    std::vector<Folder> folders; // parents before their children
    std::vector<Item> files;
    std::vector<Item> links;
};

Plan planEntries(zip_t* handle, const ZipDirectory& directory)
{
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != directory.entries.size()) {
        throw ZipUnpackError("libzip reads " + std::to_string(count) + " entries where the directory lists " +
                             std::to_string(directory.entries.size()));
    }

    Plan plan;
    std::unordered_map<std::string, Kind> claimed;
    std::unordered_map<std::string, std::size_t> folderAt;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        Item item;
        item.index = index;
        item.name = directory.entries[index].name;

        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(handle, index, 0, &stat) != 0) entryFailure(item.name, zip_strerror(handle));
        if (stat.valid & ZIP_STAT_SIZE) item.size = stat.size;
        if (stat.valid & ZIP_STAT_MTIME) item.modified = stat.mtime;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(handle, index, 0, &system, &attributes) != 0) {
            entryFailure(item.name, zip_strerror(handle));
        }
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        const bool hasUnixMode = system == ZIP_OPSYS_UNIX && unixMode != 0;

        if (!item.name.empty() && item.name.back() == '/') {
            item.kind = Kind::folder;
            item.name.pop_back();
            item.mode = hasUnixMode ? (unixMode & 0777) : defaultFolderMode;
        } else if (hasUnixMode && S_ISLNK(unixMode)) {
            item.kind = Kind::link;
        } else {
            item.mode = hasUnixMode ? (unixMode & 0777) : defaultFileMode;
        }
        if (!isSafeName(item.name)) continue;

        bool blocked = false;
        for (const std::string& parent : parentsOf(item.name)) {
            const auto [at, added] = claimed.emplace(parent, Kind::folder);
            if (added) {
                folderAt.emplace(parent, plan.folders.size());
                plan.folders.push_back(Folder{parent});
            } else if (at->second != Kind::folder) {
                blocked = true;
                break;
            }
        }
        if (blocked) continue;

        switch (item.kind) {
        case Kind::folder: {
            const auto [at, added] = claimed.emplace(item.name, Kind::folder);
            if (added) {
                folderAt.emplace(item.name, plan.folders.size());
                plan.folders.push_back(Folder{item.name});
            }
            if (at->second == Kind::folder) {
                Folder& folder = plan.folders[folderAt.at(item.name)];
                folder.mode = item.mode;
                folder.modified = item.modified;
            }
            break;
        }
        case Kind::file:
            if (claimed.emplace(item.name, Kind::file).second) plan.files.push_back(std::move(item));
            break;
        case Kind::link:
            // Made last, where nothing else has been written.
            plan.links.push_back(std::move(item));
            break;
        }
    }
    return plan;
}

// Shared by the workers: the next file to claim, and the first failure.
class Work {
public:
    explicit Work(const std::vector<Item>& files) : files_(files) {}

    const Item* claim()
    {
        if (stopped()) return nullptr;
        const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
        return at < files_.size() ? &files_[at] : nullptr;
    }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(error);
        stop_.store(true, std::memory_order_relaxed);
    }
    void rethrow()
    {
        if (error_) std::rethrow_exception(error_);
    }

private:
    const std::vector<Item>& files_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

class Worker {
public:
    Worker(const fs::path& archive, const fs::path& folder, int root, const ZipUnpacker::FileWritten& onFileWritten,
           Work& work)
        : archive_(archive), folder_(folder), root_(root), onFileWritten_(onFileWritten), work_(work)
    {
    }

    void run()
    {
        try {
            ZipHandle handle = openArchive(archive_);
            std::vector<char> buffer(chunkSize);
            while (const Item* item = work_.claim()) write(handle.get(), *item, buffer);
        } catch (...) {
            work_.fail(std::current_exception());
        }
    }

private:
    void write(zip_t* handle, const Item& item, std::vector<char>& buffer)
    {
        const auto [parentName, leaf] = splitParent(item.name);
        if (parent_.get() < 0 || parentName != parentName_) {
            parent_ = openFolder(root_, folder_, parentName);
            parentName_ = parentName;
        }
        const fs::path path = folder_ / item.name;

        ZipFileHandle entry(zip_fopen_index(handle, item.index, 0));
        if (!entry) entryFailure(item.name, zip_strerror(handle));
        Descriptor out(::openat(parent_.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) writeFailure("cannot create the file", path, errno);
        zip_uint64_t written = 0;
        for (;;) {
            if (work_.stopped()) return;
            const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (got < 0) entryFailure(item.name, zip_file_strerror(entry.get()));
            if (got == 0) break;
            // libzip compares the length with the declared size only at the
            // end; stopping here keeps the size checked before unpacking true.
            written += static_cast<zip_uint64_t>(got);
            if (written > item.size) entryFailure(item.name, "it holds more data than its declared size");
            for (zip_int64_t done = 0; done < got;) {
                const ssize_t wrote = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
                if (wrote < 0) {
                    if (errno == EINTR) continue;
                    writeFailure("cannot write the file", path, errno);
                }
                done += wrote;
            }
        }
        if (const int code = zip_fclose(entry.release()); code != 0) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const std::string message = zip_error_strerror(&error);
            zip_error_fini(&error);
            entryFailure(item.name, message.c_str());
        }
        if (::fchmod(out.get(), item.mode) != 0) writeFailure("cannot set the mode of the file", path, errno);
        setTimes(out.get(), item.modified);
        if (::close(out.release()) != 0) writeFailure("cannot write the file", path, errno);
        if (onFileWritten_) onFileWritten_(path);
    }

    const fs::path& archive_;
    const fs::path& folder_;
    int root_;
    const ZipUnpacker::FileWritten& onFileWritten_;
    Work& work_;
    Descriptor parent_;
    std::string parentName_;
};

// A link's target is its entry's data; a link too long, empty or holding a
// NUL byte is skipped, as is one whose place is taken.
void makeLink(zip_t* handle, int root, const fs::path& folder, const Item& item)
{
    if (item.size == 0 || item.size > maximumLinkTarget) return;
    ZipFileHandle entry(zip_fopen_index(handle, item.index, 0));
    if (!entry) entryFailure(item.name, zip_strerror(handle));
    std::string target(maximumLinkTarget + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), target.data() + length, target.size() - length);
        if (got < 0) entryFailure(item.name, zip_file_strerror(entry.get()));
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
        if (length == target.size()) return;
    }
    entry.reset();
    target.resize(length);
    if (target.empty() || target.find('\0') != std::string::npos) return;

    const auto [parentName, leaf] = splitParent(item.name);
    Descriptor parent = openFolder(root, folder, parentName);
    if (::symlinkat(target.c_str(), parent.get(), leaf.c_str()) != 0 && errno != EEXIST) {
        writeFailure("cannot make the link", folder / item.name, errno);
    }
}

} // namespace

bool ZipUnpacker::available()
{
    return true;
}

void ZipUnpacker::unpack(const fs::path& archive, const fs::path& folder, const FileWritten& onFileWritten,
                         unsigned workers)
{
    ZipDirectory directory;
    try {
        directory = ZipDirectory::read(archive);
    } catch (const ZipDirectoryError& error) {
        throw ZipUnpackError(error.what());
    }
    unpack(archive, directory, folder, onFileWritten, workers);
}

void ZipUnpacker::unpack(const fs::path& archive, const ZipDirectory& directory, const fs::path& folder,
                         const FileWritten& onFileWritten, unsigned workers)
{
    Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) writeFailure("cannot open the folder", folder, errno);

    ZipHandle handle = openArchive(archive);
    Plan plan = planEntries(handle.get(), directory);

    for (const Folder& entry : plan.folders) openFolder(root.get(), folder, entry.name, true);

    // The largest files first, so that no worker is left with one big file
    // at the end while the others idle.
    std::stable_sort(plan.files.begin(), plan.files.end(),
                     [](const Item& a, const Item& b) { return a.size > b.size; });
    Work work(plan.files);
    const std::size_t threadCount = std::clamp<std::size_t>(plan.files.size(), 1, std::max(workers, 1u));
    std::vector<Worker> crew;
    crew.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) crew.emplace_back(archive, folder, root.get(), onFileWritten, work);
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    try {
        for (Worker& worker : crew) threads.emplace_back(&Worker::run, &worker);
    } catch (...) {
        work.fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    work.rethrow();

    for (const Item& link : plan.links) makeLink(handle.get(), root.get(), folder, link);

    // Folder modes last, innermost first, so a read-only folder is filled
    // before it becomes read-only.
    for (auto it = plan.folders.rbegin(); it != plan.folders.rend(); ++it) {
        Descriptor fd = openFolder(root.get(), folder, it->name);
        if (::fchmod(fd.get(), it->mode) != 0) writeFailure("cannot set the mode of the folder", folder / it->name, errno);
        setTimes(fd.get(), it->modified);
    }
}

#endif

} // namespace korvane
