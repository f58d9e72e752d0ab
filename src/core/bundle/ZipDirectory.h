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
struct ZipDirectory {
    struct Entry {
        std::string name;
        std::uint64_t uncompressedSize = 0;
    };
    std::vector<Entry> entries;
    std::uint64_t totalUncompressedSize = 0;

    // Throws ZipDirectoryError with what is wrong.
    static ZipDirectory read(const std::filesystem::path& archive);
};

class ZipDirectoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane
