// Checks MachOBuilder's output once against the real tools, so that every
// other test can trust what the builder claims to have written.

#include "support/MachOBuilder.h"
#include "support/TestPaths.h"
#include "support/ToolRun.h"
#include "support/TestSigningChain.h"
#include "support/UniversalBuilder.h"

#include "macho/CodeSignature.h"
#include "macho/MachOFile.h"

#include "core/process/DeveloperTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

namespace korvane::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    return first == std::string::npos ? std::string{} : s.substr(first, last - first + 1);
}

// Symbol names from nm output: the last field of each line ("ADDR T name"
// for -gU, the bare name for -u).
std::vector<std::string> symbolNames(const std::string& nmOutput)
{
    std::vector<std::string> names;
    for (const std::string& line : nonEmptyLines(nmOutput)) names.push_back(line.substr(line.rfind(' ') + 1));
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

struct ToolCase {
    std::string label;
    std::function<std::string()> build;
    std::string cpuColumn;   // as otool -hv names it
    std::string fileTypeColumn;
    std::vector<std::string> libraries;  // otool -L lines after the file name, trimmed
    std::vector<std::string> defined;
    std::vector<std::string> undefined;
    std::vector<std::string> strings;  // each must be a whole line of `strings`
};

const std::string kUIKit = "/System/Library/Frameworks/UIKit.framework/UIKit";
const std::string kCrypto = "/System/Library/PrivateFrameworks/Crypto.framework/Crypto";
const std::string kSwiftCore = "/usr/lib/swift/libswiftCore.dylib";

MachOBuilder arm64Executable()
{
    return MachOBuilder{}
        .arm64()
        .executable()
        .ios()
        .loadDylib(kUIKit, MachOBuilder::version(61, 2, 3), MachOBuilder::version(1))
        .weakDylib(kCrypto)
        .loadDylib(kSwiftCore, MachOBuilder::version(5, 9), MachOBuilder::version(1, 0, 0))
        .definedSymbol("_main")
        .definedSymbol("_OBJC_CLASS_$_Foo")
        .undefinedSymbol("_CCCrypt")
        .undefinedSymbol("_ptrace")
        .cstring("CCCrypt")
        .cstring("apiKey = abcdefghijklmnopqrst");
}

MachOBuilder x86Executable()
{
    return MachOBuilder{}
        .x86_64()
        .macos()
        .weakDylib("@rpath/libswiftWebKit.dylib")
        .loadDylib("/usr/lib/libSystem.B.dylib", MachOBuilder::version(1319), MachOBuilder::version(1))
        .definedSymbol("_OBJC_CLASS_$_Bar")
        .cstring("x86 only string")
        .paddingBytes(100000);
}

const std::vector<std::string> kArm64Libraries = {
    kUIKit + " (compatibility version 1.0.0, current version 61.2.3)",
    kCrypto + " (compatibility version 1.0.0, current version 1.0.0, weak)",
    kSwiftCore + " (compatibility version 1.0.0, current version 5.9.0)",
};
const std::vector<std::string> kX86Libraries = {
    "@rpath/libswiftWebKit.dylib (compatibility version 1.0.0, current version 1.0.0, weak)",
    "/usr/lib/libSystem.B.dylib (compatibility version 1.0.0, current version 1319.0.0)",
};

std::vector<ToolCase> toolCases()
{
    ToolCase arm64{"thin_arm64_executable", [] { return arm64Executable().build(); }, "ARM64", "EXECUTE",
                   kArm64Libraries, {"_OBJC_CLASS_$_Foo", "_main"}, {"_CCCrypt", "_ptrace"},
                   {"CCCrypt", "apiKey = abcdefghijklmnopqrst"}};
    ToolCase x86{"thin_x86_64_executable", [] { return x86Executable().build(); }, "X86_64", "EXECUTE",
                 kX86Libraries, {"_OBJC_CLASS_$_Bar"}, {}, {"x86 only string"}};
    ToolCase dylib{"dylib",
                   [] {
                       return MachOBuilder{}
                           .dylib("@rpath/Foo.framework/Foo")
                           .loadDylib(kUIKit)
                           .definedSymbol("_FooVersionString")
                           .undefinedSymbol("_objc_msgSend")
                           .cstring("Foo framework text")
                           .build();
                   },
                   "ARM64",
                   "DYLIB",
                   // otool -L names a library's own install name first.
                   {"@rpath/Foo.framework/Foo (compatibility version 1.0.0, current version 1.0.0)",
                    kUIKit + " (compatibility version 1.0.0, current version 1.0.0)"},
                   {"_FooVersionString"},
                   {"_objc_msgSend"},
                   {"Foo framework text"}};
    ToolCase bundle{"bundle", [] { return MachOBuilder{}.x86_64().bundle().loadDylib(kUIKit).cstring("plugin").build(); },
                    "X86_64", "BUNDLE", {kUIKit + " (compatibility version 1.0.0, current version 1.0.0)"}, {}, {},
                    {"plugin"}};

    // llvm-otool and llvm-nm report only the slice of the host's
    // architecture of a universal file when it has one; strings reads every
    // byte, so it sees both slices.
    ToolCase universal{"universal", [] { return UniversalBuilder{}.slice(arm64Executable()).slice(x86Executable()).build(); },
                       "", "EXECUTE", {}, {}, {}, {"CCCrypt", "x86 only string"}};
#if defined(__x86_64__)
    universal.cpuColumn = "X86_64";
    universal.libraries = kX86Libraries;
    universal.defined = {"_OBJC_CLASS_$_Bar"};
#elif defined(__aarch64__)
    universal.cpuColumn = "ARM64";
    universal.libraries = kArm64Libraries;
    universal.defined = {"_OBJC_CLASS_$_Foo", "_main"};
    universal.undefined = {"_CCCrypt", "_ptrace"};
#endif
    std::vector<ToolCase> cases{arm64, x86, dylib, bundle};
    if (!universal.cpuColumn.empty()) cases.push_back(universal);
    return cases;
}

class MachOBuilderTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(MachOBuilderTools, RealToolsReportWhatWasBuilt)
{
    const ToolCase& c = GetParam();
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const auto file = tmp / "binary with spaces";
    writeFile(file, c.build());

    const ToolResult header = runTool(tools.otool, {"-hv", file.string()});
    ASSERT_EQ(header.exitCode, 0) << header.standardError;
    const auto headerLines = nonEmptyLines(header.standardOutput);
    ASSERT_GE(headerLines.size(), 3u) << header.standardOutput;
    EXPECT_THAT(headerLines[2], HasSubstr(" " + c.cpuColumn + " "));
    EXPECT_THAT(headerLines[2], HasSubstr(" " + c.fileTypeColumn + " "));

    const ToolResult libraries = runTool(tools.otool, {"-L", file.string()});
    ASSERT_EQ(libraries.exitCode, 0) << libraries.standardError;
    EXPECT_EQ(libraries.standardError, "");
    auto lines = nonEmptyLines(libraries.standardOutput);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), file.string() + ":");
    lines.erase(lines.begin());
    std::transform(lines.begin(), lines.end(), lines.begin(), trimmed);
    EXPECT_THAT(lines, ElementsAreArray(c.libraries));

    const ToolResult defined = runTool(tools.nm, {"-gU", file.string()});
    ASSERT_EQ(defined.exitCode, 0) << defined.standardError;
    EXPECT_THAT(symbolNames(defined.standardOutput), ElementsAreArray(sorted(c.defined)));
    for (const std::string& line : nonEmptyLines(defined.standardOutput)) EXPECT_THAT(line, HasSubstr(" T "));

    const ToolResult undefined = runTool(tools.nm, {"-u", file.string()});
    ASSERT_EQ(undefined.exitCode, 0) << undefined.standardError;
    EXPECT_THAT(symbolNames(undefined.standardOutput), ElementsAreArray(sorted(c.undefined)));

    const ToolResult strings = runTool(tools.strings, {file.string()});
    ASSERT_EQ(strings.exitCode, 0) << strings.standardError;
    EXPECT_THAT(nonEmptyLines(strings.standardOutput), IsSupersetOf(c.strings));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MachOBuilderTools, ::testing::ValuesIn(toolCases()),
                         [](const auto& info) { return info.param.label; });

