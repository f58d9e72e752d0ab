/*
 * Exercises ProcessRunner, which starts an executable with arguments, an optional working folder
 * and extra environment variables, and returns a ProcessOutput holding the command text, exit
 * code, budget outcome and both streams decoded as UTF-8. The helpers build /bin/sh invocations,
 * count open descriptors and check for leftover children. Tests use them to show that a run leaves
 * nothing behind whether it succeeds, fails to start, throws from the callback or passes a budget.
 * StreamRecorder collects what the optional streaming callback receives, and pieces may come from
 * two threads. Several tests change process-wide state (signal mask, SIGPIPE disposition, standard
 * input, environment) and restore it before asserting.
 */
#include "core/process/ProcessRunner.h"
#include "support/TestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <pthread.h>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using ::testing::HasSubstr;

const fs::path shell = "/bin/sh";

// Builds a shell invocation in which the word after the script becomes $0, so extra arguments
// arrive as $1, $2 and so on. For example, sh("echo $1", {"x"}) runs /bin/sh -c 'echo $1' sh x and
// prints x.
ProcessInvocation sh(const std::string& script, std::vector<std::string> extra = {})
{
    ProcessInvocation invocation{shell, {"-c", script, "sh"}, std::nullopt, {}};
    invocation.arguments.insert(invocation.arguments.end(), extra.begin(), extra.end());
    return invocation;
}

// The count includes any descriptor the directory iteration itself holds, which is the same on
// every call. Tests therefore compare a before count with an after count and never rely on the
// absolute value.
std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// True when this process has no child left, running or unreaped.
bool hasNoChildren()
{
    // errno is cleared first so a stale ECHILD cannot pass. With WNOHANG, waitpid returns 0 while
    // a child still runs, and it reaps a finished child and returns its pid. Only -1 with ECHILD
    // means no child is left, so one call may reap a child as a side effect.
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Collects streamed pieces; the runner may call it from two threads at once.
struct StreamRecorder {
    // Held for each append so that text and calls always change together.
    std::mutex mutex;
    std::string text;
    // Counts callback invocations, not bytes; tests use zero to show the callback never ran.
    std::size_t calls = 0;

    StreamCallback callback()
    {
        // The lambda captures this, so the recorder must outlive every run that uses the returned
        // callback.
        return [this](std::string_view piece) {
            std::lock_guard lock(mutex);
            text.append(piece);
            ++calls;
        };
    }
};

TEST(ProcessInvocationTest, CommandTextJoinsPathAndArgumentsWithoutQuoting)
{
    struct Case {
        ProcessInvocation invocation;
        std::string expected;
    };
    // Each expected text is the path and arguments joined by single spaces. An argument containing
    // a space is not quoted and an empty argument leaves a double space. The working folder and
    // variables in the last case do not appear.
    const Case cases[] = {
        {{"/usr/bin/unzip", {"-q", "a b.ipa", "-d", "/tmp/x"}, std::nullopt, {}}, "/usr/bin/unzip -q a b.ipa -d /tmp/x"},
        {{"/usr/bin/true", {}, std::nullopt, {}}, "/usr/bin/true"},
        {{"/bin/echo", {"", "x"}, std::nullopt, {}}, "/bin/echo  x"},
        {{"/bin/echo", {"it's", "\"q\""}, fs::path("/tmp"), {{"A", "B"}}}, "/bin/echo it's \"q\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.invocation.commandText(), c.expected);
    }
}

TEST(ProcessOutputTest, MergedLeavesOutEmptyStreams)
{
    struct Case {
        std::string out, err, expected;
    };
    // When both streams are non-empty they are joined by one newline even if stdout already ends
    // in one, so "a\n" and "b\n" give "a\n\nb\n". An empty stream adds neither text nor separator.
    const Case cases[] = {
        {"a", "b", "a\nb"},
        {"", "", ""},
        {"a\n", "", "a\n"},
        {"", "b", "b"},
        {"a\n", "b\n", "a\n\nb\n"},
    };
    for (const Case& c : cases) {
        ProcessOutput output{"cmd", 0, c.out, c.err};
        EXPECT_EQ(output.merged(), c.expected) << "stdout=" << c.out << " stderr=" << c.err;
    }
}

TEST(ProcessRunnerTest, CollectsBothStreamsAndTheExitStatus)
{
    ProcessRunner runner;
    const ProcessInvocation invocation = sh("printf a; printf b >&2; exit 3");
    const ProcessOutput output = runner.run(invocation);
    // No quoting is applied, so the script appears inline, and the trailing sh is the $0 word
    // added by the helper.
    EXPECT_EQ(output.command, "/bin/sh -c printf a; printf b >&2; exit 3 sh");
    EXPECT_EQ(output.exitCode, 3);
    EXPECT_EQ(output.standardOutput, "a");
    EXPECT_EQ(output.standardError, "b");
    EXPECT_EQ(output.merged(), "a\nb");
}

TEST(ProcessRunnerTest, ProgramWithoutOutputGivesEmptyTexts)
{
    ProcessRunner runner;
    StreamRecorder recorder;
    // /bin/true writes nothing, so the callback must never be called, not even with an empty
    // piece.
    const ProcessOutput output = runner.run({"/bin/true", {}, std::nullopt, {}}, recorder.callback());
    EXPECT_EQ(output, (ProcessOutput{"/bin/true", 0, "", ""}));
    EXPECT_EQ(output.merged(), "");
    EXPECT_EQ(recorder.calls, 0u);
}

TEST(ProcessRunnerTest, ArgumentsReachTheProgramUnchanged)
{
    ProcessRunner runner;
    // Each argument would be altered if a shell re-parsed it: split on spaces, dropped when empty,
    // expanded as a variable or glob, or cut at a quote or newline. The script quotes "$a", so the
    // bracketed output shows each word arrived as given.
    const std::vector<std::string> arguments = {"a b", "", "$HOME", "*", "'\"", "line\nbreak"};
    const ProcessOutput output = runner.run(sh("for a; do printf '[%s]' \"$a\"; done", arguments));
    EXPECT_EQ(output.standardOutput, "[a b][][$HOME][*]['\"][line\nbreak]");
}

TEST(ProcessRunnerTest, ExitStatusIsReportedAsTheChildEnded)
{
    struct Case {
        std::string script;
        std::int32_t expected;
    };
    // Death by a signal reports the signal number.
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 1", 1},
        {"exit 255", 255},
        {"kill -9 $$", SIGKILL},
        {"kill -TERM $$", SIGTERM},
    };
    ProcessRunner runner;
    for (const Case& c : cases) {
        ProcessOutput output;
        // ASSERT_NO_THROW shows that a child killed by a signal is an ordinary result, not an
        // error. kill $$ ends the shell itself, so the run reports the signal number, for example
        // 9 for SIGKILL.
        ASSERT_NO_THROW(output = runner.run(sh(c.script))) << c.script;
        EXPECT_EQ(output.exitCode, c.expected) << c.script;
    }
}

// Neither the calling thread's blocked signals nor an ignored SIGPIPE of this
// process may reach the child.
TEST(ProcessRunnerTest, ChildStartsWithDefaultSignalHandling)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previousMask;
    // SIGTERM is blocked in this thread only. If the child kept that mask, kill -TERM $$ would
    // stay pending and exit 0 would run, giving code 0 instead of SIGTERM.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    // An ignored disposition survives exec. A child that kept it would see yes fail with EPIPE and
    // complain once head exits, instead of dying quietly of SIGPIPE.
    const auto previousPipeHandler = std::signal(SIGPIPE, SIG_IGN);

    ProcessRunner runner;
    const ProcessOutput terminated = runner.run(sh("kill -TERM $$; exit 0"));
    // With SIGPIPE ignored, yes would report the broken pipe on standard error.
    const ProcessOutput pipeline = runner.run(sh("yes | head -n 1"));

    // Both settings are restored before any EXPECT, so no later test runs with SIGTERM blocked or
    // SIGPIPE ignored.
    std::signal(SIGPIPE, previousPipeHandler);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    EXPECT_EQ(terminated.exitCode, SIGTERM);
    EXPECT_EQ(pipeline.standardOutput, "y\n");
    EXPECT_EQ(pipeline.standardError, "");
}

