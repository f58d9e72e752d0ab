#include "core/services/IPAExtractor.h"

#include "core/bundle/ZipDirectory.h"

#include "core/models/KorvaneError.h"
#include "core/process/ProcessRunner.h"
#include "core/text/Uuid.h"
#include "ServiceFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedTemporaryFolder;
using test::TemporaryDirectory;
using test::BundleBuilder;
using test::IpaBuilder;
using test::ZipEntry;

IpaBuilder minimalIpa(const std::string& appName = "MyApp")
{
    IpaBuilder ipa;
    ipa.bundle(BundleBuilder{appName + ".app"}.infoPlist(test::iosInfoPlist(appName)).executable(appName, "binary"));
    return ipa;
}

IPAExtractor extractor()
{
    return IPAExtractor(std::make_shared<ProcessRunner>());
}

TEST(IPAExtractorTest, UnpacksIntoANewFolderAndFindsTheBundle)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    minimalIpa().write(inputs / "MyApp.ipa");

    const IPAExtractionResult first = extractor().extractAppBundle(inputs / "MyApp.ipa");
    const IPAExtractionResult second = extractor().extractAppBundle(inputs / "MyApp.ipa");

    EXPECT_EQ(first.temporaryDirectoryURL.parent_path(), tmp.path());
    const std::string folderName = first.temporaryDirectoryURL.filename().string();
    EXPECT_TRUE(folderName.starts_with("Korvane_IPA_")) << folderName;
    EXPECT_EQ(folderName.size(), std::string("Korvane_IPA_").size() + 36);
    const auto uuid = Uuid::parse(folderName.substr(12));
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->text(), folderName.substr(12)); // upper-case form
    EXPECT_EQ(first.appURL, first.temporaryDirectoryURL / "Payload/MyApp.app");
    EXPECT_TRUE(fs::is_regular_file(first.appURL / "Info.plist"));
    EXPECT_NE(first.temporaryDirectoryURL, second.temporaryDirectoryURL);

    fs::remove_all(first.temporaryDirectoryURL);
    fs::remove_all(second.temporaryDirectoryURL);
}

