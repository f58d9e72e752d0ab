#include "core/bundle/BundleInspector.h"

#include "core/models/KorvaneError.h"
#include "support/BundleBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFile;

void writePlist(const fs::path& path, const PlistValue& value)
{
    writeFile(path, PropertyList::toXml(value));
}

PlistDictionary identity(const std::string& name)
{
    return PlistDictionary{{"CFBundleIdentifier", "org.korvane." + name}, {"CFBundleExecutable", name}};
}

KorvaneError::Case loadFailure(const fs::path& app)
{
    try {
        BundleInspector::loadInfoPlist(app);
    } catch (const KorvaneError& error) {
        return error.value();
    }
    ADD_FAILURE() << "loadInfoPlist did not fail with a KorvaneError";
    return {};
}

TEST(BundleInspectorTest, MacOSBundleKeepsEverythingUnderContents)
{
    TemporaryDirectory tmp;
    const fs::path app = test::BundleBuilder{"Tool.app"}
                             .macos()
                             .infoPlist(identity("Tool"))
                             .executable("Tool", "binary")
                             .privacyManifest(PlistDictionary{})
                             .write(tmp.path());

    const PlistDictionary info = BundleInspector::loadInfoPlist(app);
    EXPECT_EQ(info, identity("Tool"));
    EXPECT_EQ(BundleInspector::resolvedBundleRoot(app), app);
    EXPECT_EQ(BundleInspector::executableURL(app, info), app / "Contents/MacOS/Tool");
    EXPECT_EQ(BundleInspector::privacyManifestURL(app), app / "Contents/Resources/PrivacyInfo.xcprivacy");
}

TEST(BundleInspectorTest, IOSBundleKeepsEverythingAtTheTop)
{
    TemporaryDirectory tmp;
    const fs::path app = test::BundleBuilder{"Demo.app"}
                             .ios()
                             .infoPlist(identity("Demo"))
                             .executable("Demo", "binary")
                             .privacyManifest(PlistDictionary{})
                             .write(tmp.path());

    const PlistDictionary info = BundleInspector::loadInfoPlist(app);
    EXPECT_EQ(info, identity("Demo"));
    EXPECT_EQ(BundleInspector::resolvedBundleRoot(app), app);
    EXPECT_EQ(BundleInspector::executableURL(app, info), app / "Demo");
    EXPECT_EQ(BundleInspector::privacyManifestURL(app), app / "PrivacyInfo.xcprivacy");
}

TEST(BundleInspectorTest, ContentsLayoutWinsWhenBothArePresent)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Both.app";
    writePlist(app / "Contents/Info.plist", identity("Inner"));
    writePlist(app / "Info.plist", identity("Outer"));
    writeFile(app / "Contents/MacOS/Inner", "binary");
    writeFile(app / "Inner", "binary");
    writeFile(app / "Contents/Resources/PrivacyInfo.xcprivacy", "manifest");
    writeFile(app / "PrivacyInfo.xcprivacy", "manifest");

    const PlistDictionary info = BundleInspector::loadInfoPlist(app);
    EXPECT_EQ(info, identity("Inner"));
    EXPECT_EQ(BundleInspector::executableURL(app, info), app / "Contents/MacOS/Inner");
    EXPECT_EQ(BundleInspector::privacyManifestURL(app), app / "Contents/Resources/PrivacyInfo.xcprivacy");
}

TEST(BundleInspectorTest, WrappedBundleIsFoundAndBecomesTheRoot)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Outer.app";
    const fs::path inner = app / "Wrapper/Inner.app";
    writePlist(inner / "Frameworks/F.framework/Info.plist", identity("F"));
    writePlist(inner / "Info.plist", identity("Inner"));
    writeFile(inner / "Inner", "binary");
    writeFile(inner / "PrivacyInfo.xcprivacy", "manifest");

    EXPECT_EQ(BundleInspector::resolvedInfoPlistURL(app), inner / "Info.plist");
    EXPECT_EQ(BundleInspector::resolvedBundleRoot(app), inner);
    const PlistDictionary info = BundleInspector::loadInfoPlist(app);
    EXPECT_EQ(info, identity("Inner"));
    EXPECT_EQ(BundleInspector::executableURL(app, info), inner / "Inner");
    EXPECT_EQ(BundleInspector::privacyManifestURL(app), inner / "PrivacyInfo.xcprivacy");
}

