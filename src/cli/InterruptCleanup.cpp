#include "cli/InterruptCleanup.h"

#include "core/process/ProcessRunner.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace korvane::cli {

namespace fs = std::filesystem;

namespace {

// Sent by the destructor to end the watcher after a normal finish.
constexpr int stopSignal = SIGUSR2;

// How long a tool may take to end after SIGTERM before it is killed.
constexpr std::chrono::milliseconds childGracePeriod{500};

std::atomic<bool> interruptedFlag{false};

// A tool may still be writing into the folder while it is removed, so try a
// few times before giving up.
void removeFolder(const fs::path& folder)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!fs::exists(folder, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

InterruptCleanup::InterruptCleanup(std::FILE* err) : err_(err)
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (!ec) {
        std::string pattern = (base / "korvane-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            folder_ = fs::path(pattern);
            if (const char* tmpdir = std::getenv("TMPDIR")) previousTmpdir_ = tmpdir;
            ::setenv("TMPDIR", pattern.c_str(), 1);
        }
    }

    sigemptyset(&watched_);
    sigaddset(&watched_, SIGINT);
    sigaddset(&watched_, SIGTERM);
    sigaddset(&watched_, SIGHUP);
    sigaddset(&watched_, SIGQUIT);
    // Blocked, a write to a closed pipe fails with EPIPE in the writing
    // thread instead of ending the program before it has cleaned up.
    sigaddset(&watched_, SIGPIPE);
    sigaddset(&watched_, stopSignal);
    pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);

    watcher_ = std::thread([this] {
        int signal = 0;
        while (sigwait(&watched_, &signal) == 0) {
            if (signal == stopSignal) return;
            interruptedFlag.store(true);
            cancellation_.cancel();
            if (signal != SIGPIPE) {
                std::fputs("\nkorvane: interrupted; removing temporary files\n", err_);
                std::fflush(err_);
            }
            // Each tool runs in a process group of its own, out of the
            // terminal's reach: end them, and whatever they started, first.
            ProcessRunner::terminateRunningChildren(childGracePeriod);
            if (folder_) removeFolder(*folder_);
            std::_Exit(128 + signal);
        }
    });
}

bool InterruptCleanup::interrupted() { return interruptedFlag.load(); }

InterruptCleanup::~InterruptCleanup()
{
    pthread_kill(watcher_.native_handle(), stopSignal);
    watcher_.join();
    if (folder_) removeFolder(*folder_);
    if (previousTmpdir_) ::setenv("TMPDIR", previousTmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    // A write to a closed pipe left SIGPIPE pending on this thread; taken
    // here, it cannot end the program once the mask is restored.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

} // namespace korvane::cli