TEST(MachOBuilderTools, ExecutableAndLibraryCarryTheirOwnLoadCommands)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    writeFile(tmp / "exe", arm64Executable().build());
    writeFile(tmp / "lib", MachOBuilder{}.x86_64().macos(MachOBuilder::version(13, 1)).dylib("@rpath/libA.dylib").build());

    const std::string exe = runTool(tools.otool, {"-l", (tmp / "exe").string()}).standardOutput;
    EXPECT_THAT(exe, HasSubstr("segname __PAGEZERO"));
    EXPECT_THAT(exe, HasSubstr("cmd LC_MAIN"));
    EXPECT_THAT(exe, HasSubstr("platform ios"));
    EXPECT_THAT(exe, ::testing::Not(HasSubstr("LC_ID_DYLIB")));

    const std::string lib = runTool(tools.otool, {"-l", (tmp / "lib").string()}).standardOutput;
    EXPECT_THAT(lib, HasSubstr("cmd LC_ID_DYLIB"));
    EXPECT_THAT(lib, HasSubstr("platform macos"));
    EXPECT_THAT(lib, HasSubstr("minos 13.1"));
    EXPECT_THAT(lib, ::testing::Not(HasSubstr("__PAGEZERO")));
    EXPECT_THAT(lib, ::testing::Not(HasSubstr("LC_MAIN")));
}