// A tool that reads standard input or asks on the terminal (unzip does both
// for some archives) must not wait for an answer: it gets an empty input and
// no controlling terminal.
TEST(ProcessRunnerTest, ChildGetsEmptyInputAndNoControllingTerminal)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The write end stays open until after the runs. A child that inherited this pipe as input
    // would read "typed" and then block in cat rather than reach end of input.
    ASSERT_EQ(::write(fds[1], "typed\n", 6), 6);
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    // Standard input of this process now reads the pipe; savedInput restores it below.
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);

    ProcessRunner runner;
    const ProcessOutput input = runner.run(sh("cat; echo \"[done]\""));
    // In /proc/<pid>/stat the sixth field is the session id. It equals the shell's pid only when
    // the child leads a new session of its own, which starts without a controlling terminal.
    const ProcessOutput session = runner.run(sh("set -- $(cat /proc/$$/stat); test \"$6\" -eq $$ && echo leader"));
    // Opening /dev/tty fails without a controlling terminal; the subshell keeps the failed
    // redirection's message out of the output.
    const ProcessOutput terminal = runner.run(sh("(: </dev/tty) 2>/dev/null && echo tty || echo none"));

    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(fds[0]);
    ::close(fds[1]);

    EXPECT_EQ(input.standardOutput, "[done]\n") << "the caller's input must not reach the child";
    EXPECT_EQ(session.standardOutput, "leader\n");
    EXPECT_EQ(terminal.standardOutput, "none\n");
}

TEST(ProcessRunnerTest, ProgramThatCannotStartThrowsWithoutCallbackOrLeftovers)
{
    TemporaryDirectory dir;
    // The chmod below makes the file readable but not executable, whatever mode writeFile gave it.
    test::writeFile(dir / "plain.txt", "echo should not run\n");
    ::chmod((dir / "plain.txt").c_str(), 0644);

    struct Case {
        std::string name;
        ProcessInvocation invocation;
        std::errc expected;
    };
    // The last two cases start an existing shell, so their errors can only come from entering the
    // working folder. A folder used as the executable gives permission denied, not a folder error.
    const Case cases[] = {
        {"missing executable", {dir / "missing-tool", {}, std::nullopt, {}}, std::errc::no_such_file_or_directory},
        {"not executable", {dir / "plain.txt", {}, std::nullopt, {}}, std::errc::permission_denied},
        {"a folder", {dir.path(), {}, std::nullopt, {}}, std::errc::permission_denied},
        {"missing working folder",
         {shell, {"-c", "echo ran"}, dir / "no-such-folder", {}},
         std::errc::no_such_file_or_directory},
        {"working folder is a file", {shell, {"-c", "echo ran"}, dir / "plain.txt", {}}, std::errc::not_a_directory},
    };

    ProcessRunner runner;
    // Taken once before all cases, so a descriptor left by any failed start builds up and shows in
    // the single comparison after the loop.
    const std::size_t descriptorsBefore = openDescriptorCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRecorder recorder;
        try {
            runner.run(c.invocation, recorder.callback());
            ADD_FAILURE() << "expected std::system_error";
        } catch (const std::system_error& error) {
            // The code is compared as a portable std::errc condition, so the exact errno category
            // does not matter.
            EXPECT_EQ(error.code(), c.expected) << error.what();
            // The message must name the executable even when the working folder is what failed; in
            // those cases the executable is /bin/sh.
            EXPECT_THAT(error.what(), HasSubstr(c.invocation.executable.string()));
        }
        EXPECT_EQ(recorder.calls, 0u);
        // Whatever the runner started must be reaped before run throws.
        EXPECT_TRUE(hasNoChildren());
    }
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST(ProcessRunnerTest, RefusesArgumentsAndVariablesThatCannotBePassedIntact)
{
    // Each case holds something a C string array cannot carry: a NUL inside an argument, an '=' in
    // a variable name, an empty name, or a NUL inside a value. Every case must be refused with
    // invalid_argument.
    const ProcessInvocation cases[] = {
        {shell, {"-c", std::string("echo a\0b", 8)}, std::nullopt, {}},
        {shell, {"-c", "true"}, std::nullopt, {{"A=B", "x"}}},
        {shell, {"-c", "true"}, std::nullopt, {{"", "x"}}},
        {shell, {"-c", "true"}, std::nullopt, {{"A", std::string("x\0y", 3)}}},
    };
    ProcessRunner runner;
    for (const ProcessInvocation& invocation : cases) {
        try {
            runner.run(invocation);
            ADD_FAILURE() << "expected std::system_error for " << invocation.commandText();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << error.what();
        }
    }
}