TEST(IPAExtractorTest, OnlyALowerCaseAppExtensionCounts)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    IpaBuilder{}
        .bundle(BundleBuilder{"MyApp.APP"}.infoPlist(test::iosInfoPlist("MyApp")))
        .entry({"Payload/Readme.txt", "x"})
        .entry({"Payload/app", "x"})
        .write(inputs / "Upper.ipa");

    try {
        extractor().extractAppBundle(inputs / "Upper.ipa");
        ADD_FAILURE() << "no error";
    } catch (const KorvaneError& error) {
        EXPECT_EQ(error, KorvaneError::appNotFound("No .app found under IPA Payload"));
    }
    EXPECT_TRUE(tmp.leftovers().empty());
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Refused archives name the archive and what is wrong, and leave nothing.
TEST(IPAExtractorTest, RefusedArchivesSayWhy)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    test::writeFile(inputs / "notes.ipa", "these are plain notes, not an archive\n");
    IpaBuilder{}.entry({"MyApp.app/Info.plist", "x"}).write(inputs / "NoPayload.ipa");
    IpaBuilder{}.entry({"Payload/B.app/Info.plist", "x"}).entry({"Payload/B.app/Info.plist", "y"}).write(inputs / "Twice.ipa");

    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"notes.ipa", "it is not a ZIP archive (no end of central directory record)"},
        {"NoPayload.ipa", "it holds no Payload folder"},
        {"Twice.ipa", "it holds the entry \"Payload/B.app/Info.plist\" twice"},
    };
    for (const auto& c : cases) {
        try {
            extractor().extractAppBundle(inputs / c.name);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const KorvaneError& error) {
            EXPECT_EQ(error.value(), KorvaneError::Case(KorvaneError::InvalidArchive{inputs / c.name, c.reason}));
        }
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// Whatever modes the archive gives, the owner may enter and change every
// folder and read and write every file: the rules read them all, and the
// folder is removed afterwards. Checked on the modes themselves, since the
// superuser, who runs the tests, is not held back by them.
TEST(IPAExtractorTest, UnpackedFilesAndFoldersAreOpenToTheirOwner)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    minimalIpa()
        .entry({"Payload/MyApp.app/Locked/", "", 040555})
        .entry({"Payload/MyApp.app/Locked/inside", "x", 0100444})
        .entry({"Payload/MyApp.app/Frameworks/", "", 040000})
        .entry({"Payload/MyApp.app/Frameworks/Kit.framework/", "", 040000})
        .entry({"Payload/MyApp.app/Frameworks/Kit.framework/Kit", "kit", 0100000})
        .entry({"Payload/MyApp.app/Tool", "tool", 0100111})
        .write(inputs / "Modes.ipa");

    const IPAExtractionResult result = extractor().extractAppBundle(inputs / "Modes.ipa");
    const struct {
        const char* path;
        fs::perms mode;
    } cases[] = {
        {"Locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                       fs::perms::others_exec},
        {"Locked/inside", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
        {"Frameworks", fs::perms::owner_all},
        {"Frameworks/Kit.framework", fs::perms::owner_all},
        {"Frameworks/Kit.framework/Kit", fs::perms::owner_read | fs::perms::owner_write},
        {"Tool", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec |
                     fs::perms::others_exec},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs::symlink_status(result.appURL / c.path).permissions(), c.mode) << c.path;
    }
    std::error_code ec;
    IPAExtractor::removeUnpackingFolder(result.temporaryDirectoryURL, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Every entry, folders and empty files too, is charged at least one block
// and one inode against the free space.
TEST(IPAExtractorTest, FreeSpaceIsChargedInBlocksAndInodes)
{
    const auto directory = [](std::vector<std::uint64_t> sizes) {
        ZipDirectory d;
        for (const std::uint64_t size : sizes) d.entries.push_back({"e" + std::to_string(d.entries.size()), size});
        return d;
    };
    const struct {
        std::vector<std::uint64_t> sizes;
        std::uint64_t bytes;
    } cases[] = {
        {{}, 0},
        {{0}, 4096},
        {{1, 1, 1}, 3 * 4096},
        {{4096}, 4096},
        {{4097}, 2 * 4096},
        {std::vector<std::uint64_t>(1000, 1), 1000 * 4096},
    };
    for (const auto& c : cases) {
        const IPAExtractor::SpaceNeeded needed = IPAExtractor::spaceNeeded(directory(c.sizes), 4096);
        EXPECT_EQ(needed.bytes, c.bytes);
        EXPECT_EQ(needed.inodes, c.sizes.size());
    }
}

// "L/../x.ipa" with L a link names the x.ipa beside L's target, as the
// system resolves it, not the one beside L.
TEST(IPAExtractorTest, DotDotAfterALinkIsLeftToTheSystem)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    fs::create_directories(inputs / "real/sub");
    fs::create_directories(inputs / "in");
    IpaBuilder{}.entry({"Payload/Right.app/Info.plist", "x"}).write(inputs / "real/x.ipa");
    IpaBuilder{}.entry({"Payload/Wrong.app/Info.plist", "x"}).write(inputs / "in/x.ipa");
    fs::create_directory_symlink(inputs / "real/sub", inputs / "in/L");

    const IPAExtractionResult result = extractor().extractAppBundle(inputs / "in/L/../x.ipa");
    EXPECT_EQ(result.appURL.filename(), "Right.app");
    fs::remove_all(result.temporaryDirectoryURL);
}

TEST(IPAExtractorTest, AMissingTemporaryFolderIsNamed)
{
    TemporaryDirectory inputs;
    IpaBuilder{}.entry({"Payload/A.app/Info.plist", "x"}).write(inputs / "a.ipa");
    test::ScopedEnvironment env;
    env.set("TMPDIR", (inputs / "no-such-folder").string());
    try {
        extractor().extractAppBundle(inputs / "a.ipa");
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), inputs / "no-such-folder");
    }
}

// Directory order differs between machines; the first .app by name is taken.
TEST(IPAExtractorTest, TheFirstAppByNameIsTaken)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    IpaBuilder{}.entry({"Payload/Zed.app/Info.plist", "x"}).entry({"Payload/Alpha.app/Info.plist", "x"})
        .entry({"Payload/Mid.app/Info.plist", "x"}).write(inputs / "Three.ipa");
    const IPAExtractionResult result = extractor().extractAppBundle(inputs / "Three.ipa");
    EXPECT_EQ(result.appURL.filename(), "Alpha.app");
    fs::remove_all(result.temporaryDirectoryURL);
}

