#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvane {

// A regular file's bytes, mapped read-only for as long as this lives: the
// one way the scan reads whole binaries, so that a large one costs no copy
// and no zero-filled buffer. The file is opened without waiting on a FIFO.
class MappedFile {
public:
    enum class Links { follow, refuse };

    // Nothing when the file cannot be opened (or, with Links::refuse, is a
    // link), is not a regular file or cannot be mapped. An empty file maps to
    // no bytes. `sequential` tells the system it is read front to back.
    static std::optional<MappedFile> open(const std::filesystem::path& path, Links links = Links::follow,
                                          bool sequential = false);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const;

    // Gives back the pages of the first `length` bytes, which a front-to-back
    // reader has passed: they stay in the page cache and come back if read.
    void release(std::size_t length) const;

private:
    MappedFile() = default;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace korvane
