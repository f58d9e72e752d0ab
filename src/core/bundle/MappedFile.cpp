#include "core/bundle/MappedFile.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, Links links, bool sequential)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    MappedFile mapped;
    mapped.size_ = static_cast<std::size_t>(info.st_size);
    if (mapped.size_ > 0) {
        void* at = ::mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            ::close(fd);
            return std::nullopt;
        }
        if (sequential) ::madvise(at, mapped.size_, MADV_SEQUENTIAL);
        mapped.data_ = at;
    }
    ::close(fd);
    return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MappedFile::~MappedFile()
{
    if (data_) ::munmap(data_, size_);
}

std::string_view MappedFile::bytes() const
{
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view();
}

void MappedFile::release(std::size_t length) const
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t whole = std::min(length, size_) / page * page;
    if (data_ && whole > 0) ::madvise(data_, whole, MADV_DONTNEED);
}

} // namespace korvane
