// Checks ZipWriter's archives once against Info-ZIP unzip.

#include "support/TestPaths.h"
#include "support/ToolRun.h"
#include "support/ZipWriter.h"

#include "core/process/DeveloperTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// zipinfo's short listing: "<mode> <ver> unx <size> <flags> stor <date> <time> <name>".
std::vector<std::string> modesAndNames(const std::string& listing)
{
    std::vector<std::string> out;
    for (const std::string& line : lines(listing)) {
        if (line.size() < 10 || line.find(" unx ") == std::string::npos) continue;
        const auto timeEnd = line.find(':', line.find(" stor ")) + 4;
        out.push_back(line.substr(0, 10) + " " + line.substr(timeEnd));
    }
    return out;
}

ZipWriter sampleArchive()
{
    return ZipWriter{}
        .directory("Payload")
        .directory("Payload/Demo.app/")
        .file("Payload/Demo.app/Demo", "\xCF\xFA\xED\xFE binary", 0755)
        .file("Payload/Demo.app/Info.plist", "<plist/>")
        .symlink("Payload/Demo.app/Current", "Info.plist")
        .file("Payload/Demo.app/Ünïcode.txt", "utf-8 name");
}

TEST(ZipWriter, UnzipListsAndVerifiesEveryEntryVerbatim)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const fs::path archive = tmp / "sample.ipa";
    ZipWriter zip = sampleArchive();
    zip.file("../outside.txt", "escape").file("/absolute/path.txt", "absolute");
    zip.write(archive);

    const ToolResult test = runTool(tools.unzip, {"-t", archive.string()});
    EXPECT_EQ(test.exitCode, 0) << test.standardOutput << test.standardError;
    EXPECT_THAT(test.standardOutput, HasSubstr("No errors detected"));

    const ToolResult info = runTool(tools.unzip, {"-Z", archive.string()});
    ASSERT_EQ(info.exitCode, 0) << info.standardError;
    EXPECT_THAT(modesAndNames(info.standardOutput),
                ElementsAre("drwxr-xr-x Payload/", "drwxr-xr-x Payload/Demo.app/", "-rwxr-xr-x Payload/Demo.app/Demo",
                            "-rw-r--r-- Payload/Demo.app/Info.plist", "lrwxr-xr-x Payload/Demo.app/Current",
                            "-rw-r--r-- Payload/Demo.app/Ünïcode.txt", "-rw-r--r-- ../outside.txt",
                            "-rw-r--r-- /absolute/path.txt"));
}

TEST(ZipWriter, UnzipRestoresContentModesAndLinks)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const std::string repetitive = std::string(5000, 'z') + "end";
    sampleArchive().entry({"Payload/Demo.app/Deflated.txt", repetitive, 0100644, true}).write(tmp / "sample.zip");

    const ToolResult r = runTool(tools.unzip, {"-q", (tmp / "sample.zip").string(), "-d", (tmp / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.standardOutput << r.standardError;
    const fs::path app = tmp / "out/Payload/Demo.app";
    EXPECT_EQ(readFile(app / "Demo"), "\xCF\xFA\xED\xFE binary");
    EXPECT_EQ(readFile(app / "Ünïcode.txt"), "utf-8 name");
    EXPECT_EQ(readFile(app / "Deflated.txt"), repetitive);
    EXPECT_NE(fs::status(app / "Demo").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(app / "Info.plist").permissions() & fs::perms::owner_exec, fs::perms::none);
    ASSERT_TRUE(fs::is_symlink(app / "Current"));
    EXPECT_EQ(fs::read_symlink(app / "Current"), "Info.plist");
}

// What Debian's unzip does with escaping names: it unpacks them inside the -d
// folder, dropping "../" silently (exit 0) and stripping a leading "/" with a
// warning (exit 1). Nothing lands outside.
TEST(ZipWriter, UnzipConfinesEscapingNames)
{
    struct Case {
        std::string name;
        std::string landsAt;
        int exitCode;
    };
    const DeveloperTools& tools = DeveloperTools::standard();
    for (const Case& c : {Case{"../outside.txt", "outside.txt", 0}, Case{"/absolute/inside.txt", "absolute/inside.txt", 1}}) {
        TemporaryDirectory tmp;
        ZipWriter{}.file(c.name, "escape").write(tmp / "evil.zip");
        const ToolResult r = runTool(tools.unzip, {"-q", (tmp / "evil.zip").string(), "-d", (tmp / "out").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.standardError;
        EXPECT_EQ(readFile(tmp / "out" / c.landsAt), "escape") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2) << c.name;
    }
}

TEST(ZipWriter, EmptyArchiveIsJustTheEndRecord)
{
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const std::string bytes = ZipWriter{}.build();
    EXPECT_EQ(bytes.size(), 22u);
    writeFile(tmp / "empty.zip", bytes);

    const ToolResult r = runTool(tools.unzip, {"-l", (tmp / "empty.zip").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.standardError, HasSubstr("zipfile is empty"));
}

TEST(ZipWriter, RefusesWhatNeedsZip64)
{
    ZipWriter zip;
    for (int i = 0; i < 0xFFFF; ++i) zip.file(std::to_string(i), "");
    EXPECT_THROW(zip.file("one too many", ""), std::length_error);
    EXPECT_EQ(zip.entries().size(), 0xFFFFu);
    EXPECT_THROW(ZipWriter{}.file(std::string(0x10000, 'n'), ""), std::length_error);
}

} // namespace
} // namespace korvane::test
