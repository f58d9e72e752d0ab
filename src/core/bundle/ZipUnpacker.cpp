#include "core/bundle/ZipUnpacker.h"

#include <algorithm>
#include <thread>

#if KORVANE_HAVE_LIBZIP

#include "core/bundle/ZipDirectory.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <set>
#include <unordered_set>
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

void ZipUnpacker::unpack(int, const ZipDirectory&, const std::filesystem::path&, const FileWritten&, unsigned,
                         std::optional<NameFolding>, const CancellationToken&)
{
    throw ZipUnpackError("this build unpacks archives only with the unzip tool");
}

ZipUnpacker::NameFolding ZipUnpacker::probeNameFolding(const std::filesystem::path&)
{
    return {};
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
    zip_uint64_t size = 0; // as the directory checked before unpacking declares it
    std::uint32_t parent = 0; // the folder holding it, in Plan::folders
};

// One folder of the tree to make, keyed by component: its children by their
// (folded) name, so that neither planning nor making it ever walks a whole
// path again.
struct Folder {
    std::string component; // as written in the archive; empty for the root
    std::string name;      // the path below the unpacking folder
    mode_t mode = defaultFolderMode;
    std::time_t modified = -1;
    std::unordered_map<std::string, std::uint32_t> folders; // child folders by folded name
    std::vector<std::uint32_t> order;                        // child folders in archive order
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

// A libzip source reading one open file with pread: every worker makes its
// own source over the same descriptor, so all of them read the very file the
// directory was checked on, each at its own offset.
struct SharedFile {
    int fd = -1;
    zip_uint64_t size = 0;
    zip_uint64_t offset = 0;
    zip_error_t error{};
};

zip_int64_t sharedFileCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<SharedFile*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        file->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        length = std::min<zip_uint64_t>(length, file->size - std::min(file->offset, file->size));
        ssize_t got = 0;
        do {
            got = ::pread(file->fd, data, static_cast<std::size_t>(length), static_cast<off_t>(file->offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            zip_error_set(&file->error, ZIP_ER_READ, errno);
            return -1;
        }
        file->offset += static_cast<zip_uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &file->error);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = file->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&file->error);
        delete file;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t offset = zip_source_seek_compute_offset(file->offset, file->size, data, length, &file->error);
        if (offset < 0) return -1;
        file->offset = static_cast<zip_uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(file->offset);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

[[noreturn]] void openFailure(zip_error_t& error)
{
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipUnpackError("it cannot be opened: " + message);
}

ZipHandle openArchive(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw ZipUnpackError("it cannot be opened: not a regular file");
    auto* file = new SharedFile{fd, static_cast<zip_uint64_t>(st.st_size), 0, {}};
    zip_error_init(&file->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(sharedFileCallback, file, &error);
    if (!source) {
        zip_error_fini(&file->error);
        delete file;
        openFailure(error);
    }
    zip_t* handle = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!handle) {
        zip_source_free(source); // frees `file`
        openFailure(error);
    }
    zip_error_fini(&error);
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

std::pair<std::string, std::string> splitParent(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {std::string(), name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

// Opens the folder `relative` below `root` one component at a time, never
// following a link.
Descriptor openFolder(int root, const fs::path& folder, const std::string& relative)
{
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) writeFailure("cannot open the folder", folder, errno);
    if (relative.empty()) return current;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string component = relative.substr(start, slash == std::string::npos ? slash : slash - start);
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

// The key under which a file system that ignores letter case stores a name:
// ASCII and Latin-1 letters folded to lower case. Other foldings (more
// scripts, Unicode normal forms) are met when the file is created: a name the
// file system finds taken is skipped there.
std::string foldedName(const std::string& component, const ZipUnpacker::NameFolding& folding)
{
    if (!folding.caseInsensitive) return component;
    std::string key = component;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < key.size()) {
            const auto next = static_cast<unsigned char>(key[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) key[i + 1] = static_cast<char>(next + 32);
            ++i;
        }
    }
    return key;
}

// Reads the entries' names (byte for byte, from the archive's own directory,
// so that a NUL byte is seen), kinds and modes, and decides in entry order
// what is written: a later entry never replaces or passes through an earlier
// one. Names and sizes come from the directory that was checked; an entry
// that libzip reads under another name or size is refused.
struct Plan {
    std::vector<Folder> folders; // [0] is the unpacking folder itself
    std::vector<Item> files;
    std::vector<Item> links;
};

struct FolderClaims {
    std::unordered_set<std::string> leaves; // files' folded names, per folder
};

Plan planEntries(zip_t* handle, const ZipDirectory& directory, const ZipUnpacker::NameFolding& folding)
{
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != directory.entries.size()) {
        throw ZipUnpackError("libzip reads " + std::to_string(count) + " entries where the directory lists " +
                             std::to_string(directory.entries.size()));
    }

    Plan plan;
    plan.folders.emplace_back();
    std::vector<FolderClaims> claims(1);
    // The child folder `component` of `parent`, made when missing; none when
    // a file has that name.
    const auto childFolder = [&](std::uint32_t parent, const std::string& component) -> std::optional<std::uint32_t> {
        std::string key = foldedName(component, folding);
        if (const auto it = plan.folders[parent].folders.find(key); it != plan.folders[parent].folders.end()) {
            return it->second;
        }
        if (claims[parent].leaves.count(key) != 0) return std::nullopt;
        const auto at = static_cast<std::uint32_t>(plan.folders.size());
        Folder child;
        child.component = component;
        child.name = plan.folders[parent].name.empty() ? component : plan.folders[parent].name + "/" + component;
        plan.folders[parent].folders.emplace(std::move(key), at);
        plan.folders[parent].order.push_back(at);
        plan.folders.push_back(std::move(child));
        claims.emplace_back();
        return at;
    };

    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const ZipDirectory::Entry& checked = directory.entries[index];
        Item item;
        item.index = index;
        item.name = checked.name;
        item.size = checked.uncompressedSize;

        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(handle, index, ZIP_FL_ENC_RAW, &stat) != 0) entryFailure(item.name, zip_strerror(handle));
        if (stat.valid & ZIP_STAT_MTIME) item.modified = stat.mtime;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(handle, index, 0, &system, &attributes) != 0) {
            entryFailure(item.name, zip_strerror(handle));
        }
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        const bool hasUnixMode = system == ZIP_OPSYS_UNIX && unixMode != 0;