TEST(ProcessRunnerTest, GivenVariablesReplaceInheritedOnesAndTheRestIsInherited)
{
    // Both variables are set in this process, so the child inherits them unless the invocation's
    // list overrides one.
    ASSERT_EQ(::setenv("KORVANE_RUNNER_REPLACED", "parent", 1), 0);
    ASSERT_EQ(::setenv("KORVANE_RUNNER_KEPT", "kept value", 1), 0);

    ProcessRunner runner;
    const ProcessOutput output = runner.run(
        {"/usr/bin/env", {}, std::nullopt, {{"KORVANE_RUNNER_REPLACED", "child"}, {"KORVANE_RUNNER_ADDED", "a=b"}}});

    ::unsetenv("KORVANE_RUNNER_KEPT");
    // The parent's own value is unchanged, so the override reaches only the child.
    EXPECT_STREQ(std::getenv("KORVANE_RUNNER_REPLACED"), "parent");
    ::unsetenv("KORVANE_RUNNER_REPLACED");

    // A multiset counts duplicates, so a count of exactly 1 shows the replaced variable appears
    // once rather than with both its old and new values.
    std::multiset<std::string> lines;
    std::istringstream in(output.standardOutput);
    for (std::string line; std::getline(in, line);) lines.insert(line);

    EXPECT_EQ(lines.count("KORVANE_RUNNER_REPLACED=child"), 1u);
    EXPECT_EQ(lines.count("KORVANE_RUNNER_REPLACED=parent"), 0u);
    EXPECT_EQ(lines.count("KORVANE_RUNNER_KEPT=kept value"), 1u);
    // The value keeps its '=' because the name ends at the first '=' of the line.
    EXPECT_EQ(lines.count("KORVANE_RUNNER_ADDED=a=b"), 1u);
    // PATH is checked only when this process has one, as a sample of an untouched inherited
    // variable.
    if (const char* path = std::getenv("PATH")) {
        EXPECT_EQ(lines.count(std::string("PATH=") + path), 1u);
    }
}

TEST(ProcessRunnerTest, StreamsEveryValidPieceAndStillCollectsWithoutCallback)
{
    // The script prints two hundred lines, each ending in a two-byte character, then one line on
    // standard error.
    const std::string script = "i=0; while [ $i -lt 200 ]; do echo \"line $i é\"; i=$((i+1)); done; echo done >&2";
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "line " + std::to_string(i) + " é\n";

    ProcessRunner runner;
    StreamRecorder recorder;
    const ProcessOutput streamed = runner.run(sh(script), recorder.callback());
    EXPECT_EQ(streamed.standardOutput, expected);
    EXPECT_EQ(streamed.standardError, "done\n");
    // Both streams go through the one callback, unmarked. Each line is one
    // small write, so no piece splits a character and everything is forwarded.
    EXPECT_GE(recorder.calls, 2u);
    std::string streamedText = recorder.text;
    // The stderr line is cut out of the combined streamed text. What remains must equal standard
    // output in order, which is a fair test because no expected line contains "done".
    const auto errorPiece = streamedText.find("done\n");
    ASSERT_NE(errorPiece, std::string::npos);
    streamedText.erase(errorPiece, 5);
    EXPECT_EQ(streamedText, expected);

    const ProcessOutput collected = runner.run(sh(script));
    // Without a callback, operator== compares every field, so streaming must not change what is
    // collected.
    EXPECT_EQ(collected, streamed);
}

TEST(ProcessRunnerTest, UndecodableBytesBecomeReplacementCharactersAndTheRestIsKept)
{
    ProcessRunner runner;
    StreamRecorder recorder;
    // The octal escape makes printf write one byte that is never valid UTF-8. Only that byte
    // becomes the replacement character, and the rest of the line is kept in both the result and
    // the streamed text.
    const ProcessOutput output =
        runner.run(sh("printf 'kept\\n'; printf 'bad \\377 /PrivateFrameworks/X\\n' >&2"), recorder.callback());
    EXPECT_EQ(output.standardOutput, "kept\n");
    EXPECT_EQ(output.standardError, "bad \xEF\xBF\xBD /PrivateFrameworks/X\n");
    std::string streamed = recorder.text;
    EXPECT_NE(streamed.find("kept\n"), std::string::npos);
    EXPECT_NE(streamed.find("bad \xEF\xBF\xBD /PrivateFrameworks/X\n"), std::string::npos);
}

