#include "core/bundle/ZipUnpacker.h"
#include "core/bundle/ZipDirectory.h"

#include "core/process/DeveloperTools.h"
#include "support/TestPaths.h"
#include "support/ToolRun.h"
#include "support/TreeSnapshot.h"
#include "support/ZipWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::treeSnapshot;
using test::ZipEntry;
using test::ZipWriter;
using ::testing::HasSubstr;

constexpr std::uint32_t regular = 0100000;

}
namespace test {
// A file opened for reading, closed at the end of the scope.
struct OpenedFile {
    int fd;
    explicit OpenedFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenedFile() { ::close(fd); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
};
}
namespace {

constexpr std::uint32_t folder = 0040000;
constexpr std::uint32_t link = 0120000;

class ZipUnpackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ZipUnpacker::available()) GTEST_SKIP() << "built without libzip: archives are unpacked by the unzip tool";
        fs::create_directories(out());
    }

    fs::path out() const { return tmp_ / "out"; }

    fs::path write(const std::string& bytes, const std::string& name = "archive.zip") const
    {
        test::writeFile(tmp_ / name, bytes);
        return tmp_ / name;
    }

    TemporaryDirectory tmp_;
};

// Overwrites `bytes` at `offset` from every local (or central) header's start.
std::string patchHeaders(std::string zip, const char* signature, std::size_t offset, const std::string& bytes)
{
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
        zip.replace(at + offset, bytes.size(), bytes);
    }
    return zip;
}

std::string le16(std::uint16_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string numberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    return text;
}

TEST_F(ZipUnpackerTest, ModesFollowTheSystemThatMadeTheArchive)
{
    const ZipWriter zip = ZipWriter{}
                              .entry({"bin/tool", "#!", regular | 0755})
                              .entry({"bin/setuid", "#!", regular | 04755})
                              .entry({"data/private", "p", regular | 0600})
                              .entry({"data/plain", "p", regular | 0644})
                              .entry({"locked/", "", folder | 01700})
                              .entry({"locked/inner", "i", regular | 0640});
    // The same entries as if written on a system without unix modes.
    const std::string dosMade = patchHeaders(zip.build(), "PK\x01\x02", 4, le16(20));

    struct Case {
        const char* path;
        const char* unixMade;
        const char* otherMade;
    };
    const Case cases[] = {
        {"bin/tool", "file 0755 #!", "file 0644 #!"},
        {"bin/setuid", "file 0755 #!", "file 0644 #!"},
        {"data/private", "file 0600 p", "file 0644 p"},
        {"data/plain", "file 0644 p", "file 0644 p"},
        {"locked", "folder 0700", "folder 0755"},
        {"locked/inner", "file 0640 i", "file 0644 i"},
        {"bin", "folder 0755", "folder 0755"}, // implied by its files
    };
    fs::create_directories(out() / "unix");
    fs::create_directories(out() / "dos");
    ZipUnpacker::unpack(write(zip.build(), "unix.zip"), out() / "unix");
    ZipUnpacker::unpack(write(dosMade, "dos.zip"), out() / "dos");
    const auto unixTree = treeSnapshot(out() / "unix");
    const auto dosTree = treeSnapshot(out() / "dos");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(unixTree.at(c.path), c.unixMade);
        EXPECT_EQ(dosTree.at(c.path), c.otherMade);
    }
}

// A link entry followed by entries below it: the files land in a real folder
// and the link, made last, finds its place taken. Nothing is ever written
// through a link.
TEST_F(ZipUnpackerTest, LinksAreMadeLastAndNeverWrittenThrough)
{
    const fs::path outside = tmp_ / "outside";
    fs::create_directories(outside);
    const std::string zip = ZipWriter{}
                                .symlink("a/escape", outside.string())
                                .file("a/escape/x.txt", "stays inside")
                                .symlink("a/up", "../../../outside")
                                .file("a/up/y.txt", "stays inside too")
                                .symlink("a/rel", "../b/target.txt")
                                .file("b/target.txt", "target")
                                .symlink("a/long", std::string(5000, 'n'))
                                .symlink("a/taken", "b/target.txt")
                                .file("a/taken", "file first")
                                .file("c", "a file")
                                .file("c/below-a-file", "skipped")
                                .build();
    ZipUnpacker::unpack(write(zip), out());

    const std::map<std::string, std::string> expected = {
        {"a", "folder 0755"},
        {"a/escape", "folder 0755"},
        {"a/escape/x.txt", "file 0644 stays inside"},
        {"a/up", "folder 0755"},
        {"a/up/y.txt", "file 0644 stays inside too"},
        {"a/rel", "link -> ../b/target.txt"},
        {"a/taken", "file 0644 file first"},
        {"b", "folder 0755"},
        {"b/target.txt", "file 0644 target"},
        {"c", "file 0644 a file"},
    };
    EXPECT_EQ(treeSnapshot(out()), expected);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ZipUnpackerTest, UnsafeNamesAreSkippedAndTheRestUnpacks)
{
    const std::string unsafe[] = {
        "/absolute.txt", "../up.txt", "a/../../up2.txt", "a/b/../c.txt", "a//b.txt", "./dot.txt",
        "a/./b.txt",     "a/..",      "..",              "d//",          std::string("nul\0.txt", 8),
    };
    ZipWriter zip;
    zip.file("kept.txt", "kept");
    for (const std::string& name : unsafe) zip.entry({name, "unsafe", regular | 0644});
    zip.symlink("/absolute-link", "kept.txt").symlink("../up-link", "kept.txt");
    ZipUnpacker::unpack(write(zip.build()), out());

    EXPECT_EQ(treeSnapshot(out()), (std::map<std::string, std::string>{{"kept.txt", "file 0644 kept"}}));
    std::vector<std::string> everything;
    for (const auto& [path, described] : treeSnapshot(tmp_.path())) everything.push_back(path);
    EXPECT_EQ(everything, (std::vector<std::string>{"archive.zip", "out", "out/kept.txt"}));
    EXPECT_FALSE(fs::exists("/absolute.txt"));
}

TEST_F(ZipUnpackerTest, DamagedEntriesNameTheEntryAndTheFault)
{
    const std::string name = "Payload/A.app/data.bin";
    const std::string text = numberedLines(4000);
    const std::string deflated = ZipWriter{}.entry({name, text, regular | 0644, true}).build();
    const std::string stored = ZipWriter{}.file(name, text).build();

    const std::size_t dataStart = 30 + name.size();
    std::string changedData = stored;
    changedData[dataStart + text.size() / 2] ^= 0x5A;
    std::string badBlock = deflated;
    badBlock[dataStart] |= 0x06; // block type 3 does not exist

    struct Case {
        const char* what;
        std::string archive;
        const char* fault;
    };
    const Case cases[] = {
        {"a changed byte of data", changedData, "CRC error"},
        {"a deflate block of an unknown type", badBlock, "Zlib error"},
        {"a wrong CRC", patchHeaders(patchHeaders(stored, "PK\x03\x04", 14, "\x01\x02\x03\x04"), "PK\x01\x02", 16,
                                     "\x01\x02\x03\x04"),
         "CRC error"},
        {"an unsupported compression method (implode)",
         patchHeaders(patchHeaders(stored, "PK\x03\x04", 8, le16(6)), "PK\x01\x02", 10, le16(6)),
         "Compression method not supported"},
        {"more data than the declared size",
         patchHeaders(patchHeaders(deflated, "PK\x03\x04", 22, "\x10\x00\x00\x00"), "PK\x01\x02", 24,
                      "\x10\x00\x00\x00"),
         "it holds more data than its declared size"},
        {"encryption", patchHeaders(patchHeaders(stored, "PK\x03\x04", 6, le16(1)), "PK\x01\x02", 8, le16(1)),
         "No password provided"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = out() / c.what;
        fs::create_directories(folder);
        try {
            ZipUnpacker::unpack(write(c.archive), folder);
            ADD_FAILURE() << "no error";
        } catch (const ZipUnpackError& error) {
            EXPECT_THAT(error.what(), HasSubstr("cannot unpack the entry \"" + name + "\": "));
            EXPECT_THAT(error.what(), HasSubstr(c.fault));
        }
    }
}

TEST_F(ZipUnpackerTest, AWriteFailureNamesThePathAndACallbackFailureStopsTheUnpacking)
{
    ZipWriter zip;
    for (int i = 0; i < 40; ++i) zip.file("f/" + std::to_string(i) + ".txt", numberedLines(i));
    const fs::path archive = write(zip.build());

    fs::create_directories(out() / "taken/f");
    test::writeFile(out() / "taken/f/7.txt", "already here");
    try {
        ZipUnpacker::unpack(archive, out() / "taken", {}, 4);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), out() / "taken/f/7.txt");
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(test::readFile(out() / "taken/f/7.txt"), "already here");

    fs::create_directories(out() / "refused");
    EXPECT_THROW(ZipUnpacker::unpack(
                     archive, out() / "refused",
                     [](const fs::path& path) {
                         if (path.filename() == "3.txt") throw std::runtime_error("stop here");
                     },
                     4),
                 std::runtime_error);
}

