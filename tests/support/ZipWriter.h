#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

// One archive member, stored exactly as given. The mode is a full unix
// st_mode (type and permission bits); it goes into the high half of the
// external attributes, where unzip reads it back.
struct ZipEntry {
    std::string name;     // verbatim: "../x", "/abs" and "dir/" are all kept as they are
    std::string content;  // a file's bytes, or a symbolic link's target
    std::uint32_t mode = 0100644;
    bool deflated = false; // compressed with deflate instead of stored
};

// Writes a .zip archive in memory: stored or deflated members with CRC-32,
// local headers, the central directory and the end record, in entry order.
// No ZIP64: more than 65535 entries or a size past 32 bits throws
// std::length_error.
class ZipWriter {
public:
    ZipWriter& file(std::string name, std::string content, std::uint32_t permissions = 0644);
    // A trailing "/" is added when missing, as archivers mark directories.
    ZipWriter& directory(std::string name, std::uint32_t permissions = 0755);
    ZipWriter& symlink(std::string name, std::string target);
    ZipWriter& entry(ZipEntry raw);

    const std::vector<ZipEntry>& entries() const { return entries_; }

    std::string build() const;
    // Writes build() to a file, creating its parent folders.
    void write(const std::filesystem::path& archivePath) const;

private:
    std::vector<ZipEntry> entries_;
};

} // namespace korvane::test