TEST(ProcessRunnerTest, StreamedCharactersCutByAReadArriveWhole)
{
    ProcessRunner runner;
    StreamRecorder recorder;
    const ProcessOutput output =
        runner.run(sh("printf '\\342\\202'; sleep 0.3; printf '\\254 ok'; sleep 0.3; printf '\\342'"), recorder.callback());
    EXPECT_EQ(output.standardOutput, "\xE2\x82\xAC ok\xEF\xBF\xBD");
    EXPECT_EQ(recorder.text, "\xE2\x82\xAC ok\xEF\xBF\xBD");
    // At least two calls show the text did not arrive in a single read.
    EXPECT_GE(recorder.calls, 2u);
}

TEST(ProcessRunnerTest, DecodesStrictUtf8AndReplacesEveryOtherByte)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string decoded;
    };
    // R is the three-byte replacement character that stands in for each rejected byte.
    const std::string R = "\xEF\xBF\xBD";
    // Every rejected byte gets its own R, so an overlong three-byte form gives three. In "bad
    // continuation" only the lead byte is replaced and the following A is kept. The boundary cases
    // just inside the valid ranges must pass through unchanged.
    const Case cases[] = {
        {"ascii", "plain", "plain"},
        {"two-byte", "\xC3\xA9", "\xC3\xA9"},
        {"three-byte", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"first after surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"long ascii then two-byte", "abcdefghijklmnop\xC3\xA9qrstuvwxyz", "abcdefghijklmnop\xC3\xA9qrstuvwxyz"},
        {"overlong slash", "\xC0\xAF", R + R},
        {"overlong C1", "\xC1\xBF", R + R},
        {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
        {"overlong four-byte", "\xF0\x80\x80\xAF", R + R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"F5 lead", "\xF5\x80\x80\x80", R + R + R + R},
        {"FF byte", "ok\xFF", "ok" + R},
        {"lone continuation", "\x80", R},
        {"truncated two-byte at end", "abc\xC3", "abc" + R},
        {"truncated three-byte at end", "abcdefghij\xE2\x82", "abcdefghij" + R + R},
        {"bad continuation", "\xC3\x41", R + "A"},
        {"bad third byte", "\xE2\x82\x41", R + R + "A"},
        {"bad fourth byte", "\xF0\x9F\x98\x41", R + R + R + "A"},
        {"valid after invalid", "\xFF\xC3\xA9 tail", R + "\xC3\xA9 tail"},
    };
    ProcessRunner runner;
    for (const Case& c : cases) {
        // The bytes go in as $1 and printf %s prints them verbatim, so the shell applies no escape
        // processing. No case contains a NUL, which an argument cannot carry.
        const ProcessOutput output = runner.run(sh("printf %s \"$1\"", {c.bytes}));
        EXPECT_EQ(output.standardOutput, c.decoded) << c.name;
    }
}

TEST(ProcessRunnerTest, HelperHoldingThePipesDoesNotKeepTheRunWaiting)
{
    // The child exits at once; its background helper inherits both pipes and
    // would keep them open for a minute.
    ProcessRunner runner;
    // $! is the background helper's pid and is the only thing printed on standard output, so stoi
    // can read it.
    const ProcessOutput output = runner.run(sh("sleep 60 & echo $!; echo note >&2"));
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.standardError, "note\n");
    const pid_t helper = std::stoi(output.standardOutput);
    // The run returned while the helper still holds the pipes.
    EXPECT_EQ(::kill(helper, 0), 0);
    ::kill(helper, SIGKILL);
    // The runner must report no running children once run has returned, even though the helper was
    // still alive at that moment.
    EXPECT_TRUE(ProcessRunner::runningChildren().empty());
}