// Signed fixtures as the real tools read them: llvm-otool finds
// LC_CODE_SIGNATURE at the end of __LINKEDIT, OpenSSL parses the CMS blob and
// verifies it against the CodeDirectory it signs, and every code slot holds
// the SHA-256 of its 4 KiB page.
TEST(MachOBuilderTools, SignedFilesCarryARealSignature)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const std::string bytes = arm64Executable().cstring("x").sign(SigningOptions::distribution()).build();
    writeFile(tmp / "exe", bytes);

    const macho::MachOFile file = macho::MachOFile::parse(bytes);
    ASSERT_TRUE(file.codeSignatureCommand());
    const auto [dataOffset, dataSize] = *file.codeSignatureCommand();
    EXPECT_EQ(dataOffset + dataSize, bytes.size());
    const std::string commands = runTool(tools.otool, {"-l", (tmp / "exe").string()}).standardOutput;
    EXPECT_THAT(commands, HasSubstr("cmd LC_CODE_SIGNATURE\n  cmdsize 16\n  dataoff " + std::to_string(dataOffset) +
                                    "\n datasize " + std::to_string(dataSize)));

    const macho::CodeSignature signature = macho::CodeSignature::parse(file.codeSignatureBytes());
    const macho::CodeDirectory& cd = signature.codeDirectory();
    for (std::uint32_t page = 0; page < cd.codeSlotCount(); ++page) {
        EXPECT_EQ(cd.codeSlot(page), sha256(bytes.substr(page * 4096u, std::min<std::size_t>(4096, dataOffset - page * 4096u))))
            << "page " << page;
    }

    ASSERT_TRUE(signature.cmsSignature());
    writeFile(tmp / "cms.der", std::string(*signature.cmsSignature()));
    writeFile(tmp / "cd.bin", std::string(cd.bytes()));
    const ToolResult printed = runTool("/usr/bin/openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", (tmp / "cms.der").string()});
    EXPECT_EQ(printed.exitCode, 0) << printed.standardError;
    EXPECT_THAT(printed.standardOutput, HasSubstr("CN=Apple Distribution: Example Corp (ABCDE12345)"));
    EXPECT_THAT(printed.standardOutput, HasSubstr("signingTime"));
    const ToolResult verified = runTool("/usr/bin/openssl", {"cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                                                             (tmp / "cms.der").string(), "-content", (tmp / "cd.bin").string(),
                                                             "-out", "/dev/null"});
    EXPECT_EQ(verified.exitCode, 0) << verified.standardError;
    EXPECT_THAT(verified.standardError, HasSubstr("Verification successful"));
}

