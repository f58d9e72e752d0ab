#include "core/services/IPAExtractor.h"

#include "core/models/KorvaneError.h"
#include "core/bundle/ContainedFiles.h"
#include "core/bundle/PathNames.h"
#include "core/bundle/ZipDirectory.h"
#include "core/bundle/ZipUnpacker.h"
#include "core/process/RuntimeEnvironment.h"
#include "core/text/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace korvane {
namespace fs = std::filesystem;

namespace {

// unzip expands *, ? and [...] in the archive name and, when anything matches,
// reads the match instead of the named file.
bool looksLikeWildcard(const std::string& path)
{
    return path.find_first_of("*?[") != std::string::npos;
}

// Closes a descriptor when it goes out of scope.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile()
    {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// Reads the archive's directory before anything is written: refuses more
// data than the cap or than the temporary folder has room for (in blocks and
// inodes), and duplicate entries (unzip would ask whether to replace them).
// Returns the directory.
ZipDirectory checkArchive(const fs::path& archive, int archiveFile, const fs::path& temporaryFolder)
{
    ZipDirectory directory;
    try {
        directory = ZipDirectory::read(archiveFile);
    } catch (const ZipDirectoryError& error) {
        throw KorvaneError::invalidArchive(archive, error.what());
    }
    const auto gib = [](std::uint64_t bytes) {
        return std::to_string((bytes + (1ull << 30) - 1) >> 30) + " GiB";
    };
    if (directory.totalUncompressedSize > IPAExtractor::maximumUnpackedBytes) {
        throw KorvaneError::invalidArchive(
            archive, "it unpacks to " + std::to_string(directory.totalUncompressedSize) +
                         " bytes, more than the limit of " + gib(IPAExtractor::maximumUnpackedBytes));
    }
    struct statvfs space {};
    if (::statvfs(temporaryFolder.c_str(), &space) == 0) {
        const std::uint64_t blockSize = space.f_frsize ? space.f_frsize : space.f_bsize;
        const IPAExtractor::SpaceNeeded needed = IPAExtractor::spaceNeeded(directory, blockSize);
        const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * blockSize;
        if (needed.bytes > available) {
            throw KorvaneError::invalidArchive(
                archive, "it unpacks to " + std::to_string(needed.bytes) + " bytes on disk, but " +
                             temporaryFolder.parent_path().string() + " has only " + std::to_string(available) +
                             " bytes free");
        }
        // A file system without a fixed number of inodes reports none.
        if (space.f_files != 0 && needed.inodes > space.f_favail) {
            throw KorvaneError::invalidArchive(
                archive, "it holds " + std::to_string(needed.inodes) + " entries, but " +
                             temporaryFolder.parent_path().string() + " has only " +
                             std::to_string(space.f_favail) + " free inodes");
        }
    }
    std::set<std::string_view> names;
    for (const ZipDirectory::Entry& entry : directory.entries) {
        if (!entry.name.empty() && entry.name.back() == '/') continue; // folders may repeat
        if (!names.insert(entry.name).second) {
            throw KorvaneError::invalidArchive(archive, "it holds the entry \"" + entry.name + "\" twice");
        }
    }
    return directory;
}

// After unzip: gives the owner u+rwx on every folder and u+rw on every file,
// whatever the archive said, and refuses a file larger than its entry
// declares (unzip does not hold entries to their sizes). `declared` maps
// names to sizes; a file unzip wrote under a changed name is held to the
// largest size. Links are left as they are. Depth is bounded by the
// directory's component limit.
void settleUnzipped(const fs::path& archive, int folder, const std::string& relative,
                    const std::unordered_map<std::string, std::uint64_t>& declared, std::uint64_t largest)
{
    const int listing = ::dup(folder);
    if (listing < 0) throw std::system_error(errno, std::generic_category(), "dup");
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        throw std::system_error(errno, std::generic_category(), "cannot list the unpacked folder");
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(folder, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
            OpenFile child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.fd < 0) throw fs::filesystem_error("cannot open the folder", path, std::error_code(errno, std::generic_category()));
            settleUnzipped(archive, child.fd, path, declared, largest);
        } else if (S_ISREG(st.st_mode)) {
            const auto found = declared.find(path);
            const std::uint64_t limit = found != declared.end() ? found->second : largest;
            if (static_cast<std::uint64_t>(st.st_size) > limit) {
                throw KorvaneError::invalidArchive(archive, "the entry \"" + path + "\" holds more data than its declared size (" +
                                                                std::to_string(limit) + " bytes)");
            }
            ::fchmodat(folder, name.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR, 0);
        }
    }
}