        // The owner may always read and write what is unpacked, and enter
        // and change its folders: the rules must be able to read every file,
        // and the folder must be removable afterwards.
        if (!item.name.empty() && item.name.back() == '/') {
            item.kind = Kind::folder;
            item.name.pop_back();
            item.mode = (hasUnixMode ? (unixMode & 0777) : defaultFolderMode) | S_IRWXU;
        } else if (hasUnixMode && S_ISLNK(unixMode)) {
            item.kind = Kind::link;
        } else {
            item.mode = (hasUnixMode ? (unixMode & 0777) : defaultFileMode) | S_IRUSR | S_IWUSR;
        }
        if (!isSafeName(item.name)) continue;

        // What is written must be what was checked: libzip reads the entry
        // under the same name and size as the directory that was checked.
        const char* libzipName = zip_get_name(handle, index, ZIP_FL_ENC_RAW);
        if (!libzipName || checked.name != libzipName || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size != checked.uncompressedSize) {
            entryFailure(checked.name, "its name or declared size differs between the archive's two central directories");
        }

        // Down the folders leading to the entry, one component at a time.
        std::uint32_t parent = 0;
        bool blocked = false;
        std::size_t start = 0;
        std::size_t slash = item.name.find('/');
        for (; slash != std::string::npos; start = slash + 1, slash = item.name.find('/', start)) {
            const auto child = childFolder(parent, item.name.substr(start, slash - start));
            if (!child) {
                blocked = true;
                break;
            }
            parent = *child;
        }
        if (blocked) continue;
        const std::string leaf = item.name.substr(start);
        item.parent = parent;

