#include "support/ZipWriter.h"

#include "support/ByteWriter.h"
#include "support/TestPaths.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <zlib.h>

namespace korvane::test {

namespace detail {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint16_t kVersionNeeded = 10;              // 1.0: stored members
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;   // unix host, so unzip honours the mode
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kVersionNeededDeflate = 20;         // 2.0: deflate
constexpr std::uint16_t kDosTime = 0;                     // 00:00:00
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeRegular = 0100000;
constexpr std::uint32_t kTypeDirectory = 0040000;
constexpr std::uint32_t kTypeSymlink = 0120000;

std::uint32_t crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint16_t checked16(std::size_t value, const char* what)
{
    if (value > 0xFFFF) throw std::length_error(std::string(what) + " does not fit in 16 bits");
    return static_cast<std::uint16_t>(value);
}

bool hasNonAscii(const std::string& s)
{
    for (unsigned char c : s) {
        if (c >= 0x80) return true;
    }
    return false;
}

// Raw deflate (no zlib header), as ZIP members hold it.
std::string deflateRaw(std::string_view bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

} // namespace detail

using namespace detail;

ZipWriter& ZipWriter::file(std::string name, std::string content, std::uint32_t permissions)
{
    return entry({std::move(name), std::move(content), kTypeRegular | (permissions & 07777)});
}

ZipWriter& ZipWriter::directory(std::string name, std::uint32_t permissions)
{
    if (name.empty() || name.back() != '/') name += '/';
    return entry({std::move(name), {}, kTypeDirectory | (permissions & 07777)});
}

ZipWriter& ZipWriter::symlink(std::string name, std::string target)
{
    return entry({std::move(name), std::move(target), kTypeSymlink | 0755});
}

ZipWriter& ZipWriter::entry(ZipEntry raw)
{
    checked16(raw.name.size(), "entry name length");
    checked32(raw.content.size(), "entry size");
    if (entries_.size() == 0xFFFF) throw std::length_error("more than 65535 entries need ZIP64");
    entries_.push_back(std::move(raw));
    return *this;
}

std::string ZipWriter::build() const
{
    std::string out;
    ByteWriter w(out);
    std::vector<std::uint32_t> localOffsets;
    std::vector<std::uint32_t> crcs;

    std::vector<std::uint32_t> compressedSizes;
    for (const ZipEntry& e : entries_) {
        const std::uint32_t crc = crc32(e.content);
        crcs.push_back(crc);
        const std::string data = e.deflated ? deflateRaw(e.content) : e.content;
        compressedSizes.push_back(checked32(data.size(), "compressed size"));
        localOffsets.push_back(checked32(w.size(), "local header offset"));
        w.le32(kLocalHeaderSignature);
        w.le16(e.deflated ? kVersionNeededDeflate : kVersionNeeded);
        w.le16(hasNonAscii(e.name) ? kFlagUtf8Name : 0);
        w.le16(e.deflated ? kMethodDeflated : kMethodStored);
        w.le16(kDosTime);
        w.le16(kDosDate);
        w.le32(crc);
        w.le32(compressedSizes.back());
        w.le32(static_cast<std::uint32_t>(e.content.size()));
        w.le16(static_cast<std::uint16_t>(e.name.size()));
        w.le16(0);  // extra field length
        w.bytes(e.name);
        w.bytes(data);
    }

    const std::uint32_t directoryOffset = checked32(w.size(), "central directory offset");
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ZipEntry& e = entries_[i];
        const bool isDirectory = (e.mode & kTypeMask) == kTypeDirectory;
        w.le32(kCentralHeaderSignature);
        w.le16(kVersionMadeBy);
        w.le16(e.deflated ? kVersionNeededDeflate : kVersionNeeded);
        w.le16(hasNonAscii(e.name) ? kFlagUtf8Name : 0);
        w.le16(e.deflated ? kMethodDeflated : kMethodStored);
        w.le16(kDosTime);
        w.le16(kDosDate);
        w.le32(crcs[i]);
        w.le32(compressedSizes[i]);
        w.le32(static_cast<std::uint32_t>(e.content.size()));
        w.le16(static_cast<std::uint16_t>(e.name.size()));
        w.le16(0);  // extra field length
        w.le16(0);  // comment length
        w.le16(0);  // disk number
        w.le16(0);  // internal attributes
        w.le32((e.mode << 16) | (isDirectory ? kDosDirectoryAttribute : 0));
        w.le32(localOffsets[i]);
        w.bytes(e.name);
    }
    const std::uint32_t directorySize = checked32(w.size() - directoryOffset, "central directory size");

    w.le32(kEndSignature);
    w.le16(0);  // this disk
    w.le16(0);  // disk with the central directory
    w.le16(static_cast<std::uint16_t>(entries_.size()));
    w.le16(static_cast<std::uint16_t>(entries_.size()));
    w.le32(directorySize);
    w.le32(directoryOffset);
    w.le16(0);  // comment length
    checked32(w.size(), "archive size");
    return out;
}

void ZipWriter::write(const std::filesystem::path& archivePath) const
{
    writeFile(archivePath, build());
}

} // namespace korvane::test
