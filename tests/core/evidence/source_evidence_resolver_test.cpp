#include "core/evidence/SourceEvidenceResolver.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFile;

TEST(SourceEvidenceResolverTest, ProjectRootIsTheFolderHoldingAProjectOrWorkspace)
{
    EXPECT_EQ(SourceEvidenceResolver::projectRoot("/projects/App/App.xcodeproj"), fs::path("/projects/App"));
    EXPECT_EQ(SourceEvidenceResolver::projectRoot("/projects/App/App.XCWorkspace"), fs::path("/projects/App"));
    EXPECT_EQ(SourceEvidenceResolver::projectRoot("/projects/App/App.xcodeproj/"), fs::path("/projects/App"));
    EXPECT_EQ(SourceEvidenceResolver::projectRoot("/projects/App/App.app"), std::nullopt);
    EXPECT_EQ(SourceEvidenceResolver::projectRoot("/projects/App/App.ipa"), std::nullopt);
}

TEST(SourceEvidenceResolverTest, BundleInputsFindNothingWithoutTouchingTheDisk)
{
    // The folder does not exist: a walk would find nothing either, but this
    // also pins that no root is derived at all.
    EXPECT_EQ(SourceEvidenceResolver::findFirstMatch("needle", "/nonexistent/App.app"), std::nullopt);
    EXPECT_EQ(SourceEvidenceResolver::findFirstMatch("needle", "/nonexistent/App.ipa"), std::nullopt);
}

TEST(SourceEvidenceResolverTest, MatchNamesFileRelativePathAndLine)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    writeFile(project / "Sources/Net.m", "// networking\n#import <Foundation/Foundation.h>\nNSString *host = @\"API.Example.com\";\n");

    const auto match = SourceEvidenceResolver::findFirstMatch("api.example.com", project / "App.xcodeproj");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->fileName, "Net.m");
    EXPECT_EQ(match->relativePath, "Sources/Net.m");
    EXPECT_EQ(match->line, 3);
}

TEST(SourceEvidenceResolverTest, OnlyTheLeadingRootIsRemovedFromTheRelativePath)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    const fs::path repeated = project.path().relative_path();
    writeFile(project / "lib" / repeated / "deep/Net.m", "needle\n");

    const auto match = SourceEvidenceResolver::findFirstMatch("needle", project / "App.xcodeproj");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->fileName, "Net.m");
    EXPECT_EQ(match->relativePath, (fs::path("lib") / repeated / "deep/Net.m").string());
}

TEST(SourceEvidenceResolverTest, IgnoredFoldersAndOtherExtensionsAreNotSearched)
{
    struct Case {
        const char* file;
    };
    const Case cases[] = {
        {"Pods/Lib/Net.m"},          {"build/Intermediates/Net.m"}, {"Carthage/Checkouts/Net.swift"},
        {"Sources/node_modules/x.c"}, {"Sources/DerivedData/x.h"},   {"README.md"},
        {"Config/settings.json"},    {"Sources/Makefile"},          {".hidden/Net.m"},
        {"Sources/.Net.m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TemporaryDirectory project;
        fs::create_directories(project / "App.xcworkspace");
        writeFile(project / c.file, "let secret = \"needle-value\"\n");
        EXPECT_EQ(SourceEvidenceResolver::findFirstMatch("needle-value", project / "App.xcworkspace"), std::nullopt);
    }
}

TEST(SourceEvidenceResolverTest, AllowedExtensionsAreComparedWithoutLetterCase)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    writeFile(project / "Config/Release.XCCONFIG", "OTHER = needle\n");
    const auto match = SourceEvidenceResolver::findFirstMatch("NEEDLE", project / "App.xcodeproj");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->relativePath, "Config/Release.XCCONFIG");
}

TEST(SourceEvidenceResolverTest, NonUtf8FilesAreSkippedAndTheWalkGoesOn)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    writeFile(project / "A/latin1.h", "// caf\xE9 needle\n");
    writeFile(project / "A/overlong.h", "\xC0\xAF needle\n");
    writeFile(project / "A/surrogate.h", "\xED\xA0\x80 needle\n");
    writeFile(project / "B/good.h", "// caf\xC3\xA9\n// needle\n");

    const auto match = SourceEvidenceResolver::findFirstMatch("needle", project / "App.xcodeproj");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->relativePath, "B/good.h");
    EXPECT_EQ(match->line, 2);
}

TEST(SourceEvidenceResolverTest, EmptyNeedleFindsNothing)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    writeFile(project / "main.swift", "print(1)\n");
    EXPECT_EQ(SourceEvidenceResolver::findFirstMatch("", project / "App.xcodeproj"), std::nullopt);
}

TEST(SourceEvidenceResolverTest, LinksAreNeitherFollowedIntoFoldersNorFatal)
{
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    fs::create_directories(project / "Sources");
    fs::create_directory_symlink("..", project / "Sources/loop");
    fs::create_symlink("missing.h", project / "Sources/dangling.h");
    fs::create_symlink("dangling.h", project / "Sources/self.h");
    writeFile(project / "Sources/z.h", "needle\n");

    const auto match = SourceEvidenceResolver::findFirstMatch("needle", project / "App.xcodeproj");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->relativePath, "Sources/z.h");
}