// Opens every folder below `folder` to its owner, so that it can be removed.
void openUpFolders(int folder)
{
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        ::fchmodat(folder, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
        OpenFile child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.fd >= 0) openUpFolders(child.fd);
    }
}

// The first Payload/*.app by name, so that every machine picks the same one.
fs::path payloadApp(const fs::path& archive, const fs::path& temporaryFolder)
{
    const fs::path payload = temporaryFolder / "Payload";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(payload, ec))) {
        throw KorvaneError::invalidArchive(archive, "it holds no Payload folder");
    }
    std::vector<fs::path> apps;
    for (fs::directory_iterator it(payload, ec), end; !ec && it != end; it.increment(ec)) {
        if (PathNames::extension(it->path()) == "app") apps.push_back(it->path());
    }
    if (ec) throw fs::filesystem_error("cannot list the Payload folder", payload, ec);
    if (apps.empty()) throw KorvaneError::appNotFound("No .app found under IPA Payload");
    std::sort(apps.begin(), apps.end());
    const fs::path& first = apps.front();
    if (!ContainedFiles::isFolderInside(temporaryFolder, first)) {
        throw KorvaneError::invalidArchive(
            archive, "Payload/" + first.filename().string() + " is not a folder inside the archive");
    }
    return first;
}

} // namespace

IPAExtractor::IPAExtractor(std::shared_ptr<ProcessRunning> runner, const DeveloperTools& tools, Unpacking unpacking)
    : runner_(std::move(runner)), tools_(tools), unpacking_(unpacking)
{
}

bool IPAExtractor::unpacksInProcess() const
{
    switch (unpacking_) {
    case Unpacking::tool: return false;
    case Unpacking::library: return true;
    case Unpacking::automatic: break;
    }
    return ZipUnpacker::available() && !RuntimeEnvironment::prefersUnzipTool();
}

void IPAExtractor::runUnzip(fs::path archive, const fs::path& temporaryFolder, const ZipDirectory& directory,
                            const CancellationToken& cancel) const
{
    cancel.throwIfCancelled();
    std::optional<fs::path> archiveLink;
    if (looksLikeWildcard(archive.string())) {
        // A link with a name no archive entry can predict stands in for
        // a name unzip would read as a pattern.
        archiveLink = temporaryFolder / (".korvane-archive-" + Uuid::random().text() + ".ipa");
        fs::create_symlink(archive, *archiveLink);
        archive = *archiveLink;
    }

    // unzip holds no entry to its declared size: the kernel stops any file
    // from growing past the largest declared entry (the child is ended by
    // SIGXFSZ), and each file is compared with its own entry afterwards.
    std::uint64_t largest = 0;
    for (const ZipDirectory::Entry& entry : directory.entries) largest = std::max(largest, entry.uncompressedSize);
    const std::string blocks = std::to_string(std::max<std::uint64_t>(1, (largest + 511) / 512));
    // -n: never overwrite and so never ask.
    const ProcessInvocation unzip{
        .executable = tools_.unzip,
        .arguments = {"-q", "-n", archive.string(), "-d", temporaryFolder.string()},
    };
    ProcessInvocation limited{
        .executable = "/bin/sh",
        // POSIX counts ulimit -f in blocks of 512 bytes.
        .arguments = {"-c", "ulimit -f \"$1\" && shift && exec \"$@\"", "korvane-unzip", blocks,
                      unzip.executable.string()},
    };
    limited.arguments.insert(limited.arguments.end(), unzip.arguments.begin(), unzip.arguments.end());
    const ProcessOutput output = runner_->run(limited);
    if (archiveLink) {
        std::error_code ignored;
        fs::remove(*archiveLink, ignored);
    }
    // Ended by whoever cancelled: what it left is not judged.
    cancel.throwIfCancelled();

    // A file cut at the limit is larger than its own entry declares (unless
    // it is the largest): that is what is reported, also when unzip failed
    // on it (it is ended by SIGXFSZ, or, where that signal is ignored, fails
    // its write).
    std::unordered_map<std::string, std::uint64_t> declared;
    for (const ZipDirectory::Entry& entry : directory.entries) declared.emplace(entry.name, entry.uncompressedSize);
    OpenFile folder(::open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) throw fs::filesystem_error("cannot open the folder", temporaryFolder, std::error_code(errno, std::generic_category()));
    settleUnzipped(archive, folder.fd, "", declared, largest);
    if (output.exitCode == SIGXFSZ) {
        throw KorvaneError::invalidArchive(archive, "an entry holds more data than its declared size");
    }
    if (output.exitCode != 0) throw KorvaneError::processFailed(unzip.commandText(), output.merged());
}