TEST(ProcessRunnerTest, RunsInTheGivenWorkingFolder)
{
    TemporaryDirectory dir;
    // The space in the folder name checks that the folder reaches the child as a single path.
    fs::create_directory(dir / "work folder");
    ProcessRunner runner;
    const ProcessOutput inFolder = runner.run({shell, {"-c", "pwd -P"}, dir / "work folder", {}});
    // pwd -P prints the physical path and canonical resolves symbolic links, so a temporary folder
    // reached through a link still compares equal.
    EXPECT_EQ(inFolder.standardOutput, fs::canonical(dir / "work folder").string() + "\n");

    const ProcessOutput inherited = runner.run({shell, {"-c", "pwd -P"}, std::nullopt, {}});
    EXPECT_EQ(inherited.standardOutput, fs::canonical(fs::current_path()).string() + "\n");
}

// Each stream carries ~50 MB in 1 MiB blocks, alternating between the two, so
// a runner that reads one pipe to its end before the other blocks the child.
TEST(ProcessRunnerTest, LargeInterleavedOutputArrivesWholeWithoutDeadlock)
{
    TemporaryDirectory dir;
    // The block is one MiB filled by a fixed-seed generator. '!' plus a value below 94 keeps each
    // byte between 33 and 126, so decoding never changes it.
    std::string block(1 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : block) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('!' + (state >> 16) % 94);
    }
    test::writeFile(dir / "block", block);

    constexpr int blocks = 50;
    std::string expectedOut;
    std::string expectedErr;
    // Each block also carries a short header such as "out 49\n", which 16 spare bytes per block
    // covers.
    expectedOut.reserve(blocks * (block.size() + 16));
    expectedErr.reserve(blocks * (block.size() + 16));
    for (int i = 0; i < blocks; ++i) {
        expectedOut += "out " + std::to_string(i) + "\n" + block;
        expectedErr += "err " + std::to_string(i) + "\n" + block;
    }

    std::atomic<std::size_t> streamedBytes{0};
    ProcessRunner runner;
    const ProcessOutput output = runner.run(
        sh("i=0; while [ $i -lt " + std::to_string(blocks) +
               " ]; do printf 'out %d\\n' $i; cat \"$1\"; printf 'err %d\\n' $i >&2; cat \"$1\" >&2; i=$((i+1)); done",
           {(dir / "block").string()}),
        [&](std::string_view piece) { streamedBytes += piece.size(); });

    EXPECT_EQ(output.exitCode, 0);
    // Sizes are asserted first and contents are compared through EXPECT_TRUE, so a failure never
    // prints two strings of about 50 MiB.
    ASSERT_EQ(output.standardOutput.size(), expectedOut.size());
    ASSERT_EQ(output.standardError.size(), expectedErr.size());
    EXPECT_TRUE(output.standardOutput == expectedOut) << "standard output differs";
    EXPECT_TRUE(output.standardError == expectedErr) << "standard error differs";
    // All bytes are ASCII and forwarded unchanged, so the streamed total equals both expected
    // lengths. The counter is atomic because pieces may arrive on two threads.
    EXPECT_EQ(streamedBytes.load(), expectedOut.size() + expectedErr.size());
}