TEST(BundleInspectorTest, FoundContentsFolderMakesItsParentTheRoot)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Outer.app";
    writePlist(app / "Nested/Tool.app/Contents/Info.plist", identity("Tool"));
    EXPECT_EQ(BundleInspector::resolvedBundleRoot(app), app / "Nested/Tool.app");
}

TEST(BundleInspectorTest, AmongOrdinaryCandidatesTheShallowestWins)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Odd.app";
    writePlist(app / "A/B/C/Info.plist", identity("Deep"));
    writePlist(app / "A/Info.plist", identity("Shallow"));
    EXPECT_EQ(BundleInspector::resolvedInfoPlistURL(app), app / "A/Info.plist");
    EXPECT_EQ(BundleInspector::loadInfoPlist(app), identity("Shallow"));
    EXPECT_EQ(BundleInspector::resolvedBundleRoot(app), app / "A");
}

TEST(BundleInspectorTest, PriorityPrefersBundleOwnPlistsThenFewerComponents)
{
    struct Case {
        const char* lhs;
        const char* rhs;
        bool lhsFirst;
    };
    const Case cases[] = {
        {"/x/A.app/Info.plist", "/x/Info.plist", true},
        {"/x/Info.plist", "/x/A.app/Info.plist", false},
        {"/x/a/b/c/A.app/Contents/Info.plist", "/x/Info.plist", true},
        {"/x/A.APP/Info.plist", "/x/b/c/Info.plist", true},  // not preferred, but shallower
        {"/x/b/c/Info.plist", "/x/A.APP/Info.plist", false}, // the test is case-sensitive
        {"/x/A.app/Info.plist", "/x/B.app/Info.plist", false},
        {"/x/A.app/Info.plist", "/x/y/B.app/Info.plist", true},
        {"//x///Info.plist", "/x/y/Info.plist", true}, // empty pieces do not count
        {"/x/A.app/Info.plist.bak/Info.plist", "/x/Info.plist", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BundleInspector::infoPlistPriority(c.lhs, c.rhs), c.lhsFirst) << c.lhs << " vs " << c.rhs;
    }
}

TEST(BundleInspectorTest, SearchStopsAtTheFortyFirstCandidate)
{
    for (const int ordinaryCount : {40, 41}) {
        SCOPED_TRACE(ordinaryCount);
        TemporaryDirectory tmp;
        const fs::path app = tmp / "Many.app";
        fs::create_directories(app / "P");
        fs::create_directories(app / "Q");
        // Fill whichever of the two folders the walk visits first.
        const fs::path first = fs::directory_iterator(app)->path();
        const fs::path second = first.filename() == "P" ? app / "Q" : app / "P";
        for (int i = 0; i < ordinaryCount; ++i) {
            writePlist(first / ("d" + std::to_string(i)) / "Info.plist", identity("Ordinary"));
        }
        writePlist(second / "Real.app/Info.plist", identity("Real"));

        const auto found = BundleInspector::resolvedInfoPlistURL(app);
        ASSERT_TRUE(found.has_value());
        if (ordinaryCount == 40) {
            EXPECT_EQ(*found, second / "Real.app/Info.plist");
        } else {
            EXPECT_EQ(found->parent_path().parent_path(), first);
        }
    }
}

TEST(BundleInspectorTest, HiddenEntriesAreNotSearched)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Hidden.app";
    writePlist(app / ".git/Info.plist", identity("Hidden"));
    writePlist(app / "Sub/.Info.plist", identity("Hidden"));
    EXPECT_EQ(BundleInspector::resolvedInfoPlistURL(app), std::nullopt);
    EXPECT_EQ(BundleInspector::resolvedBundleRoot(app), app);
}

TEST(BundleInspectorTest, MissingInfoPlistNamesTheContentsPath)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Empty.app";
    fs::create_directories(app / "Contents/MacOS");
    writeFile(app / "Contents/MacOS/info.plist", "wrong letter case");
    EXPECT_EQ(loadFailure(app), KorvaneError::Case{KorvaneError::MissingInfoPlist{app / "Contents/Info.plist"}});

    // A bundle folder that does not exist at all fails the same way.
    EXPECT_EQ(loadFailure(tmp / "Nowhere.app"),
              KorvaneError::Case{KorvaneError::MissingInfoPlist{tmp / "Nowhere.app/Contents/Info.plist"}});
}