TEST(IPAExtractorTest, EntriesAimedOutsideTheFolderStayInside)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    const fs::path outside = tmp.parent() / "outside";
    fs::create_directories(outside);
    constexpr std::uint32_t link = 0120777;
    minimalIpa()
        .entry({"../evil.txt", "x"})
        .entry({"/abs/evil.txt", "x"})
        .entry({"Payload/../../evil", "x"})
        .entry({"../../outside/evil.txt", "x"})
        .entry({"Payload/escape", outside.string(), link})
        .entry({"Payload/escape/evil.txt", "x"})
        .entry({"Payload/relative", "../../../outside", link})
        .entry({"Payload/relative/evil.txt", "x"})
        .write(inputs / "Evil.ipa");

    try {
        const IPAExtractionResult result = extractor().extractAppBundle(inputs / "Evil.ipa");
        fs::remove_all(result.temporaryDirectoryURL);
    } catch (const KorvaneError& error) {
        // unzip refuses some entries and exits with a warning status.
        EXPECT_NE(error.as<KorvaneError::ProcessFailed>(), nullptr) << error.what();
    }
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{"outside"});
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_FALSE(fs::exists("/abs/evil.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(inputs.path()), fs::directory_iterator()), 1);
}

TEST(IPAExtractorTest, ArchiveNameIsNeitherAnOptionNorAPattern)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    // unzip would read "a[1].ipa" as a pattern matching "a1.ipa".
    minimalIpa("Wanted").write(inputs / "a[1].ipa");
    minimalIpa("Decoy").write(inputs / "a1.ipa");
    minimalIpa("Dashed").write(inputs / "-l.ipa");
    minimalIpa("Starred").write(inputs / "*.ipa");

    test::ScopedCurrentPath cwd(inputs.path());
    struct Case {
        fs::path input;
        const char* app;
    };
    const Case cases[] = {
        {"a[1].ipa", "Wanted.app"},
        {inputs / "a[1].ipa", "Wanted.app"},
        {"-l.ipa", "Dashed.app"},
        {"./*.ipa", "Starred.app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const IPAExtractionResult result = extractor().extractAppBundle(c.input);
        EXPECT_EQ(result.appURL.filename(), c.app);
        // Only the bundle was left in the folder.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(result.temporaryDirectoryURL), {}),
                  std::vector<fs::path>{result.temporaryDirectoryURL / "Payload"});
        fs::remove_all(result.temporaryDirectoryURL);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(IPAExtractorTest, ToolThatCannotStartLeavesNoFolder)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    minimalIpa().write(inputs / "MyApp.ipa");
    auto runner = std::make_shared<test::UnstartableRunner>();
    const IPAExtractor onTheTool(runner, DeveloperTools::standard(), IPAExtractor::Unpacking::tool);
    EXPECT_THROW(onTheTool.extractAppBundle(inputs / "MyApp.ipa"), std::system_error);
    EXPECT_EQ(runner->attempts, 1);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(IPAExtractorTest, UnusableTemporaryFolderFailsBeforeAnyToolStarts)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    minimalIpa().write(inputs / "MyApp.ipa");
    test::writeFile(inputs / "file", "x");
    ::setenv("TMPDIR", (inputs / "file").c_str(), 1); // restored by tmp
    auto runner = std::make_shared<test::UnstartableRunner>();
    EXPECT_THROW(IPAExtractor(runner).extractAppBundle(inputs / "MyApp.ipa"), fs::filesystem_error);
    EXPECT_EQ(runner->attempts, 0);
}

// The in-process path: the archive is unpacked by ZipUnpacker, and the tool
// is never started.
class IPAExtractorInProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ZipUnpacker::available()) GTEST_SKIP() << "built without libzip: archives are unpacked by the unzip tool";
    }

    std::shared_ptr<test::UnstartableRunner> runner_ = std::make_shared<test::UnstartableRunner>();
    IPAExtractor extractor_{runner_, DeveloperTools::standard(), IPAExtractor::Unpacking::library};
};

