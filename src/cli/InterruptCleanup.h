#pragma once

#include "core/models/CancellationToken.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace korvane::cli {

// Keeps the temporary files of one scan in a private folder (TMPDIR points
// there while the object lives) and removes that folder when the command is
// interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE sent to it), so an
// aborted scan leaves nothing behind: the running tools' process groups are
// ended (SIGTERM, then SIGKILL after a short grace), the folder removed, and
// the command exits at once with 128 + the signal number. A write to a
// closed pipe fails with EPIPE instead of killing the command.
//
// Construct it before any other thread starts: the signals are blocked in
// the calling thread and every thread it starts, and one watcher thread
// waits for them.
class InterruptCleanup {
public:
    explicit InterruptCleanup(std::FILE* err);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // None when the private folder could not be made; the scan then uses the
    // temporary folder as it is.
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    // True from the moment an interrupting signal arrives: the command is
    // ending, and failures of the tools it ends are not worth reporting.
    static bool interrupted();

    // Cancelled as an interrupting signal arrives, before the running tools
    // are ended: a scan given it starts no tool after that, so none can
    // outlive the command.
    const CancellationToken& cancellation() const { return cancellation_; }

private:
    std::FILE* err_;
    std::optional<std::filesystem::path> folder_;
    std::optional<std::string> previousTmpdir_;
    sigset_t watched_{};
    sigset_t previousMask_{};
    CancellationToken cancellation_;
    std::thread watcher_;
};

} // namespace korvane::cli
