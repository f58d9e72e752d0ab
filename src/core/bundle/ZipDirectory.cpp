#include "core/bundle/ZipDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxCommentSize = 0xFFFF;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::uint64_t localHeaderSize = 30;
// No real app comes near this many files; a directory claiming more is refused
// before it is read.
constexpr std::uint64_t maxEntries = 2'000'000;
// A central directory larger than this is refused before it is loaded.
constexpr std::uint64_t maxDirectoryBytes = 512ull * 1024 * 1024;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t u64(const unsigned char* p) { return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32; }

[[noreturn]] void fail(const std::string& what) { throw ZipDirectoryError(what); }

// Reads by position from a descriptor it does not own.
class File {
public:
    explicit File(int fd) : fd_(fd)
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fail(std::string("cannot read the archive: ") + std::strerror(errno));
        if (!S_ISREG(st.st_mode)) fail("it is not a regular file");
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    std::uint64_t size() const { return size_; }
    std::vector<unsigned char> read(std::uint64_t offset, std::uint64_t length)
    {
        if (offset > size_ || length > size_ - offset) fail("the archive's directory points beyond its end");
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) fail("cannot read the archive");
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

void checkName(const std::string& name)
{
    if (name.size() > ZipDirectory::maximumNameLength()) {
        fail("it holds an entry name of " + std::to_string(name.size()) + " bytes, longer than the limit of " +
             std::to_string(ZipDirectory::maximumNameLength()));
    }
    std::size_t components = 1;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        if (slash + 1 < name.size()) ++components;
    }
    if (components > ZipDirectory::maximumNameComponents) {
        fail("it holds an entry " + std::to_string(components) + " levels deep, deeper than the limit of " +
             std::to_string(ZipDirectory::maximumNameComponents));
    }
}

} // namespace

std::size_t ZipDirectory::maximumNameLength()
{
    return PATH_MAX - 1;
}

ZipDirectory ZipDirectory::read(const std::filesystem::path& archive)
{
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(std::string("cannot open the archive: ") + std::strerror(errno));
    try {
        ZipDirectory directory = read(fd);
        ::close(fd);
        return directory;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

ZipDirectory ZipDirectory::read(int archiveDescriptor)
{
    File file(archiveDescriptor);
    if (file.size() < endRecordSize) fail("it is not a ZIP archive (too short)");

    // The end record is the last thing in the file, followed only by its
    // comment: search backwards for its signature.
    const std::uint64_t tailLength = std::min<std::uint64_t>(file.size(), endRecordSize + maxCommentSize);
    const std::uint64_t tailStart = file.size() - tailLength;
    const std::vector<unsigned char> tail = file.read(tailStart, tailLength);
    std::size_t at = tail.size() - endRecordSize + 1;
    bool found = false;
    while (at-- > 0) {
        if (u32(&tail[at]) == endSignature && at + endRecordSize + u16(&tail[at + 20]) <= tail.size()) {
            found = true;
            break;
        }
    }
    if (!found) fail("it is not a ZIP archive (no end of central directory record)");
    const unsigned char* end = &tail[at];
    std::uint64_t count = u16(end + 10);
    std::uint64_t directorySize = u32(end + 12);
    std::uint64_t directoryOffset = u32(end + 16);

    const std::uint64_t endOffset = tailStart + at;
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        if (endOffset < 20) fail("its ZIP64 end record is missing");
        const auto locator = file.read(endOffset - 20, 20);
        if (u32(locator.data()) != zip64LocatorSignature) fail("its ZIP64 end record is missing");
        const auto record = file.read(u64(locator.data() + 8), 56);
        if (u32(record.data()) != zip64EndSignature) fail("its ZIP64 end record is damaged");
        count = u64(record.data() + 32);
        directorySize = u64(record.data() + 40);
        directoryOffset = u64(record.data() + 48);
    }
    if (count > maxEntries) fail("it lists " + std::to_string(count) + " entries, more than the limit of " + std::to_string(maxEntries));
    if (directorySize > maxDirectoryBytes) fail("its central directory is larger than 512 MiB");

    const std::vector<unsigned char> directory = file.read(directoryOffset, directorySize);
    ZipDirectory result;
    result.entries.reserve(static_cast<std::size_t>(count));
    struct Span {
        std::uint64_t start;
        std::uint64_t end;
        std::uint64_t entry;
    };
    std::vector<Span> spans;
    spans.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, directorySize / centralHeaderSize)));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (directory.size() - pos < centralHeaderSize || u32(&directory[pos]) != centralSignature) {
            fail("its central directory is damaged at entry " + std::to_string(i + 1));
        }
        const unsigned char* h = &directory[pos];
        std::uint64_t uncompressed = u32(h + 24);
        const std::size_t nameLength = u16(h + 28);
        const std::size_t extraLength = u16(h + 30);
        const std::size_t commentLength = u16(h + 32);
        if (directory.size() - pos - centralHeaderSize < nameLength + extraLength + commentLength) {
            fail("its central directory is damaged at entry " + std::to_string(i + 1));
        }
        std::string name(reinterpret_cast<const char*>(h + centralHeaderSize), nameLength);
        checkName(name);
        std::uint64_t compressed = u32(h + 20);
        std::uint64_t offset = u32(h + 42);
        if (uncompressed == 0xFFFFFFFF || compressed == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
            // The ZIP64 extra field holds, in order, only the values whose
            // 32-bit fields are saturated.
            const unsigned char* extra = h + centralHeaderSize + nameLength;
            for (std::size_t e = 0; e + 4 <= extraLength;) {
                const std::uint16_t id = u16(extra + e);
                const std::uint16_t size = u16(extra + e + 2);
                if (e + 4 + size > extraLength) break;
                if (id == 0x0001) {
                    std::size_t next = e + 4;
                    for (std::uint64_t* value : {&uncompressed, &compressed, &offset}) {
                        if (*value != 0xFFFFFFFF || next + 8 > e + 4 + size) continue;
                        *value = u64(extra + next);
                        next += 8;
                    }
                    break;
                }
                e += 4 + size;
            }
            if (uncompressed == 0xFFFFFFFF) fail("entry \"" + name + "\" has no ZIP64 size");
        }
        // The span an entry's local header and data take at least.
        if (offset < file.size() && compressed <= file.size()) {
            spans.push_back({offset, offset + localHeaderSize + compressed, i});
        }
        if (result.totalUncompressedSize > std::numeric_limits<std::uint64_t>::max() - uncompressed) {
            fail("its sizes overflow");
        }
        result.totalUncompressedSize += uncompressed;
        result.entries.push_back(Entry{std::move(name), uncompressed});
        pos += centralHeaderSize + nameLength + extraLength + commentLength;
    }
    // No two entries may share bytes of the archive: entries pointing into
    // one another's data make a small archive unpack to any size.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (std::size_t k = 1; k < spans.size(); ++k) {
        if (spans[k].start < spans[k - 1].end) {
            const auto [first, second] = std::minmax(spans[k - 1].entry, spans[k].entry);
            fail("its entries " + std::to_string(first + 1) + " and " + std::to_string(second + 1) +
                 " overlap in the archive");
        }
    }
    return result;
}

} // namespace korvane