TEST(ProcessRunnerTest, CallbackFailureTravelsUpAfterTheChildIsReaped)
{
    ProcessRunner runner;
    // Counted before the run so that any pipe left open after the throw shows as a difference.
    const std::size_t descriptorsBefore = openDescriptorCount();
    int calls = 0;
    // The child writes well beyond a pipe's capacity after the first piece:
    // it must still be drained, or it would never end.
    EXPECT_THROW(runner.run(sh("echo first; head -c 4000000 /dev/zero; echo more >&2"),
                            [&](std::string_view) {
                                ++calls;
                                throw std::runtime_error("receiver failed");
                            }),
                 std::runtime_error);
    // One call shows the callback was not called again after it threw. The run still returned, so
    // the child did finish.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(hasNoChildren());
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

// The child's own table (listed by ls, which is the child) may hold pipes at
// 1 and 2 from this run and otherwise only what this process had before: a
// pipe end of any run, this one or a concurrent one, must not leak in.
TEST(ProcessRunnerTest, ChildrenInheritNoPipeOfAnyRun)
{
    // Pipes already open in this process, keyed by their link text, which names the pipe.
    std::set<std::string> pipesBefore;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("pipe:", 0) == 0) pipesBefore.insert(target);
    }

    ProcessRunner runner;
    std::mutex mutex;
    std::vector<std::string> problems;
    std::vector<std::thread> threads;
    // Six threads each run ten listings, so pipes belonging to other runs exist while each child
    // starts.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                const ProcessOutput output = runner.run({"/bin/ls", {"-l", "/proc/self/fd"}, std::nullopt, {}});
                std::istringstream in(output.standardOutput);
                std::set<std::string> ownPipes;
                for (std::string line; std::getline(in, line);) {
                    // "lr-x------ 1 user group 64 Jan 1 12:00 3 -> pipe:[1234]"
                    std::istringstream words(line);
                    std::vector<std::string> tokens{std::istream_iterator<std::string>(words), {}};
                    // Only lines of the form "<fd> -> <target>" count: the descriptor is the third
                    // word from the end and the target is the last.
                    if (tokens.size() < 3 || tokens[tokens.size() - 2] != "->") continue;
                    const std::string& fd = tokens[tokens.size() - 3];
                    const std::string& target = tokens.back();
                    if (target.rfind("pipe:", 0) != 0) continue;
                    if (fd == "1" || fd == "2") {
                        ownPipes.insert(target);
                    } else if (pipesBefore.count(target) == 0) {
                        std::lock_guard lock(mutex);
                        problems.push_back(line);
                    }
                }
                // Standard output and error must be two distinct pipes. A set of one means both
                // share a pipe, and an empty set means neither is a pipe.
                if (ownPipes.size() != 2) {
                    std::lock_guard lock(mutex);
                    problems.push_back("standard output and error are not two pipes:\n" + output.standardOutput);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(problems, ::testing::IsEmpty());
}