// A cancel stops the unpacking before the next entry: one worker, cancelled
// as its first file is written, writes no second one, and none of the links
// or folder modes that come after the files.
TEST_F(ZipUnpackerTest, ACancelStopsTheUnpackingBeforeTheNextEntry)
{
    ZipWriter zip;
    for (int i = 0; i < 30; ++i) zip.file("f/" + std::to_string(i) + ".txt", numberedLines(100));
    zip.symlink("f/link", "0.txt");
    const fs::path archive = write(zip.build());
    const test::OpenedFile file(archive);
    const ZipDirectory directory = ZipDirectory::read(file.fd);

    CancellationToken cancel;
    int written = 0;
    EXPECT_THROW(ZipUnpacker::unpack(
                     file.fd, directory, out(),
                     [&](const fs::path&) {
                         ++written;
                         cancel.cancel();
                     },
                     1, std::nullopt, cancel),
                 OperationCancelled);
    EXPECT_EQ(written, 1);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(fs::is_symlink(out() / "f/link"));

    // Cancelled before it begins, nothing is written.
    fs::create_directories(out() / "second");
    EXPECT_THROW(ZipUnpacker::unpack(file.fd, directory, out() / "second", {}, 4, std::nullopt, cancel),
                 OperationCancelled);
    EXPECT_TRUE(fs::is_empty(out() / "second"));
}

// A tree with folders (stated and implied), stored and deflated files of many
// sizes, empty files, executables, a read-only folder and links.
ZipWriter mixedTree()
{
    ZipWriter zip;
    zip.directory("Payload").directory("Payload/Demo.app");
    zip.entry({"Payload/Demo.app/Demo", numberedLines(20000), regular | 0755, true});
    zip.file("Payload/Demo.app/Info.plist", "<plist/>");
    zip.file("Payload/Demo.app/empty", "");
    zip.directory("Payload/Demo.app/Locked", 0555);
    zip.file("Payload/Demo.app/Locked/inside", "read-only folder");
    for (int i = 0; i < 150; ++i) {
        const std::string folderName = "Payload/Demo.app/Assets/" + std::to_string(i % 12) + "/";
        zip.entry({folderName + "item" + std::to_string(i), numberedLines(i * 13), regular | (i % 5 ? 0644u : 0755u),
                   i % 2 == 0});
    }
    zip.directory("Payload/Demo.app/Frameworks/Kit.framework/Versions/A", 0755);
    zip.file("Payload/Demo.app/Frameworks/Kit.framework/Versions/A/Kit", "kit", 0755);
    zip.symlink("Payload/Demo.app/Frameworks/Kit.framework/Versions/Current", "A");
    zip.symlink("Payload/Demo.app/Frameworks/Kit.framework/Kit", "Versions/Current/Kit");
    zip.symlink("Payload/Demo.app/Dangling", "no/such/file");
    zip.directory("Payload/Demo.app/EmptyFolder", 0750);
    return zip;
}

TEST_F(ZipUnpackerTest, EveryRegularFileIsReportedOnceWhenComplete)
{
    const ZipWriter zip = mixedTree();
    std::map<fs::path, const ZipEntry*> expected;
    for (const ZipEntry& entry : zip.entries()) {
        if ((entry.mode & 0170000) == regular) expected[out() / entry.name] = &entry;
    }

    std::mutex mutex;
    std::vector<fs::path> reported;
    std::vector<std::string> incomplete;
    ZipUnpacker::unpack(
        write(zip.build()), out(),
        [&](const fs::path& path) {
            const auto found = expected.find(path);
            const bool complete =
                found != expected.end() && test::readFile(path) == found->second->content &&
                (static_cast<std::uint32_t>(fs::status(path).permissions()) & 0777) == (found->second->mode & 0777);
            std::lock_guard lock(mutex);
            reported.push_back(path);
            if (!complete) incomplete.push_back(path.string());
        },
        8);

    std::sort(reported.begin(), reported.end());
    std::vector<fs::path> written;
    for (const auto& [path, entry] : expected) written.push_back(path);
    EXPECT_EQ(reported, written);
    EXPECT_EQ(incomplete, std::vector<std::string>{});
}

TEST_F(ZipUnpackerTest, GivesTheSameTreeAsTheUnzipTool)
{
    // unzip makes implied folders with the process's umask; the library with
    // 0755, which is what 022 gives.
    const mode_t umaskBefore = ::umask(022);
    const fs::path archive = write(mixedTree().build());
    fs::create_directories(out() / "library");
    ZipUnpacker::unpack(archive, out() / "library", {}, 8);
    const test::ToolResult unzip = test::runTool(DeveloperTools::standard().unzip,
                                                 {"-q", "-n", archive.string(), "-d", (out() / "tool").string()});
    ::umask(umaskBefore);
    ASSERT_EQ(unzip.exitCode, 0) << unzip.merged();

    // The one difference: the library gives the owner u+rwx on every folder
    // (the extractor does the same after unzip).
    const auto library = treeSnapshot(out() / "library");
    auto tool = treeSnapshot(out() / "tool");
    EXPECT_EQ(tool.at("Payload/Demo.app/Locked"), "folder 0555");
    tool["Payload/Demo.app/Locked"] = "folder 0755";
    EXPECT_EQ(library, tool);
    EXPECT_EQ(library.at("Payload/Demo.app/Locked"), "folder 0755");
    EXPECT_EQ(library.at("Payload/Demo.app/Frameworks/Kit.framework/Kit"), "link -> Versions/Current/Kit");

    // Read-only folders would keep the temporary folder from being removed.
    for (const char* name : {"library", "tool"}) fs::permissions(out() / name / "Payload/Demo.app/Locked", fs::perms::owner_all);
}

