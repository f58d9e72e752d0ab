#include "core/bundle/MappedFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// The mappings alive now, for the SIGBUS handler: a fixed table of atomics,
// as a signal handler may not lock. A mapping is entered before anyone reads
// it and left before it is unmapped.
struct Guarded {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> cutShort{false};
};
constexpr int kGuardedSlots = 1024;
std::array<Guarded, kGuardedSlots> guarded;
std::size_t pageSize = 4096;
struct sigaction previousAction {};

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guarded& g : guarded) {
        const std::uintptr_t begin = g.begin.load(std::memory_order_acquire);
        const std::size_t length = g.length.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address - begin >= length) continue;
        // A page past the file's new end: put zeros in its place and go on.
        void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        const int savedErrno = errno;
        void* zeros = ::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        errno = savedErrno;
        if (zeros == MAP_FAILED) break;
        g.cutShort.store(true, std::memory_order_release);
        return;
    }
    // Not a guarded mapping: whatever would have happened without us.
    if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        // The fault repeats on return, now with the default action.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        ::sigaction(SIGBUS, &defaults, nullptr);
    }
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

int enter(void* data, std::size_t size)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    for (int i = 0; i < kGuardedSlots; ++i) {
        std::uintptr_t free = 0;
        if (guarded[i].begin.compare_exchange_strong(free, begin, std::memory_order_acq_rel)) {
            guarded[i].cutShort.store(false, std::memory_order_relaxed);
            guarded[i].length.store(size, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void leave(int slot)
{
    guarded[slot].length.store(0, std::memory_order_release);
    guarded[slot].begin.store(0, std::memory_order_release);
}

} // namespace

FileChangedError::FileChangedError(const std::filesystem::path& path, const std::string& what)
    : std::runtime_error(path.string() + ": " + what), path_(path)
{
}

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, Links links)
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
        installHandler();
        void* at = ::mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            ::close(fd);
            return std::nullopt;
        }
        mapped.data_ = at;
        mapped.slot_ = enter(at, mapped.size_);
        if (mapped.slot_ < 0) {
            // Every guard is taken: better no mapping than an unguarded one.
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1))
{
}

MappedFile::~MappedFile()
{
    if (slot_ >= 0) leave(slot_);
    if (data_) ::munmap(data_, size_);
}

std::string_view MappedFile::bytes() const
{
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view();
}

bool MappedFile::intact() const
{
    return slot_ < 0 || !guarded[slot_].cutShort.load(std::memory_order_acquire);
}

void MappedFile::requireIntact(const std::filesystem::path& path) const
{
    if (!intact()) {
        throw FileChangedError(path, "the file became shorter while it was read (" + std::to_string(size_) +
                                         " bytes when opened); scan again once it no longer changes");
    }
}

} // namespace korvane