        switch (item.kind) {
        case Kind::folder:
            if (const auto folder = childFolder(parent, leaf)) {
                plan.folders[*folder].mode = item.mode;
                plan.folders[*folder].modified = item.modified;
            }
            break;
        case Kind::file: {
            std::string key = foldedName(leaf, folding);
            if (plan.folders[parent].folders.count(key) == 0 && claims[parent].leaves.insert(std::move(key)).second) {
                plan.files.push_back(std::move(item));
            }
            break;
        }
        case Kind::link:
            // Made last, where nothing else has been written.
            plan.links.push_back(std::move(item));
            break;
        }
    }
    return plan;
}

// Makes the children of `at` below `fd`, each from its parent's descriptor,
// passing each one made to `made`. The depth is bounded by the directory's
// component limit.
void makeFolders(const Plan& plan, std::uint32_t at, int fd, const fs::path& folder,
                 const std::function<void(int)>& made)
{
    for (const std::uint32_t child : plan.folders[at].order) {
        const Folder& entry = plan.folders[child];
        if (::mkdirat(fd, entry.component.c_str(), 0700) != 0 && errno != EEXIST) {
            writeFailure("cannot make the folder", folder / entry.name, errno);
        }
        Descriptor next(::openat(fd, entry.component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) writeFailure("cannot open the folder", folder / entry.name, errno);
        made(next.get());
        makeFolders(plan, child, next.get(), folder, made);
    }
}

// Gives each folder below `at` its mode and time, innermost first.
void finishFolders(const Plan& plan, std::uint32_t at, int fd, const fs::path& folder)
{
    for (const std::uint32_t child : plan.folders[at].order) {
        const Folder& entry = plan.folders[child];
        Descriptor next(::openat(fd, entry.component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) writeFailure("cannot open the folder", folder / entry.name, errno);
        finishFolders(plan, child, next.get(), folder);
        if (::fchmod(next.get(), entry.mode) != 0) writeFailure("cannot set the mode of the folder", folder / entry.name, errno);
        setTimes(next.get(), entry.modified);
    }
}

// Shared by the workers: the next file to claim, the files made so far, and
// the first failure.
class Work {
public:
    Work(const std::vector<Item>& files, const CancellationToken& cancel) : files_(files), cancel_(cancel) {}

    // Creates `leaf` in `parent` exclusively. A name that the file system
    // finds taken by a file or folder this unpacking made is a duplicate under the
    // file system's own comparison (letter case, Unicode form): none is
    // returned and the entry is skipped. Anything else in the way fails.
    std::optional<Descriptor> create(int parent, const std::string& leaf, const fs::path& path)
    {
        std::lock_guard lock(createMutex_);
        Descriptor out(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            const int error = errno;
            struct stat st {};
            if (error == EEXIST && ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                created_.count({st.st_dev, st.st_ino}) != 0) {
                return std::nullopt;
            }
            writeFailure("cannot create the file", path, error);
        }
        struct stat st {};
        if (::fstat(out.get(), &st) != 0) writeFailure("cannot create the file", path, errno);
        created_.insert({st.st_dev, st.st_ino});
        return out;
    }

    // Counts the folder `fd` is open on as made by this unpacking.
    void remember(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
        std::lock_guard lock(createMutex_);
        created_.insert({st.st_dev, st.st_ino});
    }

    // None once the work has stopped; throws OperationCancelled once it is
    // cancelled.
    const Item* claim()
    {
        if (stopped()) return nullptr;
        cancel_.throwIfCancelled();
        const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
        return at < files_.size() ? &files_[at] : nullptr;
    }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    const CancellationToken& cancellation() const { return cancel_; }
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
    const CancellationToken& cancel_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
    std::mutex createMutex_;
    std::set<std::pair<dev_t, ino_t>> created_;
};

class Worker {
public:
    Worker(int archive, const Plan& plan, const fs::path& folder, int root,
           const ZipUnpacker::FileWritten& onFileWritten, Work& work)
        : archive_(archive), plan_(plan), folder_(folder), root_(root), onFileWritten_(onFileWritten), work_(work)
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
        if (parent_.get() < 0 || item.parent != parentIndex_) {
            parent_ = openFolder(root_, folder_, plan_.folders[item.parent].name);
            parentIndex_ = item.parent;
        }
        const std::string leaf = splitParent(item.name).second;
        const fs::path path = folder_ / item.name;

        std::optional<Descriptor> created = work_.create(parent_.get(), leaf, path);
        if (!created) return;
        Descriptor out = std::move(*created);
        ZipFileHandle entry(zip_fopen_index(handle, item.index, 0));
        if (!entry) entryFailure(item.name, zip_strerror(handle));
        zip_uint64_t written = 0;
        for (;;) {
            if (work_.stopped()) return;
            work_.cancellation().throwIfCancelled();
            const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (got < 0) entryFailure(item.name, zip_file_strerror(entry.get()));
            if (got == 0) break;
            // The size checked before unpacking is the most any entry writes.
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

    int archive_;
    const Plan& plan_;
    const fs::path& folder_;
    int root_;
    const ZipUnpacker::FileWritten& onFileWritten_;
    Work& work_;
    Descriptor parent_;
    std::uint32_t parentIndex_ = 0;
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

// Whether a name made in `folder` can be found under `other`.
bool findsUnder(int folder, const std::string& made, const std::string& other)
{
    const int fd = ::openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    struct stat st {};
    const bool found = ::fstatat(folder, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(folder, made.c_str(), 0);
    return found;
}

} // namespace

bool ZipUnpacker::available()
{
    return true;
}

ZipUnpacker::NameFolding ZipUnpacker::probeNameFolding(const fs::path& folder)
{
    NameFolding folding;
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return folding;
    const std::string stem = ".korvane-probe-" + std::to_string(::getpid()) + "-";
    folding.caseInsensitive = findsUnder(fd.get(), stem + "a", stem + "A");
    // "é" precomposed, then as "e" and a combining acute accent.
    folding.normalisationInsensitive = findsUnder(fd.get(), stem + "\xC3\xA9", stem + "e\xCC\x81");
    return folding;
}

void ZipUnpacker::unpack(const fs::path& archive, const fs::path& folder, const FileWritten& onFileWritten,
                         unsigned workers)
{
    Descriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw ZipUnpackError(std::string("it cannot be opened: ") + std::strerror(errno));
    ZipDirectory directory;
    try {
        directory = ZipDirectory::read(fd.get());
    } catch (const ZipDirectoryError& error) {
        throw ZipUnpackError(error.what());
    }
    unpack(fd.get(), directory, folder, onFileWritten, workers);
}

void ZipUnpacker::unpack(const fs::path& archive, const ZipDirectory& directory, const fs::path& folder,
                         const FileWritten& onFileWritten, unsigned workers)
{
    Descriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw ZipUnpackError(std::string("it cannot be opened: ") + std::strerror(errno));
    unpack(fd.get(), directory, folder, onFileWritten, workers);
}

void ZipUnpacker::unpack(int archive, const ZipDirectory& directory, const fs::path& folder,
                         const FileWritten& onFileWritten, unsigned workers, std::optional<NameFolding> folding,
                         const CancellationToken& cancel)
{
    cancel.throwIfCancelled();
    Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) writeFailure("cannot open the folder", folder, errno);
    if (!folding) folding = probeNameFolding(folder);

    ZipHandle handle = openArchive(archive);
    Plan plan = planEntries(handle.get(), directory, *folding);

    // The largest files first, so that no worker is left with one big file
    // at the end while the others idle.
    std::stable_sort(plan.files.begin(), plan.files.end(),
                     [](const Item& a, const Item& b) { return a.size > b.size; });
    cancel.throwIfCancelled();
    Work work(plan.files, cancel);
    makeFolders(plan, 0, root.get(), folder, [&work](int fd) { work.remember(fd); });
    const std::size_t threadCount = std::clamp<std::size_t>(plan.files.size(), 1, std::max(workers, 1u));
    std::vector<Worker> crew;
    crew.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) crew.emplace_back(archive, plan, folder, root.get(), onFileWritten, work);
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    try {
        for (Worker& worker : crew) threads.emplace_back(&Worker::run, &worker);
    } catch (...) {
        work.fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    work.rethrow();
    cancel.throwIfCancelled();

    for (const Item& link : plan.links) {
        cancel.throwIfCancelled();
        makeLink(handle.get(), root.get(), folder, link);
    }

    // Folder modes and times last, innermost first (writing into a folder
    // changes its time).
    finishFolders(plan, 0, root.get(), folder);
}

#endif

} // namespace korvane