TEST(ProcessRunnerTest, ConcurrentRunsKeepTheirOutputApartAndLeaveNothingBehind)
{
    ProcessRunner runner;
    const std::size_t descriptorsBefore = openDescriptorCount();
    constexpr int threadCount = 8;
    constexpr int runsPerThread = 25;
    std::atomic<int> wrong{0};
    std::atomic<int> thrown{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value so each thread keeps its own index, while everything else is
        // shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < runsPerThread; ++i) {
                // Ids 0 to 199 are unique across all 200 runs, so any output crossing between runs
                // shows.
                const std::string id = std::to_string(t * runsPerThread + i);
                StreamRecorder recorder;
                try {
                    const ProcessOutput output = runner.run(
                        sh("echo \"out $1\"; echo \"err $1\" >&2; exit $(($1 % 7))", {id}), recorder.callback());
                    const bool right = output.standardOutput == "out " + id + "\n" &&
                                       output.standardError == "err " + id + "\n" &&
                                       output.exitCode == std::stoi(id) % 7 && recorder.text.size() == 2 * id.size() + 10;
                    if (!right) ++wrong;
                } catch (...) {
                    ++thrown;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(thrown.load(), 0);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    EXPECT_TRUE(hasNoChildren());
}

// A run that passes its budget is ended, process group and all, and says
// which budget ended it: a hostile input cannot keep a tool going for ever
// or let it take the machine's memory.
TEST(ProcessRunnerTest, ARunPastItsTimeOrMemoryBudgetIsEndedAndSaysWhy)
{
    struct Case {
        const char* name;
        ProcessLimits limits;
        ProcessInvocation invocation;
        ProcessOutput::Limit limit;
        const char* says;
    };
    // The time case must end a sleep that outlasts a one-second budget, and the memory case must
    // stop tail past 64 MiB. Each must report its Limit value, a nonzero code and a message naming
    // the budget's variable.
    const std::vector<Case> cases = {
        {"a program that never ends", {.time = std::chrono::seconds(1)}, {"/bin/sh", {"-c", "sleep 60"}, std::nullopt, {}},
         ProcessOutput::Limit::time, "after 1 seconds, its time limit (KORVANE_TOOL_TIME_LIMIT)"},
        // tail keeps a line that never ends in memory: it grows until stopped.
        {"a program that takes all memory", {.memoryBytes = std::uint64_t{64} << 20},
         {"/usr/bin/tail", {"/dev/zero"}, std::nullopt, {}}, ProcessOutput::Limit::memory,
         "more than 64 MiB of memory, its limit (KORVANE_TOOL_MEMORY_LIMIT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRunner runner(c.limits);
        const ProcessOutput output = runner.run(c.invocation);
        EXPECT_EQ(output.limit, c.limit);
        EXPECT_NE(output.exitCode, 0);
        EXPECT_NE(output.standardError.find(c.says), std::string::npos) << output.standardError;
        // The runner must hold no running children after each ended run.
        EXPECT_TRUE(ProcessRunner::runningChildren().empty());
    }
    // Within its budget, a run is as before.
    const ProcessOutput quick = ProcessRunner({.time = std::chrono::seconds(30)}).run({"/bin/sh", {"-c", "echo ok"}, std::nullopt, {}});
    EXPECT_EQ(quick.limit, ProcessOutput::Limit::none);
    EXPECT_EQ(quick.standardOutput, "ok\n");

    // The build tool does the project's own work: the tool budget does not
    // cut it short.
    test::TemporaryDirectory folder{"korvane-budget-"};
    // The script has only the build tool's file name and sleeps 2 seconds against a 1-second
    // budget. Finishing with no limit therefore shows the exemption is decided from the
    // executable's path.
    const std::filesystem::path build = folder.path() / "xcodebuild";
    // The temporary stream is flushed and closed at the end of this statement, before the
    // permissions are set.
    std::ofstream(build) << "#!/bin/sh\nsleep 2\necho built\n";
    // owner_all replaces the mode with read, write and execute for the owner only, which makes the
    // script runnable.
    std::filesystem::permissions(build, std::filesystem::perms::owner_all);
    const ProcessOutput built = ProcessRunner({.time = std::chrono::seconds(1)}).run({build, {}, std::nullopt, {}});
    EXPECT_EQ(built.limit, ProcessOutput::Limit::none);
    EXPECT_EQ(built.standardOutput, "built\n");
}

TEST(ProcessRunnerTest, BudgetsComeFromTheEnvironmentWhenSetSensibly)
{
    // Sets both variables, or unsets one when given null, reads the limits, then puts back
    // whatever was there before.
    const auto limitsWith = [](const char* time, const char* memory) {
        const auto set = [](const char* name, const char* value) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        };
        const char* oldTime = std::getenv("KORVANE_TOOL_TIME_LIMIT");
        const char* oldMemory = std::getenv("KORVANE_TOOL_MEMORY_LIMIT");
        // The old values are copied into strings because the pointer from getenv may not stay
        // valid once setenv changes the same variable.
        const std::optional<std::string> savedTime = oldTime ? std::optional<std::string>(oldTime) : std::nullopt;
        const std::optional<std::string> savedMemory = oldMemory ? std::optional<std::string>(oldMemory) : std::nullopt;
        set("KORVANE_TOOL_TIME_LIMIT", time);
        set("KORVANE_TOOL_MEMORY_LIMIT", memory);
        const ProcessLimits limits = ProcessLimits::fromEnvironment();
        set("KORVANE_TOOL_TIME_LIMIT", savedTime ? savedTime->c_str() : nullptr);
        set("KORVANE_TOOL_MEMORY_LIMIT", savedMemory ? savedMemory->c_str() : nullptr);
        return limits;
    };
    const ProcessLimits defaults = limitsWith(nullptr, nullptr);
    EXPECT_EQ(defaults.time, ProcessLimits::defaultTime);
    EXPECT_EQ(defaults.memoryBytes, ProcessLimits::defaultMemoryBytes);
    // Time is read in seconds and memory in MiB, so "512" becomes 512 << 20 bytes.
    const ProcessLimits set = limitsWith("90", "512");
    EXPECT_EQ(set.time, std::chrono::seconds(90));
    EXPECT_EQ(set.memoryBytes, std::uint64_t{512} << 20);
    // Zero, a negative, a word, exponent notation and a number beyond 64 bits must all fall back
    // to the defaults rather than give a zero or wrapped budget.
    for (const char* nonsense : {"0", "-5", "ten", "1e3", "99999999999999999999999"}) {
        const ProcessLimits ignored = limitsWith(nonsense, nonsense);
        EXPECT_EQ(ignored.time, ProcessLimits::defaultTime) << nonsense;
        EXPECT_EQ(ignored.memoryBytes, ProcessLimits::defaultMemoryBytes) << nonsense;
    }
}

} // namespace
} // namespace korvane