TEST_F(IPAExtractorInProcessTest, KorvaneUnpackerChoosesThePath)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    minimalIpa().write(inputs / "MyApp.ipa");
    struct Case {
        std::optional<std::string> setting;
        bool startsTheTool;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{"", false}, Case{"libzip", false}, Case{"unzip", true}}) {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        test::ScopedEnvironment env;
        env.set("KORVANE_UNPACKER", c.setting);
        auto runner = std::make_shared<test::UnstartableRunner>();
        const IPAExtractor automatic(runner);
        EXPECT_EQ(automatic.unpacksInProcess(), !c.startsTheTool);
        if (c.startsTheTool) {
            EXPECT_THROW(automatic.extractAppBundle(inputs / "MyApp.ipa"), std::system_error);
            EXPECT_EQ(runner->attempts, 1);
        } else {
            const IPAExtractionResult result = automatic.extractAppBundle(inputs / "MyApp.ipa");
            EXPECT_TRUE(fs::is_regular_file(result.appURL / "Info.plist"));
            EXPECT_EQ(runner->attempts, 0);
            fs::remove_all(result.temporaryDirectoryURL);
        }
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

TEST_F(IPAExtractorInProcessTest, DamagedDataIsAnInvalidArchiveAndLeavesNothing)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    std::string zip = minimalIpa().build();
    // The executable's bytes, "binary", changed after their CRC was taken.
    zip.replace(zip.find("binary"), 6, "BINARY");
    test::writeFile(inputs / "Damaged.ipa", zip);
    try {
        extractor_.extractAppBundle(inputs / "Damaged.ipa");
        ADD_FAILURE() << "no error";
    } catch (const KorvaneError& error) {
        EXPECT_EQ(error.value(), KorvaneError::Case(KorvaneError::InvalidArchive{
                                     inputs / "Damaged.ipa",
                                     "cannot unpack the entry \"Payload/MyApp.app/MyApp\": CRC error"}));
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The hook sees each regular file once, by the path the scan forms below the
// bundle; a failure in it fails the unpacking and removes the folder.
TEST_F(IPAExtractorInProcessTest, TheHookSeesEveryFileByItsScanPath)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    BundleBuilder app{"Hooked.app"};
    app.infoPlist(test::iosInfoPlist("Hooked")).executable("Hooked", "binary").symlink("Current", "Info.plist");
    for (int i = 0; i < 60; ++i) app.file("Resources/" + std::to_string(i % 7) + "/r" + std::to_string(i), std::string(i, 'r'));
    IpaBuilder{}.bundle(app).write(inputs / "Hooked.ipa");

    std::mutex mutex;
    std::vector<fs::path> seen;
    const IPAExtractionResult result = extractor_.extractAppBundle(inputs / "Hooked.ipa", [&](const fs::path& path) {
        std::lock_guard lock(mutex);
        seen.push_back(path);
    });
    std::vector<fs::path> regularFiles;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(result.appURL)) {
        if (entry.is_regular_file() && !entry.is_symlink()) regularFiles.push_back(entry.path());
    }
    std::sort(seen.begin(), seen.end());
    std::sort(regularFiles.begin(), regularFiles.end());
    EXPECT_EQ(seen, regularFiles);
    fs::remove_all(result.temporaryDirectoryURL);

    EXPECT_THROW(extractor_.extractAppBundle(inputs / "Hooked.ipa",
                                             [](const fs::path&) { throw std::runtime_error("hook failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(runner_->attempts, 0);
}

// Only the app that will be scanned reaches the hook (and so the binary
// warm-up): another Payload app, however large, is never read.
TEST_F(IPAExtractorInProcessTest, TheHookSeesOnlyTheScannedApp)
{
    TemporaryDirectory inputs;
    ScopedTemporaryFolder tmp;
    IpaBuilder ipa;
    ipa.bundle(BundleBuilder{"Z.app"}.infoPlist(test::iosInfoPlist("Z")).executable("Z", "other"));
    ipa.bundle(BundleBuilder{"B.app"}.infoPlist(test::iosInfoPlist("B")).executable("B", "scanned"));
    ipa.entry({"Payload/Loose", "a file beside the apps"});
    ipa.write(inputs / "Two.ipa");

    std::mutex mutex;
    std::vector<std::string> seen;
    const IPAExtractionResult result = extractor_.extractAppBundle(inputs / "Two.ipa", [&](const fs::path& path) {
        std::lock_guard lock(mutex);
        seen.push_back(path.string());
    });
    EXPECT_EQ(result.appURL.filename(), "B.app");
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{(result.appURL / "B").string(), (result.appURL / "Info.plist").string()}));
    fs::remove_all(result.temporaryDirectoryURL);
}

} // namespace
} // namespace korvane
