/*
 * Tests CachingProcessRunner, which wraps another runner so that callers asking for the same
 * invocation share one run's output. Each test gives it a ScriptedProcessRunner. Its callCount
 * shows how many runs really reached the tool, and with numberingRunner the output text names
 * which run produced it. The tests cover what the cache key spans, callers arriving mid-run
 * waiting for that run, and release dropping finished results but not in-flight ones. They also
 * cover streamed runs passing the cache by, a start failure being kept and rethrown, and a byte
 * budget that drops older results.
 */
#include "core/process/CachingProcessRunner.h"

#include "support/ScriptedProcessRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using test::ScriptedProcessRunner;

// The working folder and environment are fixed to empty, so between two calls only the path can
// make the invocations differ.
ProcessInvocation stringsOf(const std::string& path)
{
    return ProcessInvocation{"/usr/bin/strings", {path}, std::nullopt, {}};
}

// Answers with a different text on every run, so that a cached result can be
// told from a fresh one.
std::shared_ptr<ScriptedProcessRunner> numberingRunner()
{
    // The counter lives in a shared atomic, so every copy of the lambda bumps the same number and
    // concurrent runs still get distinct ones: the first run answers "run 1", the second "run 2",
    // and so on.
    auto counter = std::make_shared<std::atomic<int>>(0);
    return std::make_shared<ScriptedProcessRunner>(
        [counter](const ProcessInvocation& invocation, const StreamCallback& stream) {
            const int n = ++*counter;
            // A piece is sent only when a callback is given, which lets the streaming test count
            // how many streamed runs reached the tool.
            if (stream) stream("piece");
            return ProcessOutput{invocation.executable.string(), 0, "run " + std::to_string(n), ""};
        });
}

TEST(CachingProcessRunnerTest, IdenticalInvocationsRunOnceAndShareTheResult)
{
    auto inner = numberingRunner();
    CachingProcessRunner runner(inner);

    const ProcessOutput first = runner.run(stringsOf("/app/Demo"));
    const ProcessOutput second = runner.run(stringsOf("/app/Demo"));

    // One call with two equal results shows the second came from the cache, not from a run that
    // happened to print the same text.
    EXPECT_EQ(inner->callCount(), 1u);
    EXPECT_EQ(first.standardOutput, "run 1");
    EXPECT_EQ(second, first);
}

TEST(CachingProcessRunnerTest, InvocationsDifferingInAnyPartRunSeparately)
{
    const ProcessInvocation base{"/usr/bin/nm", {"-gU", "/app/Demo"}, std::nullopt, {}};
    struct Case {
        const char* what;
        ProcessInvocation other;
    };
    // Each case changes exactly one part of base. The argument split case keeps the same text but
    // as one argument instead of two, so a key built from joined command text would merge it with
    // base.
    const std::vector<Case> cases{
        {"executable", {"/usr/bin/strings", {"-gU", "/app/Demo"}, std::nullopt, {}}},
        {"arguments", {"/usr/bin/nm", {"-gU", "/app/Other"}, std::nullopt, {}}},
        {"argument split", {"/usr/bin/nm", {"-gU /app/Demo"}, std::nullopt, {}}},
        {"working folder", {"/usr/bin/nm", {"-gU", "/app/Demo"}, "/tmp", {}}},
        {"environment", {"/usr/bin/nm", {"-gU", "/app/Demo"}, std::nullopt, {{"LANG", "C"}}}},
    };
    // A fresh inner runner and cache for each case keeps the numbering at 1 and 2 in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto inner = numberingRunner();
        CachingProcessRunner runner(inner);
        // Trace: base runs first and gets "run 1", the other invocation runs second and gets "run
        // 2"; the repeats must return those cached texts, leaving the count at 2.
        EXPECT_EQ(runner.run(base).standardOutput, "run 1");
        EXPECT_EQ(runner.run(c.other).standardOutput, "run 2");
        EXPECT_EQ(runner.run(base).standardOutput, "run 1");
        EXPECT_EQ(runner.run(c.other).standardOutput, "run 2");
        EXPECT_EQ(inner->callCount(), 2u);
    }
}

