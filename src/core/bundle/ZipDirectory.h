#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// The central directory of a ZIP archive, read without unpacking anything:
// enough to know, before an .ipa is unpacked, how much it will write and
// whether it is well-formed. Reads the end record (and its ZIP64 form) and
// every central header; every offset and length is checked against the file.
// Entries whose local header and data overlap another's (a small archive
// whose entries all point at the same data unpacks to any size) refuse the
// archive.
//
// Names are refused, and with them the archive, when they are longer than the
// platform's path limit or have more than maximumNameComponents components:
// such an entry cannot be a real bundle file (the bundle walks stop 64
// folders down) and would only cost time and memory to unpack.
struct ZipDirectory {
    struct Entry {
        std::string name;
        std::uint64_t uncompressedSize = 0;
    };
    std::vector<Entry> entries;
    std::uint64_t totalUncompressedSize = 0;

    // Payload, the .app, 64 folders and the file itself.
    static constexpr std::size_t maximumNameComponents = 67;
    // PATH_MAX less one for the terminating NUL.
    static std::size_t maximumNameLength();

    // Throws ZipDirectoryError with what is wrong.
    static ZipDirectory read(const std::filesystem::path& archive);
    // The same, on a file already open for reading (read with pread, so the
    // descriptor's offset is left alone and other readers may share it).
    static ZipDirectory read(int archiveDescriptor);
};

class ZipDirectoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane
