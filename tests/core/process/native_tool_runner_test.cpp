/*
 * Checks NativeToolRunner, which answers some strings, nm and otool runs in process, against the
 * real tools run by ProcessRunner. The files include builder-made Mach-O files, universal files,
 * static archives, clang-built bitcode objects, deliberately damaged files and whatever Mach-O
 * files the machine holds. expectSameAsRealTools is the core: for each of the four runs from
 * toolRuns, it requires equal exit code, standard error, standard output and command, and it
 * counts the runs that answer() says were handled in process. Other tests cover runs passed on to
 * the runner beneath, a file shrinking mid-read and an export trie refused under a memory limit.
 * The le/be helpers and commandAt patch header fields to build the damaged cases.
 */
#include "core/process/NativeToolRunner.h"

#include "core/bundle/MappedFile.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunner.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "macho/StaticArchive.h"
#include "support/ArchiveBuilder.h"
#include "support/MachOBuilder.h"
#include "support/ScriptedProcessRunner.h"
#include "support/TestPaths.h"
#include "support/UniversalBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <iostream>
#include <map>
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
    // Each file gets four runs in this order: strings, nm -g, nm -g over all architectures, and
    // otool -L, with no working folder or environment.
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
    // Only executability is checked, through access with X_OK; a tool that is present but not
    // executable counts as missing and the test is skipped.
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
        // The real tool runs first on the same file, so its output, including any error text
        // naming the path, is the reference.
        const ProcessOutput expected = real->run(run);
        const ProcessOutput actual = native.run(run);
        EXPECT_EQ(actual.exitCode, expected.exitCode) << run.commandText();
        EXPECT_EQ(actual.standardError, expected.standardError) << run.commandText();
        // EXPECT_TRUE with only the first 2000 bytes of each side keeps failure messages readable
        // when outputs run to megabytes.
        EXPECT_TRUE(actual.standardOutput == expected.standardOutput)
            << run.commandText() << "\n--- real tool ---\n"
            << expected.standardOutput.substr(0, 2000) << "\n--- native ---\n"
            << actual.standardOutput.substr(0, 2000);
        EXPECT_EQ(actual.command, expected.command);
        // answer is asked separately from run; a true result means the run is answered in process,
        // and the total is what callers compare with 4.
        if (native.answer(run)) ++answered;
    }
    return answered;
}

MachOBuilder richExecutable()
{
    // One executable holding what the four runs report: versioned, weak and rpath load commands,
    // defined and undefined symbols, C strings (one with a tab), and raw bytes mixing control,
    // high and printable values.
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
    // For seed 0 the state starts at 1 rather than 0, where the shift-and-xor steps below would
    // stay forever.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto nextValue = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (char& c : bytes) {
        const std::uint64_t r = nextValue();
        // The low byte of each draw decides the kind of byte: below printableShare it is
        // printable, so a share of 240 makes about 240 in 256 bytes printable and 0 makes none
        // chosen that way.
        if (static_cast<int>(r & 0xFF) < printableShare) {
            // There are 96 choices: 0 to 94 give 0x20 to 0x7E, and 95 gives a tab.
            const int pick = static_cast<int>((r >> 8) % 96);
            c = pick == 95 ? '\t' : static_cast<char>(0x20 + pick);
        } else {
            // Other bytes take bits 16 to 23 of the draw, which can be any value, printable ones
            // included.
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
    // Lengths 3, 4 and 5 straddle the four-byte minimum run that strings reports by default, and
    // 63, 64 and 65 straddle a 64-byte boundary.
    for (int length : {3, 4, 5, 63, 64, 65}) {
        for (int shift = 0; shift < 70; ++shift) {
            std::string run(static_cast<std::size_t>(length), 'a' + static_cast<char>(shift % 26));
            bytes += run;
            // Each separator lies just outside the printable range, on alternating sides, so the
            // end of each run must be found exactly.
            bytes += shift % 2 ? '\x7f' : '\x1f';
            // Zero to four extra 0x80 bytes shift where the next run begins, so over 70 shifts the
            // runs start and end at many offsets.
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
    // Cases marked false only need to match the real tools; cases marked true must also have all
    // four runs answered in process.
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
        // Read in 4 MiB pieces: a run longer than a piece, and runs across
        // the pieces' ends.
        {"a printable run longer than a read",
         richExecutable().rawData(std::string(9 << 20, 'a') + '\x01' + std::string(3, 'b')).build(), true},
        {"short runs across reads", richExecutable().rawData(mixedBytes(9'000'001, 4, 250)).build(), true},
        {"text", "just some text, not a binary\n", false},
        {"empty", "", false},
        {"truncated", richExecutable().build().substr(0, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file named after it, so the error text naming the path tells the
        // cases apart.
        const fs::path file = tmp / (std::string(c.name) + ".bin");
        test::writeFile(file, c.bytes);
        const int answered = expectSameAsRealTools(file);
        if (c.nativeAnswersEverything) {
            // Only the cases marked true check the count; for the others, handing runs to the real
            // tool is allowed.
            EXPECT_EQ(answered, 4);
        }
    }
}

// Little-endian fields of builder files, for the damage below.
std::uint32_t le32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    // Bytes are read from the highest address down, so bytes 01 02 03 04 at `at` give 0x04030201.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint64_t le64(const std::string& b, std::size_t at)
{
    // The low word comes first, as in little-endian order.
    return le32(b, at) | std::uint64_t{le32(b, at + 4)} << 32;
}
void putLe32(std::string& b, std::size_t at, std::uint32_t v)
{
    // The low byte is written first.
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void putLe64(std::string& b, std::size_t at, std::uint64_t v)
{
    putLe32(b, at, static_cast<std::uint32_t>(v));
    putLe32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint32_t be32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    // The most significant byte comes first: bytes 01 02 03 04 give 0x01020304.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
void putBe32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The offset of the n-th load command (from 0) of a 64-bit thin file whose
// command is `cmd` (and, for segments, whose name is `segment`).
std::size_t commandAt(const std::string& b, std::uint32_t cmd, int nth = 0, std::string_view segment = {})
{
    // Load commands start after the 32-byte header of a 64-bit Mach-O file. The command count sits
    // at offset 16 of that header, and each command's size sits 4 bytes into the command.
    std::size_t at = 32;
    for (std::uint32_t i = 0; i < le32(b, 16); ++i) {
        // The segment name starts 8 bytes into a segment command; up to 16 bytes of it are
        // compared, and an empty segment matches any command.
        const bool named = segment.empty() || std::string_view(b.data() + at + 8).substr(0, 16) == segment;
        // nth is decremented only when both the command and the name match, because of
        // short-circuiting, so nth 1 picks the second match.
        if (le32(b, at) == cmd && named && nth-- == 0) return at;
        at += le32(b, at + 4);
    }
    // Throwing when nothing matches makes a builder change that drops a command fail the test
    // rather than patch a wrong offset.
    throw std::invalid_argument("no such load command");
}

constexpr std::uint32_t kLoadDylib = 0xC;
constexpr std::uint32_t kIdDylib = 0xD;
constexpr std::uint32_t kSegment64 = 0x19;
constexpr std::uint32_t kSymtab = 0x2;
constexpr std::uint32_t kDysymtab = 0xB;
constexpr std::uint32_t kBuildVersion = 0x32;
constexpr std::uint32_t kMain = 0x80000028;

// The file with dyld information holding these bind opcodes and export
// trie, and a header that says the symbol table is out of sync with it (so
// that nm reads it). LC_DYSYMTAB's 80 bytes make room for LC_DYLD_INFO_ONLY
// and two 16-byte commands; the tables go after the file's end.
std::string withDyldInfo(std::string b, const std::string& bind, const std::string& exports)
{
    // LC_DYSYMTAB is overwritten in place by the three commands below.
    const std::size_t at = commandAt(b, kDysymtab);
    // Each table starts on a multiple of 8: a 1001-byte file is padded to 1008 before the bind
    // opcodes go in.
    b.resize((b.size() + 7) / 8 * 8, '\0');
    const auto bindAt = static_cast<std::uint32_t>(b.size());
    b += bind;
    b.resize((b.size() + 7) / 8 * 8, '\0');
    const auto exportAt = static_cast<std::uint32_t>(b.size());
    b += exports;
    // The 80 bytes are 48 for LC_DYLD_INFO_ONLY plus two 16-byte commands, so the commands' total
    // size stays the same and only the count at offset 16 rises by 2, one command having become
    // three.
    std::string commands(80, '\0');
    putLe32(commands, 0, 0x80000022); // LC_DYLD_INFO_ONLY
    putLe32(commands, 4, 48);
    // Within the command, the bind table's offset and size sit at 16 and 20 and the export trie's
    // at 40 and 44; an empty table gets offset 0 and size 0.
    putLe32(commands, 16, bind.empty() ? 0 : bindAt);
    putLe32(commands, 20, static_cast<std::uint32_t>(bind.size()));
    putLe32(commands, 40, exports.empty() ? 0 : exportAt);
    putLe32(commands, 44, static_cast<std::uint32_t>(exports.size()));
    putLe32(commands, 48, 0x2A); // LC_SOURCE_VERSION
    putLe32(commands, 52, 16);
    putLe32(commands, 64, 0x24); // LC_VERSION_MIN_MACOSX
    putLe32(commands, 68, 16);
    b.replace(at, 80, commands);
    putLe32(b, 16, le32(b, 16) + 2);
    // The flag is ORed into the header's flags word at offset 24, keeping the builder's other
    // flags.
    putLe32(b, 24, le32(b, 24) | 0x04000000); // MH_NLIST_OUTOFSYNC_WITH_DYLDINFO
    return b;
}

// Binds `_bound` from library 1 at `offset` into the __TEXT segment (segment
// 1, after __PAGEZERO).
std::string withBinding(std::string b, std::uint64_t offset)
{
    std::string opcodes = std::string("\x11\x40_bound", 7) + '\0' + '\x71';
    // The offset is written as ULEB128: seven bits per byte, lowest first, with the high bit set
    // on every byte but the last, so 300 becomes 0xAC 0x02.
    for (std::uint64_t v = offset;; v >>= 7) {
        opcodes += static_cast<char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        if (v < 0x80) break;
    }
    opcodes += std::string("\x90\x00", 2);
    return withDyldInfo(std::move(b), opcodes, {});
}

// Files the LLVM tools call malformed, which an in-process answer must never
// list: each is built, checked to make a real tool fail on this machine, and
// compared run by run with the real tools.
TEST(NativeToolRunnerTest, FilesTheRealToolsRefuseAreNeverListedInProcess)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    // A factory, so that each case patches a dylib built from a fresh builder.
    const auto dylib = [] {
        return MachOBuilder{}.dylib("@rpath/libX.dylib").loadDylib("/usr/lib/libSystem.B.dylib").definedSymbol("_x");
    };
    // The change is applied to a copy, so the shared exe and fat bytes stay intact across cases.
    const auto patched = [](std::string bytes, const std::function<void(std::string&)>& change) {
        change(bytes);
        return bytes;
    };
    const std::string exe = richExecutable().build();
    const std::string fat = UniversalBuilder{}.slice(richExecutable().arm64()).slice(richExecutable().x86_64()).build();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a second LC_ID_DYLIB",
         patched(dylib().build(), [](std::string& b) { putLe32(b, commandAt(b, kLoadDylib), kIdDylib); })},
        {"a dylib without LC_ID_DYLIB",
         patched(dylib().build(), [](std::string& b) { putLe32(b, commandAt(b, kIdDylib), kLoadDylib); })},
        {"LC_ID_DYLIB in an executable",
         patched(exe, [](std::string& b) { putLe32(b, commandAt(b, kLoadDylib, 1), kIdDylib); })},
        {"a section past its segment's addresses",
         patched(exe,
                 [](std::string& b) {
                     const std::size_t text = commandAt(b, kSegment64, 0, "__TEXT");
                     // Skipping the 72-byte segment command and one 80-byte section header reaches
                     // the second section. Its address field at 32 is set to the segment's end,
                     // the segment address at 24 plus its size at 32.
                     putLe64(b, text + 72 + 80 + 32, le64(b, text + 24) + le64(b, text + 32));
                 })},
        {"a second LC_MAIN",
         patched(exe, [](std::string& b) { putLe32(b, commandAt(b, kBuildVersion), kMain); })},
        {"a binding measured from the segment's address",
         [&] {
             // Inside __cstring when measured from the segment's address;
             // the tools measure from __text, the segment's first section.
             const std::string b = MachOBuilder{}.executable().loadDylib("/usr/lib/libSystem.B.dylib")
                                       .definedSymbol("_main").cstring("abcdefgh").build();
             const std::size_t text = commandAt(b, kSegment64, 0, "__TEXT");
             // The same offsets read the second section's address.
             const std::uint64_t cstring = le64(b, text + 72 + 80 + 32);
             // Subtracting the segment's own address makes an offset that lands in __cstring only
             // when measured from the segment start.
             return withBinding(b, cstring - le64(b, text + 24));
         }()},
        {"a universal slice aligned to 2^16", patched(fat, [](std::string& b) { putBe32(b, 8 + 16, 16); })},
        {"overlapping universal slices",
         patched(fat,
                 [](std::string& b) {
                     // The first slice's record starts at 8. Its size field at 12 is set to the
                     // file size minus its offset, so the first slice runs to the end of the file
                     // and covers the second.
                     putBe32(b, 8 + 12, static_cast<std::uint32_t>(b.size()) - be32(b, 8 + 8));
                 })},
        {"one architecture twice, once with a capability bit",
         [] {
             std::string second = richExecutable().arm64().build();
             // Offset 8 of a Mach-O header is the CPU subtype; setting its top bit leaves this
             // slice's CPU type as arm64 while the two slices' subtype fields differ.
             putLe32(second, 8, 0x80000000);
             return UniversalBuilder{}.slice(richExecutable().arm64()).slice(second).build();
         }()},
    };
    TemporaryDirectory tmp;
    auto real = std::make_shared<ProcessRunner>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / "case.bin";
        test::writeFile(file, c.bytes);
        bool refused = false;
        for (const auto& run : toolRuns(tools, file)) {
            // strings reads any file, so only nm and otool runs are asked whether they refuse it.
            if (run.executable == tools.strings) continue;
            const ProcessOutput output = real->run(run);
            // A run counts as refused when it exits nonzero or its standard error mentions
            // "error".
            if (output.exitCode != 0 || output.standardError.find("error") != std::string::npos) refused = true;
        }
        EXPECT_TRUE(refused) << "the real tools accept this file";
        // Whatever the real tools print for the damaged file, the native answers must print the
        // same; the answered count is not checked here.
        expectSameAsRealTools(file);
    }
}

// String index 0 names no string: nm prints an empty name, whatever the
// string table's first bytes are (the linker writes a space there).
TEST(NativeToolRunnerTest, ASymbolWithoutANameIsListedWithAnEmptyOne)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    std::string bytes = richExecutable().build();
    const std::size_t symtab = commandAt(bytes, kSymtab);
    // The string table's offset sits at 16 in LC_SYMTAB; its first byte is set to a space.
    bytes[le32(bytes, symtab + 16)] = ' ';
    // The symbol table's offset sits at 8, and the first symbol's string index is the first four
    // bytes of its entry.
    putLe32(bytes, le32(bytes, symtab + 8), 0); // the first symbol's n_strx
    TemporaryDirectory tmp;
    const fs::path file = tmp / "unnamed.bin";
    test::writeFile(file, bytes);
    EXPECT_EQ(expectSameAsRealTools(file), 4);
    // nmOutput works directly on the bytes, without a file read or runner.
    const auto listing = NativeToolRunner::nmOutput(file.string(), bytes, false);
    ASSERT_TRUE(listing);
    // A text-section symbol with an empty name leaves nothing between " T " and the newline.
    EXPECT_NE(listing->find(" T \n"), std::string::npos) << *listing;
}

// A binary rebuilt while the scan reads it: strings reads it with pread, and
// a file that ends early is an error that names it, not a short answer.
TEST(NativeToolRunnerTest, StringsOfAFileThatShrinksWhileReadIsAnError)
{
    TemporaryDirectory tmp;
    const fs::path file = tmp / "Binary";
    // 10,000,000 bytes of data need more than two 4 MiB reads, so there are reads left after the
    // cut.
    test::writeFile(file, richExecutable().rawData(mixedBytes(10'000'000, 5, 200)).build());
    int reads = 0;
    try {
        (void)NativeToolRunner::stringsOfFile(file, [&] {
            // On the first call of the callback the file is cut to 1 MiB, far below the size it
            // had when reading began.
            if (++reads == 1) ASSERT_EQ(::truncate(file.c_str(), 1 << 20), 0);
        });
        ADD_FAILURE() << "a shrunken file was read as whole";
    } catch (const FileChangedError& error) {
        EXPECT_EQ(error.path(), file);
        EXPECT_NE(std::string(error.what()).find("became shorter while it was read"), std::string::npos);
    }
    // Unchanged, the same file reads as the whole-buffer answer does.
    test::writeFile(file, richExecutable().rawData(mixedBytes(10'000'000, 5, 200)).build());
    const auto whole = NativeToolRunner::stringsOfFile(file);
    ASSERT_TRUE(whole);
    // The pread-based answer must match stringsOutput run over the whole buffer.
    EXPECT_EQ(*whole, NativeToolRunner::stringsOutput(richExecutable().rawData(mixedBytes(10'000'000, 5, 200)).build()));
}

// An export trie whose names, spelled out, would take gigabytes (one long
// edge, then many short branches below it): the in-process nm refuses it as
// unreadable at once, marked as a memory limit, and never hands it to the
// real tool, which would grow without end.
TEST(NativeToolRunnerTest, AnExportTrieThatSpellsGigabytesIsUnreadable)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (::access(tools.nm.c_str(), X_OK) != 0) GTEST_SKIP() << "llvm-nm is not installed";
    // root -"A" x 4000-> X -(32 one-byte edges)-> Y_i -(32 one-byte edges)-> leaf
    const auto uleb3 = [](std::uint32_t v) {
        return std::string{static_cast<char>((v & 0x7F) | 0x80), static_cast<char>(((v >> 7) & 0x7F) | 0x80),
                           static_cast<char>((v >> 14) & 0x7F)};
    };
    constexpr std::uint32_t kEdge = 4000;
    constexpr std::uint32_t kFan = 32;
    // The root takes 2 header bytes, the 4000-byte label, its NUL and a 3-byte offset: 4006.
    const std::uint32_t x = 2 + kEdge + 1 + 3;
    // A branching node takes 2 header bytes plus 32 edges of 5 bytes each (one letter, a NUL, a
    // 3-byte offset): 162.
    const std::uint32_t branch = 2 + kFan * 5;
    const std::uint32_t y0 = x + branch;
    // With y0 at 4168, the leaves start after 32 branching nodes, at 4168 + 32 × 162 = 9352.
    const std::uint32_t leaf0 = y0 + kFan * branch;
    std::string trie = std::string("\x00\x01", 2) + std::string(kEdge, 'A') + '\0' + uleb3(x);
    trie += std::string("\x00", 1) + static_cast<char>(kFan);
    for (std::uint32_t i = 0; i < kFan; ++i) trie += static_cast<char>('a' + i % 26) + std::string(1, '\0') + uleb3(y0 + i * branch);
    for (std::uint32_t i = 0; i < kFan; ++i) {
        trie += std::string("\x00", 1) + static_cast<char>(kFan);
        for (std::uint32_t j = 0; j < kFan; ++j) {
            // Leaf (i, j) sits at leaf0 + (i × 32 + j) × 4, since every leaf takes four bytes.
            trie += static_cast<char>('a' + j % 26) + std::string(1, '\0') + uleb3(leaf0 + (i * kFan + j) * 4);
        }
    }
    // These 1024 four-byte leaves end the trie at 9352 + 4096 = 13,448 bytes.
    for (std::uint32_t k = 0; k < kFan * kFan; ++k) trie += std::string("\x02\x00\x00\x00", 4);
    // 32 × 32 × 4000 = 4,096,000 bytes of spelled names against 200 × 13,448 = 2,689,600, so the
    // assertion holds.
    ASSERT_GT(std::uint64_t{kFan} * kFan * kEdge, 200 * trie.size()); // far past any real ratio

    // Only an export trie is given; the bind table stays empty.
    const std::string bytes = withDyldInfo(MachOBuilder{}.executable().definedSymbol("_main").build(), {}, trie);
    TemporaryDirectory tmp;
    const fs::path file = tmp / "Bomb";
    test::writeFile(file, bytes);
    // Any run passed on to this runner fails the test.
    auto untouchable = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation& invocation, const StreamCallback&) -> ProcessOutput {
            ADD_FAILURE() << "handed to the real tool: " << invocation.commandText();
            return {};
        });
    NativeToolRunner native(untouchable, tools);
    for (const auto& run : toolRuns(tools, file)) {
        // Only the two nm runs read the export trie.
        if (run.executable != tools.nm) continue;
        const ProcessOutput output = native.run(run);
        EXPECT_EQ(output.exitCode, 1);
        EXPECT_EQ(output.limit, ProcessOutput::Limit::memory);
        EXPECT_NE(output.standardError.find("the file is unreadable"), std::string::npos) << output.standardError;
        EXPECT_NE(output.standardError.find(file.string()), std::string::npos) << output.standardError;
        // requireWithinLimits turns the memory-limited output into a ToolLimitError.
        EXPECT_THROW(requireWithinLimits(output), ToolLimitError);
    }
}

TEST(NativeToolRunnerTest, MissingUnreadableAndFolderArgumentsBehaveLikeTheRealTools)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    TemporaryDirectory tmp;
    const fs::path unreadable = tmp / "locked";
    test::writeFile(unreadable, richExecutable().build());
    // With no permissions left, opening the file for reading fails.
    fs::permissions(unreadable, fs::perms::none);
    // The folder is created on the first pass, before its own pass comes; later calls find it
    // already there.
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
    // A copy of the standard tools whose nm path names nothing installed.
    tools.nm = tmp / "no-such-nm";
    NativeToolRunner native(std::make_shared<ProcessRunner>(), tools);

    const std::vector<ProcessInvocation> passedOn = {
        {tools.nm, {"-g", exe.string()}, std::nullopt, {}},           // not installed: the start fails
        {standard.strings, {"-a", exe.string()}, std::nullopt, {}},   // an option the answers do not know
        {standard.otool, {"-L", exe.string()}, tmp.path(), {}},       // a working folder
        {standard.strings, {exe.string()}, std::nullopt, {{"LC_ALL", "C"}}},
    };
    // None of these runs may be answered in process.
    for (const auto& run : passedOn) EXPECT_FALSE(native.answer(run)) << run.commandText();
    // The first run is passed on, and the runner beneath throws system_error because the missing
    // nm cannot start.
    EXPECT_THROW(native.run(passedOn.front()), std::system_error);
}

// Relocatable objects as a static library's members hold them.
MachOBuilder objectFile(const std::string& prefix)
{
    // Each object gets defined, undefined and common symbols and a C string, with names carrying
    // the prefix so that members can be told apart in listings.
    return std::move(MachOBuilder{}
                         .object()
                         .ios()
                         .definedSymbol("_" + prefix + "_run")
                         .definedSymbol("_" + prefix + "_OBJC_CLASS_$_Thing")
                         .undefinedSymbol("_objc_msgSend")
                         .undefinedSymbol("_" + prefix + "_other")
                         .commonSymbol("_" + prefix + "_shared", 16)
                         .cstring(prefix + " says hello"));
}

constexpr std::uint32_t kCpuArm64 = 0x0100000C;
constexpr std::uint32_t kCpuX86_64 = 0x01000007;

// Static libraries (and universal files of them) as Apple's libtool writes
// them, compared run by run with the real tools; every run of each is
// answered in process, byte for byte.
TEST(NativeToolRunnerTest, StaticArchivesAndUniversalArchivesGetTheRealToolsOutputByteForByte)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    using test::ArchiveBuilder;
    // Each library has two members; for "x86" both objects are switched to x86_64, otherwise they
    // keep the builder's default.
    const auto library = [](std::string arch) {
        MachOBuilder a = objectFile("a" + arch);
        MachOBuilder b = objectFile("b" + arch);
        if (arch == "x86") {
            a.x86_64();
            b.x86_64();
        }
        return ArchiveBuilder{}.member("First.o", a).member("Second+Category.o", b).build();
    };
    struct Case {
        const char* name;
        std::string bytes;
        int answered; // of the 4 runs
    };
    // Cases with embedded bitcode expect 2, since nm lists LLVM IR there and those runs are left
    // to the real tool.
    const std::vector<Case> cases = {
        {"thin archive", library("arm"), 4},
        {"unsorted symbol table",
         ArchiveBuilder{}.symbolTable(ArchiveBuilder::SymbolTable::unsorted).member("a.o", objectFile("a")).build(), 4},
        {"no symbol table, short names",
         ArchiveBuilder{}
             .symbolTable(ArchiveBuilder::SymbolTable::none)
             .shortNamedMember("a.o", objectFile("a").build())
             .shortNamedMember("sixteen-bytes.o", objectFile("b").build())
             .build(),
         4},
        {"long names with spaces and an odd length",
         ArchiveBuilder{}
             .member("A Name With Spaces That Is Long.o", objectFile("a"))
             .member("odd.o", objectFile("b").cstring("x").build() + "!")
             .build(),
         4},
        {"an empty member and a dylib member",
         ArchiveBuilder{}
             .member("empty.o", std::string())
             .member("libX.dylib", MachOBuilder{}.dylib("@rpath/libX.dylib").loadDylib("/usr/lib/libz.1.dylib")
                                       .definedSymbol("_x"))
             .build(),
         4},
        {"only a symbol table", ArchiveBuilder{}.build(), 4},
        {"a bitcode marker", ArchiveBuilder{}.member("a.o", objectFile("a").bitcode(std::string(1, '\0'), "__bitcode")).build(), 4},
        // nm lists embedded bitcode as LLVM IR; otool reads the Mach-O file.
        {"embedded bitcode",
         ArchiveBuilder{}.member("a.o", objectFile("a").bitcode("BC\xC0\xDE" + std::string(60, '\x01'), "__bitcode"))
             .build(),
         2},
        {"a thin object with embedded bitcode",
         objectFile("a").bitcode("BC\xC0\xDE" + std::string(60, '\x01'), "__bitcode").build(), 2},
        {"a thin object with common symbols", objectFile("a").build(), 4},
        {"universal archive with the host slice",
         UniversalBuilder{}.slice(library("arm"), kCpuArm64, 0).slice(library("x86"), kCpuX86_64, 3).build(), 4},
        {"universal archive without the host slice",
         UniversalBuilder{}.slice(library("arm"), kCpuArm64, 0).slice(library("arm"), kCpuArm64, 2).build(), 4},
        {"universal archive of one slice", UniversalBuilder{}.slice(library("arm"), kCpuArm64, 0).build(), 4},
        {"universal of an archive and an object",
         UniversalBuilder{}.slice(library("arm"), kCpuArm64, 0).slice(objectFile("x").x86_64()).build(), 4},
        // The tools do not hold a slice's members to its architecture.
        {"universal archive whose slice holds another architecture",
         UniversalBuilder{}.slice(library("x86"), kCpuArm64, 0).slice(library("arm"), kCpuX86_64, 3).build(), 4},
    };
    TemporaryDirectory tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / (std::string(c.name) + ".a");
        test::writeFile(file, c.bytes);
        EXPECT_EQ(expectSameAsRealTools(file), c.answered);
    }
}

// The same objects put together by the real archiver in its Darwin form.
TEST(NativeToolRunnerTest, AnArchiveTheLlvmArchiverWritesIsAnsweredInProcess)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    // The archiver is found beside nm by replacing the 7-character "llvm-nm" prefix:
    // /usr/bin/llvm-nm-14 gives /usr/bin/llvm-ar-14. A name shorter than 7 characters would make
    // substr throw.
    const fs::path archiver = tools.nm.parent_path() / ("llvm-ar" + tools.nm.filename().string().substr(7));
    if (::access(archiver.c_str(), X_OK) != 0) GTEST_SKIP() << archiver << " is not installed";
    TemporaryDirectory tmp;
    test::writeFile(tmp / "a.o", objectFile("a").build());
    test::writeFile(tmp / "b.o", objectFile("b").x86_64().build());
    test::writeFile(tmp / "c.o", objectFile("c").build());
    const fs::path lib = tmp / "libThing.a";
    // "rcs" creates the archive with its symbol table, in the Darwin format requested.
    const ProcessOutput made = ProcessRunner{}.run(
        {archiver, {"--format=darwin", "rcs", lib.string(), (tmp / "a.o").string(), (tmp / "b.o").string(),
                    (tmp / "c.o").string()}, std::nullopt, {}});
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    EXPECT_EQ(expectSameAsRealTools(lib), 4);
}