TEST(CachingProcessRunnerTest, CallersArrivingDuringTheFirstRunWaitForIt)
{
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    // The scripted run records that it started, then blocks until the test sets released, holding
    // the first caller inside the inner runner.
    auto inner = std::make_shared<ScriptedProcessRunner>([&](const ProcessInvocation&, const StreamCallback&) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return ProcessOutput{"strings", 0, "shared", ""};
    });
    CachingProcessRunner runner(inner);

    auto first = std::async(std::launch::async, [&] { return runner.run(stringsOf("/app/Demo")); });
    {
        std::unique_lock lock(mutex);
        // Waiting for started to reach 1 guarantees the four later callers arrive while the only
        // run is still blocked.
        changed.wait(lock, [&] { return started == 1; });
    }
    std::vector<std::future<ProcessOutput>> later;
    for (int i = 0; i < 4; ++i) {
        later.push_back(std::async(std::launch::async, [&] { return runner.run(stringsOf("/app/Demo")); }));
    }
    // Give the later callers time to reach the runner while the first run is
    // still blocked; a runner that started their runs would now count five.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& f : later) {
        // A zero-second wait that times out shows each later caller is still blocked on the first
        // run rather than having returned.
        EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    {
        // released is set under the mutex before notifying, so the blocked run cannot miss the
        // wakeup between checking its predicate and sleeping.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();

    EXPECT_EQ(first.get().standardOutput, "shared");
    for (auto& f : later) EXPECT_EQ(f.get().standardOutput, "shared");
    // One run served all five callers.
    EXPECT_EQ(inner->callCount(), 1u);
}

// A released result is let go (its holders keep their copy) and a later
// caller runs the tool afresh; a run still going is not dropped under its
// waiters, and releasing what was never run changes nothing.
TEST(CachingProcessRunnerTest, AReleasedResultIsLetGoAndRunAfreshWhenAskedAgain)
{
    auto inner = numberingRunner();
    CachingProcessRunner runner(inner);

    // runShared hands back a pointer to the output, so held can still be read after the cache lets
    // the Demo result go.
    const auto held = runner.runShared(stringsOf("/app/Demo"));
    (void)runner.runShared(stringsOf("/app/Kit"));
    const std::size_t both = runner.retainedBytes();
    runner.release(stringsOf("/app/Demo"));
    // Releasing an invocation that was never run must leave the cache unchanged.
    runner.release(stringsOf("/app/Never"));

    EXPECT_LT(runner.retainedBytes(), both);
    EXPECT_EQ(held->standardOutput, "run 1");
    // Trace: Demo ran as run 1 and Kit as run 2. Kit stays cached and returns "run 2" without a
    // call, while the released Demo runs afresh as "run 3", making three calls.
    EXPECT_EQ(runner.run(stringsOf("/app/Kit")).standardOutput, "run 2");
    EXPECT_EQ(runner.run(stringsOf("/app/Demo")).standardOutput, "run 3");
    EXPECT_EQ(inner->callCount(), 3u);

    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    auto blocking = std::make_shared<ScriptedProcessRunner>([gate](const ProcessInvocation&, const StreamCallback&) {
        gate.wait();
        return ProcessOutput{"strings", 0, "slow", ""};
    });
    CachingProcessRunner slow(blocking);
    auto first = std::async(std::launch::async, [&] { return slow.run(stringsOf("/app/Demo")); });
    while (blocking->callCount() == 0) std::this_thread::yield();
    slow.release(stringsOf("/app/Demo"));
    // This caller arrives after the release but must still join the first run, as the single call
    // counted below confirms.
    auto second = std::async(std::launch::async, [&] { return slow.run(stringsOf("/app/Demo")); });
    go.set_value();
    EXPECT_EQ(first.get().standardOutput, "slow");
    EXPECT_EQ(second.get().standardOutput, "slow");
    EXPECT_EQ(blocking->callCount(), 1u);
}

