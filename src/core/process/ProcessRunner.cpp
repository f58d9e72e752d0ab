#include "core/process/ProcessRunner.h"

#include "core/text/Utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <system_error>
#include <utility>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <libproc.h>
#endif

extern char** environ;

namespace korvane {

namespace {

[[noreturn]] void throwError(int code, const std::string& what)
{
    throw std::system_error(code, std::generic_category(), what);
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    void reset()
    {
        // close() is not retried on EINTR: on Linux the descriptor is gone
        // either way, and a retry could close one another thread just opened.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Both ends are close-on-exec from the start, so a child spawned at the same
// moment by another thread does not inherit them and hold our pipe open.
Pipe makePipe()
{
    int fds[2];
#if defined(__APPLE__)
    // No pipe2 here: the flag is set right after creation, which leaves a
    // short window for concurrent spawns.
    if (::pipe(fds) != 0) throwError(errno, "pipe");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) throwError(errno, "pipe");
#endif
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Children that are running now, by pid. Each has a session and so a
// process group of its own, whose id is its pid.
struct ChildRegistry {
    std::mutex mutex;
    std::set<pid_t> running;
    bool closing = false;
};

ChildRegistry& registry()
{
    static ChildRegistry* instance = new ChildRegistry; // never destroyed: used until _Exit
    return *instance;
}

// Registers a child that has just started; after terminateRunningChildren
// it is ended at once instead.
void registerChild(pid_t pid)
{
    ChildRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.closing) ::kill(-pid, SIGKILL);
    r.running.insert(pid);
}

void unregisterChild(pid_t pid)
{
    ChildRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.running.erase(pid);
}

// Passes streamed output on in whole characters: the bytes of a character cut
// by a read wait for the rest, and bytes that can never form one arrive as
// U+FFFD.
class StreamDecoder {
public:
    template <class Emit>
    void feed(std::string_view piece, Emit emit)
    {
        if (pending_.empty()) {
            const std::size_t tail = incompleteUtf8Tail(piece);
            const std::string_view whole = piece.substr(0, piece.size() - tail);
            if (isValidUtf8(whole)) {
                if (!whole.empty()) emit(whole);
            } else {
                emit(std::string_view(lenientUtf8(std::string(whole))));
            }
            pending_.assign(piece.substr(piece.size() - tail));
            return;
        }
        std::string joined = std::move(pending_);
        joined.append(piece);
        pending_.clear();
        feed(joined, emit);
    }

    template <class Emit>
    void finish(Emit emit)
    {
        if (!pending_.empty()) emit(std::string_view(lenientUtf8(std::move(pending_))));
        pending_.clear();
    }

private:
    std::string pending_;
};

// Bytes the C interfaces cannot carry would silently cut an argument or a
// variable short; refuse them instead of starting a different command.
void checkCarriable(const ProcessInvocation& invocation)
{
    const auto refuse = [&](const std::string& why) {
        throwError(EINVAL, "cannot start " + invocation.executable.string() + ": " + why);
    };
    const std::string& path = invocation.executable.native();
    if (path.find('\0') != std::string::npos) refuse("the executable path contains a NUL byte");
    for (std::size_t i = 0; i < invocation.arguments.size(); ++i) {
        if (invocation.arguments[i].find('\0') != std::string::npos) {
            refuse("argument " + std::to_string(i + 1) + " contains a NUL byte");
        }
    }
    if (invocation.currentDirectory && invocation.currentDirectory->native().find('\0') != std::string::npos) {
        refuse("the working folder contains a NUL byte");
    }
    for (const auto& [name, value] : invocation.environment) {
        if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
            refuse("invalid environment variable name \"" + name + "\"");
        }
        if (value.find('\0') != std::string::npos) {
            refuse("the value of environment variable " + name + " contains a NUL byte");
        }
    }
}

// The caller's environment with every given variable laid over it: a given
// name replaces every inherited entry of that name, the rest stay as they are.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (overrides.count(name) == 0) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + '=' + value);
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnFileActions {
public:
    SpawnFileActions()
    {
        if (const int rc = ::posix_spawn_file_actions_init(&actions_); rc != 0) {
            throwError(rc, "posix_spawn_file_actions_init");
        }
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    void dup2(int fd, int target)
    {
        check(::posix_spawn_file_actions_adddup2(&actions_, fd, target), "posix_spawn_file_actions_adddup2");
    }
    void openReadOnly(int target, const char* path)
    {
        check(::posix_spawn_file_actions_addopen(&actions_, target, path, O_RDONLY, 0),
              "posix_spawn_file_actions_addopen");
    }
    void chdir(const std::filesystem::path& folder)
    {
        check(::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()),
              "posix_spawn_file_actions_addchdir_np");
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    static void check(int rc, const char* what)
    {
        if (rc != 0) throwError(rc, what);
    }
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes()
    {
        if (const int rc = ::posix_spawnattr_init(&attributes_); rc != 0) throwError(rc, "posix_spawnattr_init");
        // The child starts with no blocked signal, whichever thread called
        // us, and with SIGPIPE at its default even if this process ignores it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        int rc = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // A session of its own: the child has no controlling terminal, so a
        // tool that wants to ask something (unzip's "replace?" or password
        // prompt) fails instead of waiting for an answer nobody is asked for.
        if (rc == 0) {
            rc = ::posix_spawnattr_setflags(&attributes_,
                                            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
        }
        if (rc != 0) {
            ::posix_spawnattr_destroy(&attributes_);
            throwError(rc, "posix_spawnattr");
        }
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The status a finished child reports: its exit status after a normal exit,
// the signal number after death by a signal (what the platform reports as
// the termination status; no shell-style 128 + n).
std::int32_t terminationStatus(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

// The resident memory of a running process, in bytes; nothing when it
// cannot be read (the process is gone, or the platform does not say).
std::optional<std::uint64_t> residentBytes(pid_t pid)
{
#if defined(__linux__)
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    text[got] = '\0';
    unsigned long long total = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &total, &resident) != 2) return std::nullopt;
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return resident * page;
#elif defined(__APPLE__)
    struct proc_taskinfo info {};
    if (::proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info)) {
        return std::nullopt;
    }
    return info.pti_resident_size;
#else
    (void)pid;
    return std::nullopt;
#endif
}

// The variable's value times `unit` when it is a positive whole number,
// else `fallback` (already in the result's unit).
std::uint64_t positiveSetting(const char* name, std::uint64_t fallback, std::uint64_t unit)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    std::uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > (UINT64_MAX - 9) / 10 / unit) return fallback;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return value == 0 ? fallback : value * unit;
}

std::string mebibytes(std::uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

ProcessLimits ProcessLimits::fromEnvironment()
{
    ProcessLimits limits;
    limits.time = std::chrono::seconds(
        positiveSetting("KORVANE_TOOL_TIME_LIMIT", static_cast<std::uint64_t>(defaultTime.count()), 1));
    limits.memoryBytes = positiveSetting("KORVANE_TOOL_MEMORY_LIMIT", defaultMemoryBytes, std::uint64_t{1} << 20);
    return limits;
}

ProcessRunner::ProcessRunner(ProcessLimits limits) : limits_(limits) {}

std::vector<int> ProcessRunner::runningChildren()
{
    ChildRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return {r.running.begin(), r.running.end()};
}

void ProcessRunner::terminateRunningChildren(std::chrono::milliseconds grace)
{
    {
        ChildRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        r.closing = true;
    }
    endRunningChildren(grace);
}

void ProcessRunner::endRunningChildren(std::chrono::milliseconds grace)
{
    std::vector<int> groups;
    {
        ChildRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        groups.assign(r.running.begin(), r.running.end());
    }
    for (int group : groups) ::kill(-group, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (int group : groups) {
        // A group is gone once kill() finds no member; a zombie child counts
        // as a member until its runner reaps it.
        while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-group, SIGKILL);
    }
}

ProcessOutput ProcessRunner::execute(const ProcessInvocation& invocation, const StreamCallback& streamOutput)
{
    checkCarriable(invocation);

    std::vector<std::string> argumentStrings;
    argumentStrings.reserve(invocation.arguments.size() + 1);
    argumentStrings.push_back(invocation.executable.string());
    argumentStrings.insert(argumentStrings.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv = pointersTo(argumentStrings);
    std::vector<std::string> environmentStrings = childEnvironment(invocation.environment);
    std::vector<char*> envp = pointersTo(environmentStrings);

    constexpr std::size_t chunkSize = 64 * 1024;
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);

    Pipe outputPipe = makePipe();
    Pipe errorPipe = makePipe();

    pid_t pid = -1;
    {
        SpawnFileActions actions;
        actions.dup2(outputPipe.writeEnd.get(), STDOUT_FILENO);
        actions.dup2(errorPipe.writeEnd.get(), STDERR_FILENO);
        // No tool is ever given input; an empty standard input keeps one that
        // reads it from blocking on ours.
        actions.openReadOnly(STDIN_FILENO, "/dev/null");
        if (invocation.currentDirectory) actions.chdir(*invocation.currentDirectory);
        SpawnAttributes attributes;

        // glibc and macOS both report a failed exec (missing program, not
        // executable, missing working folder) as the return value, and glibc
        // has already reaped the short-lived child by then.
        const int rc = ::posix_spawn(&pid, invocation.executable.c_str(), actions.get(), attributes.get(),
                                     argv.data(), envp.data());
        outputPipe.writeEnd.reset();
        errorPipe.writeEnd.reset();
        if (rc != 0) {
            std::string what = "cannot start " + invocation.executable.string();
            if (invocation.currentDirectory) what += " in " + invocation.currentDirectory->string();
            throwError(rc, what);
        }
        registerChild(pid);
    }
    struct Unregister {
        pid_t pid;
        ~Unregister() { unregisterChild(pid); }
    } unregister{pid};

    // From here on the child exists: whatever goes wrong, it is still waited
    // for before the error leaves, so no zombie stays behind.
    struct Stream {
        FileDescriptor fd;
        std::string bytes;
        StreamDecoder decoder;
    };
    std::array<Stream, 2> streams{Stream{std::move(outputPipe.readEnd), {}, {}},
                                  Stream{std::move(errorPipe.readEnd), {}, {}}};
    std::exception_ptr failure;
    const auto deliver = [&](std::string_view text) {
        if (streamOutput && !failure) streamOutput(text);
    };

    // Both pipes are read to their end before the child is waited for, so no
    // output written just before it ended is lost. A helper the child left
    // behind may hold the pipes open long after it exited: once the child is
    // gone, a quiet period without new bytes ends the reading. After a
    // failure (a callback that threw, memory exhausted) the rest is read and
    // dropped, so that the child is not stopped by a full pipe.
    using Clock = std::chrono::steady_clock;
    constexpr auto exitCheckInterval = std::chrono::milliseconds(100);
    int status = 0;
    bool reaped = false;
    Clock::time_point lastActivity = Clock::now();
    const Clock::time_point started = lastActivity;
    Clock::time_point lastBudgetCheck = started;
    ProcessOutput::Limit limit = ProcessOutput::Limit::none;
    std::string limitLine;
    // Ends the child's process group once it passes its budget; the pipes
    // then close and the loop below ends as after any exit.
    const auto checkBudget = [&] {
        const Clock::time_point now = Clock::now();
        if (reaped || limit != ProcessOutput::Limit::none || now - lastBudgetCheck < exitCheckInterval) return;
        lastBudgetCheck = now;
        const std::string tool = invocation.executable.filename().string();
        const std::chrono::seconds timeLimit =
            tool == "xcodebuild" ? std::max(limits_.time, ProcessLimits::buildTime) : limits_.time;
        if (now - started >= timeLimit) {
            limit = ProcessOutput::Limit::time;
            limitLine = "korvane: stopped " + tool + " after " + std::to_string(timeLimit.count()) +
                        " seconds, its time limit (KORVANE_TOOL_TIME_LIMIT)";
        } else if (const auto resident = residentBytes(pid); resident && *resident > limits_.memoryBytes) {
            limit = ProcessOutput::Limit::memory;
            limitLine = "korvane: stopped " + tool + " when it used more than " + mebibytes(limits_.memoryBytes) +
                        " of memory, its limit (KORVANE_TOOL_MEMORY_LIMIT)";
        } else {
            return;
        }
        ::kill(-pid, SIGKILL);
    };
    while (streams[0].fd.isOpen() || streams[1].fd.isOpen()) {
        checkBudget();
        std::array<pollfd, 2> polled{};
        std::array<Stream*, 2> owners{};
        nfds_t count = 0;
        for (Stream& s : streams) {
            if (!s.fd.isOpen()) continue;
            polled[count] = pollfd{s.fd.get(), POLLIN, 0};
            owners[count] = &s;
            ++count;
        }
        const int ready = ::poll(polled.data(), count, static_cast<int>(exitCheckInterval.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (!failure) failure = std::make_exception_ptr(std::system_error(errno, std::generic_category(), "poll"));
            for (Stream& s : streams) s.fd.reset();
            break;
        }
        if (ready == 0) {
            if (!reaped) {
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                if (done == pid) {
                    reaped = true;
                    lastActivity = Clock::now();
                }
            } else if (Clock::now() - lastActivity >= outputQuietPeriod) {
                for (Stream& s : streams) s.fd.reset();
            }
            continue;
        }
        lastActivity = Clock::now();
        for (nfds_t i = 0; i < count; ++i) {
            if (polled[i].revents == 0) continue;
            Stream& stream = *owners[i];
            const ssize_t got = ::read(stream.fd.get(), chunk.get(), chunkSize);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                if (!failure) failure = std::make_exception_ptr(std::system_error(errno, std::generic_category(), "read"));
                stream.fd.reset();
                continue;
            }
            if (got == 0) {
                stream.fd.reset();
                if (!failure) {
                    try {
                        stream.decoder.finish(deliver);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
                continue;
            }
            if (failure) continue;
            try {
                const std::string_view piece(chunk.get(), static_cast<std::size_t>(got));
                stream.bytes.append(piece);
                if (streamOutput) stream.decoder.feed(piece, deliver);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }

    while (!reaped && ::waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        if (failure) std::rethrow_exception(failure);
        throwError(errno, "waitpid for " + invocation.executable.string());
    }
    if (failure) std::rethrow_exception(failure);

    ProcessOutput output;
    output.command = invocation.commandText();
    output.exitCode = terminationStatus(status);
    output.standardOutput = lenientUtf8(std::move(streams[0].bytes));
    output.standardError = lenientUtf8(std::move(streams[1].bytes));
    if (limit != ProcessOutput::Limit::none) {
        output.limit = limit;
        if (output.exitCode == 0) output.exitCode = SIGKILL;
        if (!output.standardError.empty() && output.standardError.back() != '\n') output.standardError += '\n';
        output.standardError += limitLine + '\n';
    }
    return output;
}

} // namespace korvane