// Archives the tools refuse or read in a way of their own, and slices that
// are neither Mach-O nor an archive: each is compared with the real tools,
// and `answered` says how many of the 4 runs may be answered in process.
TEST(NativeToolRunnerTest, MalformedArchivesGetTheRealToolsOutput)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    using test::ArchiveBuilder;
    const std::string object = objectFile("a").build();
    const std::string good = ArchiveBuilder{}.member("a.o", object).member("b.o", objectFile("b")).build();
    // A member with this name field and body, padded to an even size.
    const auto rawMember = [](std::string nameField, const std::string& body) {
        // The 16-byte name field is followed by 32 bytes of date, owner, group and mode, so the
        // size field starts at 48 and the "`\n" terminator at 58.
        nameField.resize(16, ' ');
        std::string size = std::to_string(body.size());
        size.resize(10, ' ');
        std::string member = nameField + "0           0     0     100644  " + size + "`\n" + body;
        // A 65-byte member (60-byte header plus a 5-byte body) gets one newline to make it even.
        if (member.size() % 2 != 0) member += '\n';
        return member;
    };
    // The archive magic takes 8 bytes, which is why the patched offsets below add 8.
    const std::string raw = "!<arch>\n" + rawMember("a.o", object);
    const auto patched = [](std::string bytes, std::size_t at, std::string_view with) {
        return bytes.replace(at, with.size(), with);
    };
    std::string unpadded = "!<arch>\n" + rawMember("a.o", object) + rawMember("t.txt", "hello");
    // Removing the last byte drops the padding newline that the odd 5-byte "hello" member
    // received.
    unpadded.pop_back();
    struct Case {
        const char* name;
        std::string bytes;
        int answered;
    };
    // A count of 1 leaves only one of the four runs answered in process for those cases.
    const std::vector<Case> cases = {
        {"a member past the end", good.substr(0, good.size() - 100), 1},
        {"an odd last member without its padding byte", unpadded, 1},
        {"a newline after the last member", good + "\n", 1},
        {"a size of ten nines", patched(raw, 8 + 48, "9999999999"), 1},
        {"a header without its terminator", patched(raw, 8 + 58, "xx"), 1},
        {"a size with a leading space", patched(raw, 8 + 48, " " + std::to_string(object.size())), 1},
        {"a long name length that is no number", "!<arch>\n" + rawMember("#1/x", object), 1},
        {"a long name past the member", "!<arch>\n" + rawMember("#1/99999999", object), 1},
        {"an empty long name", "!<arch>\n" + rawMember("#1/8", std::string(8, '\0') + object), 1},
        {"a NUL inside a long name", "!<arch>\n" + rawMember("#1/8", std::string("a\0b.o\0\0\0", 8) + object), 1},
        {"a second symbol table", ArchiveBuilder{}.member("__.SYMDEF", std::string(8, '\0')).member("a.o", object).build(), 1},
        {"a symbol table under a short name",
         ArchiveBuilder{}.symbolTable(ArchiveBuilder::SymbolTable::none)
             .shortNamedMember("__.SYMDEF", std::string(8, '\0'))
             .member("a.o", object)
             .build(),
         1},
        {"a member of eight zero bytes", ArchiveBuilder{}.member("z.o", std::string(8, '\0')).member("a.o", object).build(), 1},
        {"a text member", ArchiveBuilder{}.member("notes.txt", "just some text\n").member("a.o", object).build(), 1},
        {"a nested archive", ArchiveBuilder{}.member("inner.a", good).member("a.o", object).build(), 1},
        {"a universal member", ArchiveBuilder{}.member("fat.o", UniversalBuilder{}.slice(objectFile("a")).build()).build(), 1},
        {"a GNU name", ArchiveBuilder{}.symbolTable(ArchiveBuilder::SymbolTable::none).shortNamedMember("a.o/", object).build(), 1},
        {"a short name with a space inside", patched(raw, 8, "a b.o"), 1},
        {"a member the Mach-O reader refuses", ArchiveBuilder{}.member("a.o", object.substr(0, 40)).build(), 1},
        {"a member with no symbols at all", ArchiveBuilder{}.member("a.o", object).member("bare.o", MachOBuilder{}.object().bitcode("x").build()).build(), 2},
        {"magic alone", "!<arch>\n", 4},
        {"a universal slice that is text",
         UniversalBuilder{}.slice(std::string(4096, 'x'), 7, 3).slice(ArchiveBuilder{}.member("a.o", object).build(), kCpuArm64, 0).build(), 1},
        {"a universal slice that is an empty archive",
         UniversalBuilder{}.slice("!<arch>\n", kCpuArm64, 0).slice(richExecutable().x86_64()).build(), 4},
    };
    TemporaryDirectory tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / "case.a";
        test::writeFile(file, c.bytes);
        EXPECT_EQ(expectSameAsRealTools(file), c.answered);
    }
}