TEST(CachingProcessRunnerTest, StreamedRunsPassThroughUncached)
{
    auto inner = numberingRunner();
    CachingProcessRunner runner(inner);
    std::vector<std::string> pieces;
    const StreamCallback collect = [&](std::string_view piece) { pieces.emplace_back(piece); };

    // Streamed runs are not cached, so the same invocation runs again each time and the numbers
    // keep rising.
    EXPECT_EQ(runner.run(stringsOf("/app/Demo"), collect).standardOutput, "run 1");
    EXPECT_EQ(runner.run(stringsOf("/app/Demo"), collect).standardOutput, "run 2");
    // A streamed run neither fills nor reads the cache.
    EXPECT_EQ(runner.run(stringsOf("/app/Demo")).standardOutput, "run 3");
    EXPECT_EQ(runner.run(stringsOf("/app/Demo"), collect).standardOutput, "run 4");

    EXPECT_EQ(inner->callCount(), 4u);
    // The three pieces come from the three streamed runs; the plain run 3 passes no callback and
    // adds none.
    EXPECT_EQ(pieces, (std::vector<std::string>{"piece", "piece", "piece"}));
}

TEST(CachingProcessRunnerTest, AStartFailureIsRememberedAndRethrownToEveryCaller)
{
    auto inner = std::make_shared<ScriptedProcessRunner>([](const ProcessInvocation&, const StreamCallback&) -> ProcessOutput {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "/usr/bin/strings");
    });
    CachingProcessRunner runner(inner);

    // The first attempt reaches the failing run; the second must rethrow the remembered error
    // without running again, as the count of 1 confirms.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            runner.run(stringsOf("/app/Demo"));
            ADD_FAILURE() << "no exception on attempt " << attempt;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
        }
    }
    EXPECT_EQ(inner->callCount(), 1u);
}

// What the cache keeps is bounded: past the budget the oldest finished
// results are let go and run afresh when asked again; a result larger than
// the whole budget is handed out but not kept.
TEST(CachingProcessRunnerTest, KeepsOnlyAsMuchOutputAsItsBudget)
{
    auto inner = std::make_shared<ScriptedProcessRunner>([](const ProcessInvocation& invocation, const StreamCallback&) {
        // Every output is 100 bytes of standard output, except "/big" with 5000, so the retained
        // byte counts below are easy to trace.
        const std::size_t size = invocation.arguments[0] == "/big" ? 5000 : 100;
        return ProcessOutput{"", 0, std::string(size, 'x'), ""};
    });
    // A budget of 250 bytes holds two 100-byte results but not three.
    CachingProcessRunner runner(inner, 250);

    runner.run(stringsOf("/a"));
    runner.run(stringsOf("/b"));
    EXPECT_EQ(runner.retainedBytes(), 200u);
    // Keeping "/c" would make 300 bytes, past 250, so one result is dropped and 200 remain.
    runner.run(stringsOf("/c")); // over the budget: "/a" is let go
    EXPECT_EQ(runner.retainedBytes(), 200u);
    runner.run(stringsOf("/b"));
    runner.run(stringsOf("/c"));
    // "/b" and "/c" are served from the cache, so there are still three calls.
    EXPECT_EQ(inner->callCount(), 3u);
    runner.run(stringsOf("/a"));
    // "/a" was dropped, so it runs again as the fourth call.
    EXPECT_EQ(inner->callCount(), 4u);

    // 5000 bytes exceed the whole budget: the caller still gets them, the retained total stays
    // within 250, and asking again runs a sixth time.
    EXPECT_EQ(runner.run(stringsOf("/big")).standardOutput.size(), 5000u);
    EXPECT_LE(runner.retainedBytes(), 250u);
    runner.run(stringsOf("/big"));
    EXPECT_EQ(inner->callCount(), 6u);
}

} // namespace
} // namespace korvane
