#include "core/process/NativeToolRunner.h"

#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunner.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/UniversalBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::MachOBuilder;
using test::TemporaryDirectory;
using test::UniversalBuilder;

// The runs the rules make on a binary.
std::vector<ProcessInvocation> toolRuns(const DeveloperTools& tools, const fs::path& file)
{
    const std::string path = file.string();
    return {
        {tools.strings, {path}, std::nullopt, {}},
        {tools.nm, {"-g", path}, std::nullopt, {}},
        {tools.nm, {"-g", "-arch", "all", path}, std::nullopt, {}},
        {tools.otool, {"-L", path}, std::nullopt, {}},
    };
}

bool toolsInstalled(const DeveloperTools& tools)
{
    for (const auto& tool : {tools.strings, tools.nm, tools.otool}) {
        if (::access(tool.c_str(), X_OK) != 0) return false;
    }
    return true;
}

// Compares every run on `file` between the real tools and the native
// answers; returns how many of them were answered in process.
int expectSameAsRealTools(const fs::path& file)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    auto real = std::make_shared<ProcessRunner>();
    NativeToolRunner native(real, tools);
    int answered = 0;
    for (const auto& run : toolRuns(tools, file)) {
        const ProcessOutput expected = real->run(run);
        const ProcessOutput actual = native.run(run);
        EXPECT_EQ(actual.exitCode, expected.exitCode) << run.commandText();
        EXPECT_EQ(actual.standardError, expected.standardError) << run.commandText();
        EXPECT_TRUE(actual.standardOutput == expected.standardOutput)
            << run.commandText() << "\n--- real tool ---\n"
            << expected.standardOutput.substr(0, 2000) << "\n--- native ---\n"
            << actual.standardOutput.substr(0, 2000);
        EXPECT_EQ(actual.command, expected.command);
        if (native.answer(run)) ++answered;
    }
    return answered;
}

MachOBuilder richExecutable()
{
    return std::move(MachOBuilder{}
                         .executable()
                         .ios()
                         .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit", MachOBuilder::version(61, 2, 3),
                                    MachOBuilder::version(1))
                         .weakDylib("/System/Library/PrivateFrameworks/Foo.framework/Foo")
                         .loadDylib("@rpath/libswiftWebKit.dylib")
                         .definedSymbol("_OBJC_CLASS_$_LSApplicationWorkspace")
                         .definedSymbol("_main")
                         .definedSymbol("_a_first")
                         .undefinedSymbol("_CCCrypt")
                         .undefinedSymbol("_ptrace")
                         .cstring("jailbreak\tcheck")
                         .cstring("abc")
                         .cstring("tail string")
                         .rawData(std::string("\x01\x02wxyz\x7f\x80\xff" "done", 16)));
}