// A later adapter tells "not Mach-O" apart from a tool failure by these
// observations of llvm-otool 14: for a file that exists but is not an object
// file it prints "<path>: is not an object file" on standard output and exits
// 0; for a missing file it exits 1 with the error on standard error.
TEST(MachOBuilderTools, OtoolOnNonObjectFilesExitsZeroAndSaysSo)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    for (const std::string& content : {std::string("just some text\n"), std::string()}) {
        const auto file = tmp / "not macho.txt";
        writeFile(file, content);
        const ToolResult r = runTool(tools.otool, {"-L", file.string()});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.standardOutput, file.string() + ": is not an object file\n");
        EXPECT_EQ(r.standardError, "");
    }

    const ToolResult missing = runTool(tools.otool, {"-L", (tmp / "missing").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.standardOutput, "");
    EXPECT_THAT(missing.standardError, HasSubstr("No such file or directory"));
}

TEST(MachOBuilder, RandomFillerIsRepeatableAndSpellsNoNeedle)
{
    const auto filler = [](std::uint64_t seed) { return MachOBuilder{}.randomCstrings(1 << 20, seed).build(); };
    const std::string a = filler(7);
    EXPECT_EQ(a, filler(7));
    EXPECT_NE(a, filler(8));
    EXPECT_GE(a.size(), std::size_t{1} << 20);

    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    writeFile(tmp / "big", MachOBuilder{}
                               .randomCstrings(300000, 1)
                               .cstring("planted jailbreak needle")
                               .randomCstrings(300000, 2)
                               .build());
    const ToolResult strings = runTool(tools.strings, {(tmp / "big").string()});
    const auto lines = nonEmptyLines(strings.standardOutput);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "planted jailbreak needle"), 1);
    EXPECT_GT(lines.size(), 10000u);
    std::string rest;
    for (const std::string& line : lines) {
        if (line != "planted jailbreak needle") rest += line + "\n";
    }
    std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* needle : {"jailbreak", "ptrace", "privateapi", "lsapplicationworkspace", "akia", "aiza",
                               "sk_live_", "apikey", "api_key", "api-key"}) {
        EXPECT_EQ(rest.find(needle), std::string::npos) << needle;
    }
}

TEST(MachOBuilder, PaddingAndRawDataLandInDataSection)
{
    const std::string withPadding = MachOBuilder{}.rawData("RAWDATA!").paddingBytes(10 << 20).build();
    EXPECT_GE(withPadding.size(), std::size_t{10} << 20);
    EXPECT_NE(withPadding.find("RAWDATA!"), std::string::npos);
    EXPECT_NE(withPadding.find("__DATA"), std::string::npos);
    EXPECT_EQ(MachOBuilder{}.build().find("__DATA"), std::string::npos);
}

TEST(MachOBuilder, RefusesWhatCannotBeWritten)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"NUL in symbol", [] { MachOBuilder{}.definedSymbol(std::string("_a\0b", 4)); }},
        {"empty symbol", [] { MachOBuilder{}.undefinedSymbol(""); }},
        {"empty dylib path", [] { MachOBuilder{}.loadDylib(""); }},
        {"NUL in install name", [] { MachOBuilder{}.dylib(std::string("@rpath/a\0", 9)); }},
        {"NUL in C string", [] { MachOBuilder{}.cstring(std::string("a\0b", 3)); }},
        {"symbol defined twice", [] { MachOBuilder{}.definedSymbol("_x").definedSymbol("_x").build(); }},
        {"symbol both defined and undefined", [] { MachOBuilder{}.definedSymbol("_x").undefinedSymbol("_x").build(); }},
        {"slice that is not Mach-O", [] { UniversalBuilder{}.slice(std::string(64, 'x')); }},
        {"same architecture twice", [] { UniversalBuilder{}.slice(MachOBuilder{}.arm64()).slice(MachOBuilder{}.arm64().dylib()); }},
        {"universal without slices", [] { UniversalBuilder{}.build(); }},
    };
    for (const auto& [label, action] : cases) {
        EXPECT_THROW(action(), std::logic_error) << label;
    }
}

} // namespace
} // namespace korvane::test