// The compiler of this machine, for object files with embedded bitcode;
// empty when there is none.
fs::path bitcodeCompiler()
{
    // Candidates are tried in order, and the first executable one wins.
    for (const char* candidate : {"/usr/bin/clang", "/usr/bin/clang-14"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

// Object files built with embedded bitcode (as static frameworks built with
// bitcode enabled ship them), alone, in archives and in universal files of
// archives: nm lists their LLVM IR symbols, under headings of their own, and
// every run is answered in process when the compiler is no newer than the
// LLVM release mirrored here.
TEST(NativeToolRunnerTest, ObjectFilesWithEmbeddedBitcodeGetTheRealToolsOutput)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    if (!toolsInstalled(tools)) GTEST_SKIP() << "llvm-nm, llvm-otool or strings is not installed";
    const fs::path clang = bitcodeCompiler();
    if (clang.empty()) GTEST_SKIP() << "clang is not installed";
    const ProcessOutput version = ProcessRunner{}.run({clang, {"--version"}, std::nullopt, {}});
    const auto at = version.standardOutput.find("version ");
    // The major version is read after "version ": "clang version 14.0.0" gives 14 and counts as
    // mirrored, while 15 does not.
    const bool mirrored = at != std::string::npos && std::atoi(version.standardOutput.c_str() + at + 8) <= 14;

    TemporaryDirectory tmp;
    test::writeFile(tmp / "symbols.c", R"(
int counter = 3;
int common_thing;
const int konst = 5;
extern int other(void);
extern void maybe(void) __attribute__((weak_import));
__attribute__((weak)) int weakfn(void) { return 1; }
__attribute__((visibility("hidden"))) int hidden_fn(void) { return 1; }
int spelled asm("spelled_without_underscore") = 1;
__attribute__((section("__DATA,__custom"))) int placed = 1;
static int local(void) { return 2; }
int afunc(void) { if (maybe) maybe(); return other() + counter + konst + local() + common_thing + spelled; }
)");
    test::writeFile(tmp / "locals.c", "static int hidden(void) { return 1; }\nvoid *keep = 0;\n");
    // Link-once inline and template code, an explicit instantiation declared
    // elsewhere, vtables and type information, an anonymous namespace.
    test::writeFile(tmp / "cxx.cpp", R"(
struct Base { virtual ~Base(); virtual int f() { return 1; } };
Base::~Base() {}
template <typename T> T twice(T v) { return v + v; }
inline int inl(int x) { return x * 3; }
extern template int twice<int>(int);
namespace { int anonymous() { return 4; } }
int use(int x) { Base b; return inl(x) + twice(x) + twice(1.0) + b.f() + anonymous(); }
extern "C" int c_name(void) { return 0; }
)");
    // Classes, a category, instance variables, messages.
    test::writeFile(tmp / "objc.m", R"(
__attribute__((objc_root_class)) @interface Root { id isa; } + (id)make; - (int)value; @end
@implementation Root + (id)make { return 0; } - (int)value { return 7; } @end
@interface Root (Extra) - (int)more; @end
@implementation Root (Extra) - (int)more { return 8; } @end
int use_root(void) { return [Root make] ? 1 : 0; }
)");
    test::writeFile(tmp / "asm.c", "__asm__(\".globl _from_asm\\n_from_asm: .long 0\");\nint f(void) { return 0; }\n");
    std::map<fs::path, std::string> compiled;
    // Results are cached by output path, so each source is compiled once per target even though
    // libraries are built several times. A failed compile throws with the compiler's standard
    // error.
    const auto compile = [&](const std::string& source, const std::string& target) {
        const fs::path out = tmp / (source + "." + target + ".o");
        if (compiled.contains(out)) return compiled[out];
        const ProcessOutput made = ProcessRunner{}.run(
            {clang, {"-target", target, "-fcommon", "-fembed-bitcode", "-c", (tmp / source).string(), "-o", out.string()},
             std::nullopt, {}});
        if (made.exitCode != 0) throw std::runtime_error(made.standardError);
        return compiled[out] = test::readFile(out);
    };
    using test::ArchiveBuilder;
    const std::string arm64 = "arm64-apple-ios12";
    const std::string armv7 = "armv7-apple-ios9";
    const std::string x86 = "x86_64-apple-ios12-simulator";
    // With x86Objects the builder-made member is also switched to x86_64, matching the compiled
    // members of that slice.
    const auto library = [&](const std::string& target, bool x86Objects) {
        MachOBuilder plain = objectFile("plain");
        if (x86Objects) plain.x86_64();
        return ArchiveBuilder{}
            .member("symbols.o", compile("symbols.c", target))
            .member("plain.o", plain)
            .member("locals.o", compile("locals.c", target))
            .member("cxx.o", compile("cxx.cpp", target))
            .member("objc.o", compile("objc.m", target))
            .build();
    };
    // When the compiler is newer than the mirrored release, only strings and otool are expected in
    // process.
    const int all = mirrored ? 4 : 2;
    struct Case {
        const char* name;
        std::string bytes;
        int answered;
    };
    const std::vector<Case> cases = {
        {"an object file", compile("symbols.c", arm64), all},
        {"a 32-bit object file", compile("symbols.c", armv7), all},
        {"a thin archive", library(arm64, false), all},
        {"universal archive with the host slice",
         UniversalBuilder{}.slice(library(arm64, false), kCpuArm64, 0).slice(library(x86, true), kCpuX86_64, 3).build(), all},
        {"universal archive without the host slice",
         UniversalBuilder{}.slice(library(arm64, false), kCpuArm64, 0).slice(library(armv7, false), 12, 9).build(), all},
        {"universal archive of one slice", UniversalBuilder{}.slice(library(arm64, false), kCpuArm64, 0).build(), all},
        // A universal file's object slices are read as Mach-O files.
        {"universal object file",
         UniversalBuilder{}.slice(compile("symbols.c", arm64)).slice(compile("symbols.c", x86)).build(), 4},
        // Symbols from module assembly go to the real tool.
        {"module assembly", ArchiveBuilder{}.member("asm.o", compile("asm.c", arm64)).build(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp / (std::string(c.name) + ".a");
        test::writeFile(file, c.bytes);
        EXPECT_EQ(expectSameAsRealTools(file), c.answered);
    }
}

// Whether the file is a static archive whose first member after the symbol
// table is a Mach-O file (the ELF archives of /usr/lib are of no interest).
bool isMachOArchive(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    // Anything without the archive magic is rejected at once.
    if (!in.read(magic, 8) || std::string_view(magic, 8) != "!<arch>\n") return false;
    // At most two members are looked at: a symbol table, then the first real member.
    for (int member = 0; member < 2; ++member) {
        char header[60];
        if (!in.read(header, 60)) return false;
        const std::string name(header, 16);
        std::uint64_t size = 0;
        std::uint64_t nameLength = 0;
        try {
            // The size field is 10 bytes at offset 48; stoull throws on text that is no number,
            // which returns false.
            size = std::stoull(std::string(header + 48, 10));
            // A "#1/" name gives the length of a long name stored at the start of the member's
            // body.
            if (name.starts_with("#1/")) nameLength = std::stoull(name.substr(3));
        } catch (const std::exception&) {
            return false;
        }
        std::string longName(nameLength, '\0');
        // Long names above 4096 bytes, or names the file cannot supply, end the check with false.
        if (nameLength > 4096 || !in.read(longName.data(), static_cast<std::streamsize>(nameLength))) return false;
        if (!longName.starts_with("__.SYMDEF")) {
            char head[4] = {};
            if (!in.read(head, 4)) return false;
            const std::string h(head, 4);
            // The four bytes after any long name begin the member's body and are compared with the
            // two thin Mach-O magics also accepted by the scan below.
            return h == "\xCF\xFA\xED\xFE" || h == "\xCE\xFA\xED\xFE";
        }
        // The rest of the member is skipped, plus one padding byte when its size is odd: size 101
        // with a 20-byte name skips 82 bytes.
        in.seekg(static_cast<std::streamoff>(size - nameLength + size % 2), std::ios::cur);
    }
    return false;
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
    // The extra corpus, when set, is searched first.
    if (const char* extra = std::getenv("KORVANE_MACHO_CORPUS")) roots.insert(roots.begin(), extra);
    const char* bundles = std::getenv("KORVANE_REAL_BUNDLES");
    const char* home = std::getenv("HOME");
    roots.push_back(bundles ? fs::path(bundles) : fs::path(home ? home : "/") / ".cache/korvane/real-bundles");

    std::vector<fs::path> found;
    std::vector<fs::path> archives; // static archives of Mach-O files, also in `found`
    for (const auto& root : roots) {
        std::error_code ec;
        // The error_code overloads make a missing or unreadable root end its own walk without
        // throwing.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            // Symlinks and anything but regular files are skipped.
            if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
            // Files under 512 bytes are skipped, as are files whose size cannot be read.
            if (it->file_size(typeError) < 512 || typeError) continue;
            std::ifstream in(it->path(), std::ios::binary);
            char magic[8] = {};
            if (!in.read(magic, 8)) continue;
            const std::string head(magic, 4);
            // Java class files share the universal magic; their version
            // numbers read as far more slices than a universal file holds.
            const bool universal = head == "\xCA\xFE\xBA\xBE" && magic[4] == 0 && magic[5] == 0 && magic[6] == 0 &&
                                   magic[7] > 0 && magic[7] < 32;
            // Thin files are accepted in either byte order.
            if (universal || head == "\xCF\xFA\xED\xFE" || head == "\xCE\xFA\xED\xFE" ||
                head == "\xFE\xED\xFA\xCF" || head == "\xFE\xED\xFA\xCE") {
                found.push_back(it->path());
            } else if (std::string_view(magic, 8) == "!<arch>\n" && isMachOArchive(it->path())) {
                found.push_back(it->path());
                archives.push_back(it->path());
            }
        }
    }
    // Without any file found, the test is skipped after saying so on standard output.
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
    // Universal files whose slices are archives, and thin archives: how many
    // of their nm and otool runs were answered in process.
    const DeveloperTools& standard = DeveloperTools::standard();
    NativeToolRunner native(std::make_shared<ProcessRunner>(), standard);
    int archiveFiles = 0;
    int archiveRuns = 0;
    int archiveAnswered = 0;
    for (const auto& file : found) {
        // Files that cannot be mapped are left out of the archive count.
        const auto mapped = MappedFile::open(file);
        if (!mapped) continue;
        const std::string_view bytes = mapped->bytes();
        bool holdsArchive = macho::StaticArchive::hasMagic(bytes);
        // A universal file counts when any slice starts with the archive magic; a header that
        // fails to read counts as holding none.
        if (!holdsArchive && macho::MachOBinary::hasUniversalMagic(bytes)) {
            try {
                for (const auto& entry : macho::MachOBinary::readUniversalHeader(bytes)) {
                    holdsArchive |= macho::StaticArchive::hasMagic(bytes.substr(entry.offset, entry.size));
                }
            } catch (const macho::MachOError&) {
            }
        }
        if (!holdsArchive) continue;
        ++archiveFiles;
        for (const auto& run : toolRuns(standard, file)) {
            // Only the nm and otool runs are counted here.
            if (run.executable == standard.strings) continue;
            ++archiveRuns;
            if (native.answer(run)) ++archiveAnswered;
        }
    }
    std::cout << "Of these, " << archiveFiles << " hold static archives; " << archiveAnswered << " of their "
              << archiveRuns << " nm and otool runs were answered in process, the rest handed to the real tools.\n";
}

} // namespace
} // namespace korvane