// On a file system that ignores letter case, two names that differ only in
// case are one file: the later entry is skipped like any other duplicate,
// and the unpacking goes on. The folding is forced here, as the tests run on
// a case-sensitive file system; there, both names are kept.
TEST_F(ZipUnpackerTest, NamesAFoldingFileSystemTakesForOneKeepTheFirst)
{
    ZipWriter zip;
    zip.file("App/Info.plist", "first");
    zip.file("App/INFO.PLIST", "second");
    zip.file("App/Res/a.txt", "folder first");
    zip.file("App/res/b.txt", "same folder");
    zip.file("App/Data", "a file");
    zip.file("App/DATA/c.txt", "under a file's name");
    zip.file("App/\xC3\x89t\xC3\xA9", "latin-1 upper");
    zip.file("App/\xC3\xA9t\xC3\xA9", "latin-1 lower");
    const fs::path archive = write(zip.build());

    struct Case {
        const char* what;
        ZipUnpacker::NameFolding folding;
        std::map<std::string, std::string> tree;
    };
    const Case cases[] = {
        {"case-insensitive",
         {true, false},
         {{"App", "folder 0755"},
          {"App/Data", "file 0644 a file"},
          {"App/Info.plist", "file 0644 first"},
          {"App/Res", "folder 0755"},
          {"App/Res/a.txt", "file 0644 folder first"},
          {"App/Res/b.txt", "file 0644 same folder"},
          {"App/\xC3\x89t\xC3\xA9", "file 0644 latin-1 upper"}}},
        {"case-sensitive",
         {false, false},
         {{"App", "folder 0755"},
          {"App/DATA", "folder 0755"},
          {"App/DATA/c.txt", "file 0644 under a file's name"},
          {"App/Data", "file 0644 a file"},
          {"App/INFO.PLIST", "file 0644 second"},
          {"App/Info.plist", "file 0644 first"},
          {"App/Res", "folder 0755"},
          {"App/Res/a.txt", "file 0644 folder first"},
          {"App/res", "folder 0755"},
          {"App/res/b.txt", "file 0644 same folder"},
          {"App/\xC3\x89t\xC3\xA9", "file 0644 latin-1 upper"},
          {"App/\xC3\xA9t\xC3\xA9", "file 0644 latin-1 lower"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = out() / c.what;
        fs::create_directories(folder);
        const test::OpenedFile opened(archive);
        ZipUnpacker::unpack(opened.fd, ZipDirectory::read(opened.fd), folder, {}, 4, c.folding);
        EXPECT_EQ(treeSnapshot(folder), c.tree);
    }
    // This machine's temporary folder, probed: nothing is left behind.
    ZipUnpacker::probeNameFolding(out());
    for (const auto& [path, entry] : treeSnapshot(out())) EXPECT_EQ(path.find(".korvane-probe"), std::string::npos) << path;
}

// The workers read the file the directory was read from, not the path: a
// file put in its place afterwards is not what gets unpacked.
TEST_F(ZipUnpackerTest, TheOpenArchiveIsUnpackedNotWhatItsPathNamesLater)
{
    const fs::path archive = write(ZipWriter{}.file("a.txt", "checked").file("b.txt", "checked too").build());
    const test::OpenedFile opened(archive);
    const ZipDirectory directory = ZipDirectory::read(opened.fd);
    write(ZipWriter{}.file("a.txt", "replaced, and much longer than the checked entry").build(), "other.zip");
    fs::rename(tmp_ / "other.zip", archive);

    ZipUnpacker::unpack(opened.fd, directory, out(), {}, 4);
    EXPECT_EQ(treeSnapshot(out()), (std::map<std::string, std::string>{{"a.txt", "file 0644 checked"},
                                                                      {"b.txt", "file 0644 checked too"}}));
}

// Each folder is made from its parent's descriptor: a tree at the depth
// limit unpacks whole, and a name past it is refused before anything is made.
TEST_F(ZipUnpackerTest, DeepTreesUnpackUpToTheLimit)
{
    std::string name;
    for (std::size_t i = 1; i < ZipDirectory::maximumNameComponents; ++i) name += "d" + std::to_string(i % 10) + "/";
    ZipWriter zip;
    zip.file(name + "deepest", "bottom");
    zip.file(name.substr(0, name.size() / 2) + "middle", "middle");
    ZipUnpacker::unpack(write(zip.build()), out());
    EXPECT_EQ(test::readFile(out() / (name + "deepest")), "bottom");
    EXPECT_EQ(test::readFile(out() / (name.substr(0, name.size() / 2) + "middle")), "middle");

    fs::create_directories(out() / "refused");
    try {
        ZipUnpacker::unpack(write(ZipWriter{}.file(name + "d/deeper", "x").build()), out() / "refused");
        ADD_FAILURE() << "no error";
    } catch (const ZipUnpackError& error) {
        EXPECT_THAT(error.what(), HasSubstr("deeper than the limit of 67"));
    }
    EXPECT_TRUE(fs::is_empty(out() / "refused"));
}

} // namespace
} // namespace korvane