TEST(BundleInspectorTest, TopLevelThatIsNoDictionaryIsInvalid)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Array.app";
    writePlist(app / "Info.plist", PlistArray{"a", "b"});
    EXPECT_EQ(loadFailure(app), KorvaneError::Case{KorvaneError::InvalidInfoPlist{app / "Info.plist"}});

    writePlist(app / "Info.plist", PlistValue("just a string"));
    EXPECT_EQ(loadFailure(app), KorvaneError::Case{KorvaneError::InvalidInfoPlist{app / "Info.plist"}});
}

TEST(BundleInspectorTest, UnparsableInfoPlistRaisesTheParserError)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Garbage.app";
    writeFile(app / "Info.plist", std::string("\x00\xff\x13garbage<<<", 13));
    EXPECT_THROW(BundleInspector::loadInfoPlist(app), PlistError);
}

// Only a regular file inside the bundle counts as its Info.plist.
TEST(BundleInspectorTest, InfoPlistThatIsNoRegularFileInsideCountsAsMissing)
{
    TemporaryDirectory tmp;
    writeFile(tmp / "outside.plist", PropertyList::toXml(PlistDictionary{{"CFBundleExecutable", "X"}}));
    const fs::path folder = tmp / "Folder.app";
    fs::create_directories(folder / "Info.plist");
    const fs::path linked = tmp / "Linked.app";
    fs::create_directories(linked);
    fs::create_symlink(tmp / "outside.plist", linked / "Info.plist");
    for (const fs::path& app : {folder, linked}) {
        EXPECT_THROW(BundleInspector::loadInfoPlist(app), KorvaneError) << app;
    }
}

TEST(BundleInspectorTest, LinkLoopsAndDanglingLinksEndTheSearchQuietly)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Loop.app";
    fs::create_directories(app / "Frameworks");
    fs::create_directory_symlink("..", app / "Frameworks/parent");
    fs::create_directory_symlink(app, app / "Frameworks/self");
    fs::create_symlink("nowhere", app / "Frameworks/dangling");
    writePlist(app / "Payload/Real.app/Info.plist", identity("Real"));
    EXPECT_EQ(BundleInspector::loadInfoPlist(app), identity("Real"));

    // An Info.plist that is a link to itself counts as missing.
    const fs::path selfLinked = tmp / "Self.app";
    fs::create_directories(selfLinked);
    fs::create_symlink("Info.plist", selfLinked / "Info.plist");
    const auto failure = loadFailure(selfLinked);
    EXPECT_TRUE(std::holds_alternative<KorvaneError::MissingInfoPlist>(failure));
}

TEST(BundleInspectorTest, ExecutableNeedsAStringNameThatExists)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Exec.app";
    writePlist(app / "Info.plist", identity("Exec"));
    writeFile(app / "Exec", "binary");
    writeFile(app / "Contents/MacOS/7", "binary");

    struct Case {
        const char* name;
        PlistValue value;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"string", PlistValue("Exec"), app / "Exec"},
        {"number", PlistValue(7), std::nullopt},
        {"absent name", PlistValue("Gone"), std::nullopt},
        {"name with spaces is not trimmed", PlistValue(" Exec"), std::nullopt},
        // An absolute name stays below the bundle instead of replacing it.
        {"absolute", PlistValue("/bin/sh"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BundleInspector::executableURL(app, {{"CFBundleExecutable", c.value}}), c.expected) << c.name;
    }
    EXPECT_EQ(BundleInspector::executableURL(app, {}), std::nullopt);
}

TEST(BundleInspectorTest, FirstExistingKeepsCandidateOrder)
{
    TemporaryDirectory tmp;
    writeFile(tmp / "b", "");
    fs::create_directories(tmp / "c");
    EXPECT_EQ(BundleInspector::firstExistingURL({tmp / "a", tmp / "c", tmp / "b"}), tmp / "c");
    EXPECT_EQ(BundleInspector::firstExistingURL({tmp / "a"}), std::nullopt);
    EXPECT_EQ(BundleInspector::firstExistingURL({}), std::nullopt);
}

} // namespace
} // namespace korvane
