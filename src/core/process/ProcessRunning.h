#pragma once

// core/process: starting outside programs. ProcessRunning is the one
// interface every tool run goes through; ProcessRunner starts programs by
// absolute path, CachingProcessRunner shares identical runs between rules,
// DeveloperTools names each tool's path, ToolArguments turns file paths into
// safe arguments, and RuntimeEnvironment tells what the process runs inside.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One program start: the executable by absolute path (never through a shell),
// its arguments as they are, an optional working folder and extra environment
// variables laid over the caller's own environment.
struct ProcessInvocation {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> currentDirectory;
    std::map<std::string, std::string> environment;

    friend bool operator==(const ProcessInvocation&, const ProcessInvocation&) = default;

    // The executable's path and every argument joined by single spaces,
    // without quoting. For display and error messages only.
    std::string commandText() const;
};

// The result of one finished run.
struct ProcessOutput {
    // Why a run was cut short by a budget rather than ending on its own.
    enum class Limit {
        none,
        time,   // it ran longer than the runner allows
        memory, // it used more memory than the runner allows, or its input
                // would have taken more than any real file of its kind
    };

    std::string command;
    std::int32_t exitCode = 0;
    std::string standardOutput; // UTF-8; a byte that cannot be decoded is U+FFFD
    std::string standardError;  // the same for standard error
    // Set with a non-zero exitCode and a line on standardError saying which
    // budget ended the run.
    Limit limit = Limit::none;

    // standardOutput and standardError, leaving out an empty one, joined by a
    // single line feed.
    std::string merged() const;

    friend bool operator==(const ProcessOutput&, const ProcessOutput&) = default;
};

// A tool run a budget cut short: the scan cannot judge the binary it was
// asked about, and says so instead of reading a partial answer as a clean one.
class ToolLimitError : public std::runtime_error {
public:
    explicit ToolLimitError(const ProcessOutput& output);
};

// The output itself, or ToolLimitError when a budget cut the run short; for
// callers that read a tool's output without judging its exit status.
const ProcessOutput& requireWithinLimits(const ProcessOutput& output);

// Receives each piece of output as it arrives, on a reading thread; possibly
// from two threads at once (one per stream).
using StreamCallback = std::function<void(std::string_view)>;

// Starts external programs. Implementations must allow any number of runs at
// once from any threads. A run that starts returns normally whatever its exit
// code (a run a budget ended included: see ProcessOutput::limit); a program
// that cannot be started throws std::system_error, and an answer made in
// process throws FileChangedError when its file changed while it was read.
class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;

    ProcessOutput run(const ProcessInvocation& invocation, const StreamCallback& streamOutput = {})
    {
        return execute(invocation, streamOutput);
    }

    // A run without streaming whose output the caller only reads: a runner
    // that keeps results hands out its own copy instead of a new one.
    std::shared_ptr<const ProcessOutput> runShared(const ProcessInvocation& invocation)
    {
        return executeShared(invocation);
    }

    // Tells a runner that keeps results that this invocation's finished
    // result will not be asked for again: it may let it go (a later run
    // starts afresh). Runners that keep nothing ignore it.
    void release(const ProcessInvocation& invocation) { forget(invocation); }

protected:
    virtual void forget(const ProcessInvocation&) {}

    virtual ProcessOutput execute(const ProcessInvocation& invocation,
                                  const StreamCallback& streamOutput) = 0;
    virtual std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation)
    {
        return std::make_shared<const ProcessOutput>(execute(invocation, {}));
    }
};

} // namespace korvane