// Bytes from a fixed generator; `printableShare` of 256 of them are drawn from
// printable ASCII and tab, the rest from every byte value.
std::string mixedBytes(std::size_t size, std::uint64_t seed, int printableShare)
{
    std::string bytes(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto nextValue = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (char& c : bytes) {
        const std::uint64_t r = nextValue();
        if (static_cast<int>(r & 0xFF) < printableShare) {
            const int pick = static_cast<int>((r >> 8) % 96);
            c = pick == 95 ? '\t' : static_cast<char>(0x20 + pick);
        } else {
            c = static_cast<char>(r >> 16);
        }
    }
    return bytes;
}

// Runs of 3, 4 and 5 printable bytes ending and starting on every offset
// around 64-byte boundaries, between the bytes either side of the printable
// range.
std::string boundaryRuns()
{
    std::string bytes;
    for (int length : {3, 4, 5, 63, 64, 65}) {
        for (int shift = 0; shift < 70; ++shift) {
            std::string run(static_cast<std::size_t>(length), 'a' + static_cast<char>(shift % 26));
            bytes += run;
            bytes += shift % 2 ? '\x7f' : '\x1f';
            bytes += std::string(static_cast<std::size_t>(shift % 5), '\x80');
        }
    }
    return bytes;
}

TEST(NativeToolRunnerTest, EveryFixtureBinaryGetsTheRealToolsOutputByteForByte)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    TemporaryDirectory tmp;
    struct Case {
        const char* name;
        std::string bytes;
        bool nativeAnswersEverything;
    };
    const std::vector<Case> cases = {
        {"executable", richExecutable().build(), true},
        {"x86_64 dylib", MachOBuilder{}.x86_64().dylib("@rpath/libX.dylib").macos().definedSymbol("_x").build(), true},
        {"signed", richExecutable().sign(test::SigningOptions::distribution()).build(), true},
        {"bundle without symbols", MachOBuilder{}.bundle().build(), false},
        {"universal with the host slice",
         UniversalBuilder{}.slice(richExecutable().arm64()).slice(richExecutable().x86_64()).build(), true},
        {"universal without the host slice", UniversalBuilder{}.slice(richExecutable().arm64()).build(), true},
        {"universal of the host slice alone", UniversalBuilder{}.slice(richExecutable().x86_64()).build(), true},
        {"random bytes", richExecutable().rawData(mixedBytes(300'001, 1, 0)).build(), true},
        // Past the size where pages already read are given back.
        {"large random bytes", richExecutable().rawData(mixedBytes(9'000'011, 3, 40)).build(), true},
        {"mostly printable bytes", richExecutable().rawData(mixedBytes(200'003, 2, 240)).build(), true},
        {"printable runs across word boundaries", richExecutable().rawData(boundaryRuns()).build(), true},
        {"text", "just some text, not a binary\n", false},
        {"empty", "", false},
        {"truncated", richExecutable().build().substr(0, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / (std::string(c.name) + ".bin");
        test::writeFile(file, c.bytes);
        const int answered = expectSameAsRealTools(file);
        if (c.nativeAnswersEverything) {
            EXPECT_EQ(answered, 4);
        }
    }
}

TEST(NativeToolRunnerTest, MissingUnreadableAndFolderArgumentsBehaveLikeTheRealTools)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    TemporaryDirectory tmp;
    const fs::path unreadable = tmp / "locked";
    test::writeFile(unreadable, richExecutable().build());
    fs::permissions(unreadable, fs::perms::none);
    for (const fs::path& file : {tmp / "missing", fs::path(tmp / "folder"), unreadable}) {
        fs::create_directories(tmp / "folder");
        SCOPED_TRACE(file.string());
        expectSameAsRealTools(file);
    }
}

TEST(NativeToolRunnerTest, OtherRunsAndMissingToolsGoToTheRunnerBeneath)
{
    const DeveloperTools& standard = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const fs::path exe = tmp / "exe";
    test::writeFile(exe, richExecutable().build());
    DeveloperTools tools = standard;
    tools.nm = tmp / "no-such-nm";
    NativeToolRunner native(std::make_shared<ProcessRunner>(), tools);

    const std::vector<ProcessInvocation> passedOn = {
        {tools.nm, {"-g", exe.string()}, std::nullopt, {}},           // not installed: the start fails
        {standard.strings, {"-a", exe.string()}, std::nullopt, {}},   // an option the answers do not know
        {standard.otool, {"-L", exe.string()}, tmp.path(), {}},       // a working folder
        {standard.strings, {exe.string()}, std::nullopt, {{"LC_ALL", "C"}}},
    };
    for (const auto& run : passedOn) EXPECT_FALSE(native.answer(run)) << run.commandText();
    EXPECT_THROW(native.run(passedOn.front()), std::system_error);
}

// Every Mach-O file this machine happens to hold (installed packages,
// toolchain test data, the frameworks scripts/fetch-real-bundles.sh fetches
// from npm packages into $KORVANE_REAL_BUNDLES or ~/.cache/korvane/real-bundles,
// and KORVANE_MACHO_CORPUS when set): none is committed.
TEST(NativeToolRunnerTest, EveryRealMachOFileOnThisMachineGetsTheRealToolsOutput)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    std::vector<fs::path> roots = {"/usr/lib", "/usr/share", "/usr/local", "/opt"};
    if (const char* extra = std::getenv("KORVANE_MACHO_CORPUS")) roots.insert(roots.begin(), extra);
    const char* bundles = std::getenv("KORVANE_REAL_BUNDLES");
    const char* home = std::getenv("HOME");
    roots.push_back(bundles ? fs::path(bundles) : fs::path(home ? home : "/") / ".cache/korvane/real-bundles");

    std::vector<fs::path> found;
    for (const auto& root : roots) {
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
            if (it->file_size(typeError) < 512 || typeError) continue;
            std::ifstream in(it->path(), std::ios::binary);
            char magic[8] = {};
            if (!in.read(magic, 8)) continue;
            const std::string head(magic, 4);
            // Java class files share the universal magic; their version
            // numbers read as far more slices than a universal file holds.
            const bool universal = head == "\xCA\xFE\xBA\xBE" && magic[4] == 0 && magic[5] == 0 && magic[6] == 0 &&
                                   magic[7] > 0 && magic[7] < 32;
            if (universal || head == "\xCF\xFA\xED\xFE" || head == "\xCE\xFA\xED\xFE" ||
                head == "\xFE\xED\xFA\xCF" || head == "\xFE\xED\xFA\xCE") {
                found.push_back(it->path());
            }
        }
    }
    if (found.empty()) {
        std::cout << "No real Mach-O file was found on this machine; only the fixtures were compared.\n";
        GTEST_SKIP() << "no real Mach-O file found";
    }
    int answered = 0;
    for (const auto& file : found) {
        SCOPED_TRACE(file.string());
        answered += expectSameAsRealTools(file);
    }
    std::cout << "Compared " << found.size() << " real Mach-O files; " << answered << " of " << 4 * found.size()
              << " runs were answered in process.\n";
}

} // namespace
} // namespace korvane
