// Cost of one tool run through ProcessRunner, against bare posix_spawn, and
// the rate at which it collects a large output.

#include "core/process/ProcessRunner.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using korvane::ProcessInvocation;
using korvane::ProcessOutput;
using korvane::ProcessRunner;

constexpr const char* truePath = "/bin/true";
constexpr const char* headPath = "/usr/bin/head";
constexpr std::int64_t largeOutput = 256LL * 1024 * 1024;

// posix_spawn and waitpid only: no pipes, no environment copy, no reading.
void spawnAndWait(const char* path, char* const argv[], const posix_spawn_file_actions_t* actions)
{
    pid_t pid = -1;
    if (const int rc = ::posix_spawn(&pid, path, actions, nullptr, argv, environ); rc != 0) {
        throw std::system_error(rc, std::generic_category(), "posix_spawn");
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
}

void BM_RunnerTrivialProgram(benchmark::State& state)
{
    ProcessRunner runner;
    const ProcessInvocation invocation{truePath, {}, std::nullopt, {}};
    for (auto _ : state) {
        ProcessOutput output = runner.run(invocation);
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(BM_RunnerTrivialProgram)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BaselineSpawnWaitTrivialProgram(benchmark::State& state)
{
    char* argv[] = {const_cast<char*>(truePath), nullptr};
    for (auto _ : state) spawnAndWait(truePath, argv, nullptr);
}
BENCHMARK(BM_BaselineSpawnWaitTrivialProgram)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunnerCollect256MiB(benchmark::State& state)
{
    ProcessRunner runner;
    const ProcessInvocation invocation{headPath, {"-c", std::to_string(largeOutput), "/dev/zero"}, std::nullopt, {}};
    const bool streaming = state.range(0) != 0;
    for (auto _ : state) {
        std::atomic<std::int64_t> streamed{0};
        ProcessOutput output = streaming
            ? runner.run(invocation, [&](std::string_view piece) { streamed += static_cast<std::int64_t>(piece.size()); })
            : runner.run(invocation);
        if (static_cast<std::int64_t>(output.standardOutput.size()) != largeOutput) {
            state.SkipWithError("short output");
            break;
        }
        benchmark::DoNotOptimize(output);
    }
    state.SetBytesProcessed(state.iterations() * largeOutput);
    state.SetLabel(streaming ? "streaming" : "collect only");
}
BENCHMARK(BM_RunnerCollect256MiB)->Arg(0)->Arg(1)->ArgName("stream")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same producer writing straight to /dev/null: the ceiling for the runner.
void BM_BaselineProduce256MiBToDevNull(benchmark::State& state)
{
    const std::string count = std::to_string(largeOutput);
    char* argv[] = {const_cast<char*>(headPath), const_cast<char*>("-c"), const_cast<char*>(count.c_str()),
                    const_cast<char*>("/dev/zero"), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) spawnAndWait(headPath, argv, &actions);
    ::posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * largeOutput);
}
BENCHMARK(BM_BaselineProduce256MiBToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pipe read straight into a string, no poll, no validation: what keeping
// the whole output in memory costs by itself.
void BM_BaselineCollect256MiBOnePipe(benchmark::State& state)
{
    const std::string count = std::to_string(largeOutput);
    char* argv[] = {const_cast<char*>(headPath), const_cast<char*>("-c"), const_cast<char*>(count.c_str()),
                    const_cast<char*>("/dev/zero"), nullptr};
    std::string chunk(64 * 1024, '\0');
    for (auto _ : state) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2");
            break;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, headPath, &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            state.SkipWithError("posix_spawn");
            break;
        }
        std::string collected;
        for (;;) {
            const ssize_t got = ::read(fds[0], chunk.data(), chunk.size());
            if (got > 0) {
                collected.append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(fds[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        benchmark::DoNotOptimize(collected);
    }
    state.SetBytesProcessed(state.iterations() * largeOutput);
}
BENCHMARK(BM_BaselineCollect256MiBOnePipe)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