TEST(SourceEvidenceResolverTest, SkippingLooksAtEveryPathComponentAndTheExtension)
{
    const fs::path root = "/p";
    struct Case {
        const char* path;
        bool skipped;
    };
    // None of these exist, so none is taken for a folder.
    const Case cases[] = {
        {"/p/Sources/App.swift", false}, {"/p/Sources/App.SWIFT", false},
        {"/p/Info.plist", false},         {"/p/a/b.hpp", false},
        {"/p/Pods/A.swift", true},        {"/p/x/Pods/A.swift", true},
        {"/p/x/build", true},             {"/p/Sources/App.txt", true},
        {"/p/Sources/Makefile", true},    {"/p/PodsX/A.swift", false},
        // The root's path again deeper down is part of the relative path.
        {"/p/Po/p/ds/A.swift", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceEvidenceResolver::shouldSkip(c.path, root), c.skipped) << c.path;
    }

    TemporaryDirectory project;
    fs::create_directories(project / "Folder.without.allowed.extension");
    EXPECT_FALSE(SourceEvidenceResolver::shouldSkip(project / "Folder.without.allowed.extension", project.path()));
    fs::create_directories(project / "build");
    EXPECT_TRUE(SourceEvidenceResolver::shouldSkip(project / "build", project.path()));
}

TEST(SourceEvidenceResolverTest, LineNumbersCountEveryKindOfLineEnd)
{
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::int64_t> line;
    };
    const Case cases[] = {
        {"LF", "a\nb\nneedle\n", 3},
        {"CRLF counts once", "a\r\nb\r\nneedle\r\n", 3},
        {"CR", "a\rb\rneedle", 3},
        {"empty lines count", "\n\nneedle", 3},
        {"CR LF CR", "a\r\n\rneedle", 3},
        {"vertical tab", "a\vb\vneedle", 3},
        {"form feed", "a\fneedle", 2},
        {"next line U+0085", "a\xC2\x85needle", 2},
        {"line separator U+2028", "a\xE2\x80\xA8needle", 2},
        {"paragraph separator U+2029", "a\xE2\x80\xA9needle", 2},
        {"other U+20xx is no line end", "a\xE2\x80\xA7needle", 1},
        {"letter case", "a\nNeEdLe", 2},
        {"non-ASCII letter case", "x\n\xC3\x85NEEDLE\xC3\x85", 2}, // ÅNEEDLEÅ
        {"needle spanning a line end", "nee\ndle", std::nullopt},
        {"absent", "haystack", std::nullopt},
        {"first line", "needle", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceEvidenceResolver::firstMatchingLine("needle", c.content), c.line) << c.name;
    }
    EXPECT_EQ(SourceEvidenceResolver::firstMatchingLine("\xC3\xA5needle", "x\n\xC3\x85NEEDLE"), 2); // åneedle
}

TEST(SourceEvidenceResolverTest, LineThreeInAFileWithEitherLineEnding)
{
    for (const std::string end : {"\n", "\r\n"}) {
        TemporaryDirectory project;
        fs::create_directories(project / "App.xcodeproj");
        writeFile(project / "App/Info.plist", "<plist>" + end + "<dict>" + end + "<key>NSAllowsArbitraryLoads</key>" + end);
        const auto match = SourceEvidenceResolver::findFirstMatch("nsallowsarbitraryloads", project / "App.xcodeproj");
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->relativePath, "App/Info.plist");
        EXPECT_EQ(match->line, 3);
    }
}

TEST(SourceEvidenceResolverTest, UnreadableFolderIsSkipped)
{
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TemporaryDirectory project;
    fs::create_directories(project / "App.xcodeproj");
    writeFile(project / "Locked/a.h", "needle\n");
    writeFile(project / "Open/b.h", "needle\n");
    fs::permissions(project / "Locked", fs::perms::none);
    const auto match = SourceEvidenceResolver::findFirstMatch("needle", project / "App.xcodeproj");
    fs::permissions(project / "Locked", fs::perms::owner_all);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->relativePath, "Open/b.h");
}

} // namespace
// Files past the size cap are skipped, however they were made (a sparse
// file costs no disk but would cost its whole size in memory), and named so
// that the scan can say so; a file at the cap is still searched.
TEST(SourceEvidenceResolverTest, FilesLargerThanTheCapAreSkippedAndNamed)
{
    constexpr std::uintmax_t cap = SourceEvidenceResolver::kMaxSourceFileBytes;
    const struct {
        const char* name;
        std::uintmax_t size;
        bool searched;
    } cases[] = {
        {"at the cap", cap, true},
        {"one byte more", cap + 1, false},
        {"sparse, four times the cap", 4 * cap, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory project;
        fs::create_directories(project / "App.xcodeproj");
        writeFile(project / "Sources/Generated.swift", "let host = \"api.example.com\"\n");
        fs::resize_file(project / "Sources/Generated.swift", c.size);
        writeFile(project / "Sources/Small.swift", "// small\n");

        const auto match = SourceEvidenceResolver::findFirstMatch("api.example.com", project / "App.xcodeproj");
        EXPECT_EQ(match.has_value(), c.searched);
        EXPECT_EQ(SourceEvidenceResolver::oversizedFiles(project / "App.xcodeproj"),
                  c.searched ? std::vector<std::string>{} : std::vector<std::string>{"Sources/Generated.swift"});
    }
    EXPECT_TRUE(SourceEvidenceResolver::oversizedFiles("/nonexistent/App.ipa").empty());
}

} // namespace korvane
