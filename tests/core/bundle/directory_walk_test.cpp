#include "core/bundle/DirectoryWalk.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFile;

std::set<std::string> visitedBelow(const fs::path& root)
{
    std::set<std::string> visited;
    walkVisibleEntries(root, [&](const fs::path& path) {
        visited.insert(path.lexically_relative(root).string());
        return WalkStep::goOn;
    });
    return visited;
}

TEST(DirectoryWalkTest, AFolderRemovedDuringTheWalkIsSkippedAndTheWalkGoesOn)
{
    TemporaryDirectory tmp;
    writeFile(tmp / "A/a.h", "a");
    writeFile(tmp / "B/b.h", "b");

    // Each folder disappears as soon as it is visited, so entering it fails;
    // whichever comes first, the other is still visited.
    std::set<std::string> visited;
    walkVisibleEntries(tmp.path(), [&](const fs::path& path) {
        visited.insert(path.filename().string());
        fs::remove_all(path);
        return WalkStep::goOn;
    });
    EXPECT_EQ(visited, (std::set<std::string>{"A", "B"}));
}

TEST(DirectoryWalkTest, HiddenEntriesAndDirectoryLinksAreNotEntered)
{
    TemporaryDirectory tmp;
    writeFile(tmp / "Sources/x.h", "x");
    writeFile(tmp / ".git/config", "hidden");
    writeFile(tmp / "Sources/.cache", "hidden");
    fs::create_directory_symlink("..", tmp / "Sources/up");
    fs::create_symlink("loop", tmp / "Sources/loop");

    EXPECT_EQ(visitedBelow(tmp.path()),
              (std::set<std::string>{"Sources", "Sources/x.h", "Sources/up", "Sources/loop"}));
}

TEST(DirectoryWalkTest, AVisitorCanSkipAFoldersContentsOrStop)
{
    TemporaryDirectory tmp;
    writeFile(tmp / "Skip/inner.h", "x");
    writeFile(tmp / "Keep/inner.h", "x");

    std::set<std::string> visited;
    walkVisibleEntries(tmp.path(), [&](const fs::path& path) {
        visited.insert(path.lexically_relative(tmp.path()).string());
        return path.filename() == "Skip" ? WalkStep::skipContents : WalkStep::goOn;
    });
    EXPECT_EQ(visited, (std::set<std::string>{"Skip", "Keep", "Keep/inner.h"}));

    int visits = 0;
    walkVisibleEntries(tmp.path(), [&](const fs::path&) {
        ++visits;
        return WalkStep::stop;
    });
    EXPECT_EQ(visits, 1);
}

} // namespace
} // namespace korvane