IPAExtractor::SpaceNeeded IPAExtractor::spaceNeeded(const ZipDirectory& directory, std::uint64_t blockSize)
{
    blockSize = std::max<std::uint64_t>(blockSize, 1);
    SpaceNeeded needed;
    for (const ZipDirectory::Entry& entry : directory.entries) {
        // Every entry, a folder or an empty file too, takes an inode and at
        // least one block.
        const std::uint64_t blocks = std::max<std::uint64_t>(1, entry.uncompressedSize / blockSize +
                                                                    (entry.uncompressedSize % blockSize != 0));
        needed.bytes += blocks * blockSize;
        ++needed.inodes;
    }
    return needed;
}

std::optional<std::string> IPAExtractor::scannedAppName(const ZipDirectory& directory)
{
    std::optional<std::string> first;
    for (const ZipDirectory::Entry& entry : directory.entries) {
        if (entry.name.rfind("Payload/", 0) != 0) continue;
        const std::size_t end = entry.name.find('/', 8);
        const std::string name = entry.name.substr(8, end == std::string::npos ? end : end - 8);
        if (name.empty() || PathNames::extension(fs::path(name)) != "app") continue;
        if (!first || fs::path(name) < fs::path(*first)) first = name;
    }
    return first;
}

void IPAExtractor::removeUnpackingFolder(const fs::path& folder, std::error_code& ec)
{
    {
        OpenFile fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.fd >= 0) openUpFolders(fd.fd);
    }
    ec.clear();
    fs::remove_all(folder, ec);
}

IPAExtractionResult IPAExtractor::extractAppBundle(const fs::path& ipaURL, const FileWritten& onFileWritten,
                                                   const CancellationToken& cancel) const
{
    cancel.throwIfCancelled();
    // Absolute, so a name starting with "-" cannot pass for an option; ".."
    // stays as written, since collapsing it without the disk would change
    // which file a path through a link names.
    fs::path archive = fs::absolute(ipaURL);
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        // unzip would try "<name>.zip" and unpack that instead.
        throw KorvaneError::invalidArchive(archive, fs::exists(archive, ec) ? "it is not a regular file"
                                                                             : "no such file");
    }

    const fs::path temporaryBase = PathNames::temporaryFolder();
    const fs::path temporaryFolder = temporaryBase / ("Korvane_IPA_" + Uuid::random().text());
    if (!fs::create_directories(temporaryFolder, ec) || ec) {
        throw fs::filesystem_error("cannot make the unpacking folder", temporaryFolder, ec);
    }
    try {
        // Opened once: the directory is checked on this open file, and the
        // in-process unpacker reads this same file, whatever happens to the
        // path meanwhile.
        const OpenFile archiveFile(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (archiveFile.fd < 0) throw KorvaneError::invalidArchive(archive, std::string("cannot open it: ") + std::strerror(errno));
        const ZipDirectory directory = checkArchive(archive, archiveFile.fd, temporaryFolder);
        if (unpacksInProcess()) {
            // Only the files of the app that will be scanned reach the hook.
            FileWritten scannedOnly;
            if (onFileWritten) {
                if (const auto app = scannedAppName(directory)) {
                    const std::string prefix = (temporaryFolder / "Payload" / *app).string() + "/";
                    scannedOnly = [prefix, &onFileWritten](const fs::path& file) {
                        if (file.native().compare(0, prefix.size(), prefix) == 0) onFileWritten(file);
                    };
                }
            }
            try {
                ZipUnpacker::unpack(archiveFile.fd, directory, temporaryFolder, scannedOnly,
                                    ZipUnpacker::defaultWorkerCount(), std::nullopt, cancel);
            } catch (const ZipUnpackError& error) {
                throw KorvaneError::invalidArchive(archive, error.what());
            }
        } else {
            runUnzip(archive, temporaryFolder, directory, cancel);
        }
        cancel.throwIfCancelled();

        return IPAExtractionResult{payloadApp(archive, temporaryFolder), temporaryFolder};
    } catch (...) {
        std::error_code ignored;
        removeUnpackingFolder(temporaryFolder, ignored);
        throw;
    }
}

} // namespace korvane
