// Checks the bundle layouts BundleBuilder writes and the archives IpaBuilder
// makes of them, unpacked by the real unzip.

#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/TestPaths.h"
#include "support/ToolRun.h"

#include "core/process/DeveloperTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// One line per entry below `root`, sorted: "f 755 path", "d 755 path" or
// "l path -> target". Links are described, never followed.
std::vector<std::string> describeTree(const fs::path& root)
{
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).generic_string();
        const fs::file_status s = e.symlink_status();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(s.permissions()) & 0777u);
        if (fs::is_symlink(s)) {
            out.push_back("l " + rel + " -> " + fs::read_symlink(e.path()).string());
        } else if (fs::is_directory(s)) {
            out.push_back(std::string("d ") + mode + " " + rel);
        } else {
            out.push_back(std::string("f ") + mode + " " + rel);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kInfoXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleExecutable</key><string>Demo</string></dict></plist>\n";

BundleBuilder demoBundle()
{
    return BundleBuilder{"Demo.app"}
        .infoPlistBytes(kInfoXml)
        .executable("Demo", "main binary")
        .privacyManifestBytes("<plist/>")
        .framework("Foo", "foo binary", PlistDictionary{{"CFBundleExecutable", "Foo"}})
        .framework("Bare", "bare binary")
        .dylib("libbar.dylib", "bar binary")
        .file("Assets/notes.txt", "notes")
        .file("tool.sh", "#!/bin/sh\n", 0700)
        .symlink("Shortcut", "Assets/notes.txt");
}

struct LayoutCase {
    std::string label;
    std::function<BundleBuilder()> make;
    std::vector<std::string> tree;
    std::vector<std::pair<std::string, std::string>> contents;  // path (links followed) -> bytes
};

std::vector<LayoutCase> layoutCases()
{
    return {
        {"ios",
         [] { return demoBundle().ios(); },
         {
             "d 755 Assets",
             "d 755 Frameworks",
             "d 755 Frameworks/Bare.framework",
             "d 755 Frameworks/Foo.framework",
             "f 644 Assets/notes.txt",
             "f 644 Frameworks/Foo.framework/Info.plist",
             "f 644 Info.plist",
             "f 644 PrivacyInfo.xcprivacy",
             "f 700 tool.sh",
             "f 755 Demo",
             "f 755 Frameworks/Bare.framework/Bare",
             "f 755 Frameworks/Foo.framework/Foo",
             "f 755 Frameworks/libbar.dylib",
             "l Shortcut -> Assets/notes.txt",
         },
         {{"Info.plist", kInfoXml}, {"Demo", "main binary"}, {"Frameworks/Foo.framework/Foo", "foo binary"},
          {"Shortcut", "notes"}}},
        {"macos",
         [] { return demoBundle().macos(); },
         {
             "d 755 Assets",
             "d 755 Contents",
             "d 755 Contents/Frameworks",
             "d 755 Contents/Frameworks/Bare.framework",
             "d 755 Contents/Frameworks/Bare.framework/Versions",
             "d 755 Contents/Frameworks/Bare.framework/Versions/A",
             "d 755 Contents/Frameworks/Foo.framework",
             "d 755 Contents/Frameworks/Foo.framework/Versions",
             "d 755 Contents/Frameworks/Foo.framework/Versions/A",
             "d 755 Contents/Frameworks/Foo.framework/Versions/A/Resources",
             "d 755 Contents/MacOS",
             "d 755 Contents/Resources",
             "f 644 Assets/notes.txt",
             "f 644 Contents/Frameworks/Foo.framework/Versions/A/Resources/Info.plist",
             "f 644 Contents/Info.plist",
             "f 644 Contents/Resources/PrivacyInfo.xcprivacy",
             "f 700 tool.sh",
             "f 755 Contents/Frameworks/Bare.framework/Versions/A/Bare",
             "f 755 Contents/Frameworks/Foo.framework/Versions/A/Foo",
             "f 755 Contents/Frameworks/libbar.dylib",
             "f 755 Contents/MacOS/Demo",
             "l Contents/Frameworks/Bare.framework/Bare -> Versions/A/Bare",
             "l Contents/Frameworks/Bare.framework/Versions/Current -> A",
             "l Contents/Frameworks/Foo.framework/Foo -> Versions/A/Foo",
             "l Contents/Frameworks/Foo.framework/Resources -> Versions/Current/Resources",
             "l Contents/Frameworks/Foo.framework/Versions/Current -> A",
             "l Shortcut -> Assets/notes.txt",
         },
         {{"Contents/Info.plist", kInfoXml},
          {"Contents/MacOS/Demo", "main binary"},
          {"Contents/Frameworks/Foo.framework/Foo", "foo binary"},
          {"Contents/Frameworks/Bare.framework/Bare", "bare binary"}}},
    };
}

class BundleLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BundleLayout, WritesEveryItemInItsPlace)
{
    const LayoutCase& c = GetParam();
    TemporaryDirectory tmp;
    const fs::path app = c.make().write(tmp.path());
    EXPECT_EQ(app, tmp / "Demo.app");
    EXPECT_THAT(describeTree(app), ElementsAreArray(c.tree));
    for (const auto& [path, bytes] : c.contents) EXPECT_EQ(readFile(app / path), bytes) << path;
    EXPECT_EQ(fs::exists(app / "Contents/Frameworks/Foo.framework/Resources/Info.plist"), c.label == "macos");
}

