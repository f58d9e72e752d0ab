#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// A file that changed under the scan while it was read (it shrank, for
// instance while a bundle is being rebuilt): its contents cannot be judged.
class FileChangedError : public std::runtime_error {
public:
    FileChangedError(const std::filesystem::path& path, const std::string& what);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A regular file's bytes, mapped read-only for as long as this lives: the
// way the scan reads binaries it looks into here and there, so that a large
// one costs no copy and no zero-filled buffer. The file is opened without
// waiting on a FIFO.
//
// The mapping is guarded: a file that shrinks while it is mapped would end
// the whole process with SIGBUS at the first read past its new end. Instead,
// each page read past the end reads as zeros and the mapping remembers it;
// whoever read the bytes asks intact() (or calls requireIntact) before
// trusting what it read.
class MappedFile {
public:
    enum class Links { follow, refuse };

    // Nothing when the file cannot be opened (or, with Links::refuse, is a
    // link), is not a regular file or cannot be mapped. An empty file maps to
    // no bytes.
    static std::optional<MappedFile> open(const std::filesystem::path& path, Links links = Links::follow);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const;

    // False once a read found the file shorter than when it was mapped.
    bool intact() const;
    // Throws FileChangedError naming `path` unless intact().
    void requireIntact(const std::filesystem::path& path) const;

private:
    MappedFile() = default;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1; // in the table the SIGBUS handler reads
};

} // namespace korvane