// An archive of the builder and an archive of the written folder unpack to
// the same tree as the folder itself: modes and links survive the trip.
TEST_P(BundleLayout, IpaUnpacksToTheSameTree)
{
    const LayoutCase& c = GetParam();
    const DeveloperTools& tools = DeveloperTools::standard();
    TemporaryDirectory tmp;
    const BundleBuilder builder = c.make();
    const fs::path app = builder.write(tmp / "written");

    const fs::path fromBuilder = IpaBuilder{}.bundle(builder).write(tmp / "builder.ipa");
    const fs::path fromDisk = IpaBuilder{}.bundle(app).write(tmp / "disk.ipa");
    for (const fs::path& ipa : {fromBuilder, fromDisk}) {
        const fs::path out = tmp / ("out-" + ipa.stem().string());
        const ToolResult r = runTool(tools.unzip, {"-q", ipa.string(), "-d", out.string()});
        ASSERT_EQ(r.exitCode, 0) << ipa << r.standardOutput << r.standardError;
        EXPECT_THAT(describeTree(out / "Payload/Demo.app"), ElementsAreArray(c.tree)) << ipa;
        EXPECT_THAT(describeTree(out), ::testing::Contains("d 755 Payload/Demo.app"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BundleLayout, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return info.param.label; });

TEST(BundleBuilder, WritesPropertyListsInTheChosenFormat)
{
    const PlistDictionary info{{"CFBundleExecutable", "Demo"}, {"CFBundleVersion", "7"}, {"LSRequiresIPhoneOS", true}};
    const PlistDictionary manifest{{"NSPrivacyTracking", false}, {"NSPrivacyTrackingDomains", PlistArray{"a.example"}}};
    struct Case {
        std::string label;
        BundleBuilder builder;
        std::string infoMagic;
        std::string manifestMagic;
    };
    const std::vector<Case> cases = {
        {"defaults", BundleBuilder{"Demo.app"}.infoPlist(info).privacyManifest(manifest), "bplist00", "<?xml"},
        {"chosen", BundleBuilder{"Demo.app"}.infoPlist(info, PlistFormat::xml).privacyManifest(manifest, PlistFormat::binary),
         "<?xml", "bplist00"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory tmp;
        const fs::path app = BundleBuilder(c.builder).framework("Foo", "bin", info).write(tmp.path());
        EXPECT_EQ(readFile(app / "Info.plist").substr(0, c.infoMagic.size()), c.infoMagic) << c.label;
        EXPECT_EQ(readFile(app / "PrivacyInfo.xcprivacy").substr(0, c.manifestMagic.size()), c.manifestMagic) << c.label;
        EXPECT_EQ(PropertyList::readFile(app / "Info.plist"), PlistValue(info)) << c.label;
        EXPECT_EQ(PropertyList::readFile(app / "PrivacyInfo.xcprivacy"), PlistValue(manifest)) << c.label;
        EXPECT_EQ(PropertyList::readFile(app / "Frameworks/Foo.framework/Info.plist"), PlistValue(info)) << c.label;
    }
}

TEST(IpaBuilder, RawEntriesFollowTheBundleVerbatim)
{
    const auto entries = IpaBuilder{}
                             .bundle(BundleBuilder{"A.app"}.executable("A", "x"))
                             .entry({"../escape.txt", "evil", 0100644})
                             .entry({"Payload/B.APP/", "", 040755})
                             .zip()
                             .entries();
    std::vector<std::string> names;
    for (const ZipEntry& e : entries) names.push_back(e.name);
    EXPECT_THAT(names, ElementsAreArray({"Payload/", "Payload/A.app/", "Payload/A.app/A", "../escape.txt",
                                         "Payload/B.APP/"}));
    EXPECT_EQ(entries[2].mode, 0100755u);
}

TEST(BundleBuilder, RefusesPathsOutsideTheBundleAndClashes)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"bundle name with slash", [] { BundleBuilder{"a/b.app"}; }},
        {"bundle name ..", [] { BundleBuilder{".."}; }},
        {"empty executable name", [] { BundleBuilder{"A.app"}.executable("", "x"); }},
        {"framework name with slash", [] { BundleBuilder{"A.app"}.framework("X/Y", "x"); }},
        {"file escaping with ..", [] { BundleBuilder{"A.app"}.file("Assets/../../x", "x"); }},
        {"absolute file", [] { BundleBuilder{"A.app"}.file("/tmp/x", "x"); }},
        {"link escaping with ..", [] { BundleBuilder{"A.app"}.symlink("../x", "y"); }},
        {"link without target", [] { BundleBuilder{"A.app"}.symlink("x", ""); }},
        {"same path twice", [] { BundleBuilder{"A.app"}.infoPlistBytes("x").file("./Info.plist", "y").items(); }},
    };
    for (const auto& [label, action] : cases) EXPECT_THROW(action(), std::invalid_argument) << label;
}

TEST(BundleBuilder, WillNotWriteOverAnExistingBundle)
{
    TemporaryDirectory tmp;
    const BundleBuilder builder = BundleBuilder{"A.app"}.file("x", "first");
    builder.write(tmp.path());
    EXPECT_THROW(BundleBuilder{"A.app"}.file("x", "second").write(tmp.path()), std::invalid_argument);
    EXPECT_EQ(readFile(tmp / "A.app/x"), "first");
}

} // namespace
} // namespace korvane::test
