#include "core/rules/BinaryTargets.h"

#include "core/evidence/EvidenceCodec.h"
#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFile;

// Targets as comparable tuples; the order within a folder is the file
// system's, so tests compare sets after checking the main executable leads.
using TargetKey = std::tuple<std::string, std::string, std::optional<std::string>>;

std::set<TargetKey> keysOf(const std::vector<BinaryTarget>& targets)
{
    std::set<TargetKey> keys;
    for (const auto& t : targets) keys.insert({t.url.string(), t.fileName, t.dependencyName});
    return keys;
}

TEST(BinaryTargetsDiscoveryTest, ABundleWithoutFrameworksHasOnlyTheMainExecutable)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Demo.app";
    writeFile(app / "Demo", "exe");

    const auto targets = BinaryTargets::discoverTargets(app, app / "Demo", std::nullopt);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], (BinaryTarget{app / "Demo", "Demo", std::nullopt}));
}

TEST(BinaryTargetsDiscoveryTest, FindsFrameworkBinariesAndLibrariesOnly)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Demo.app";
    const fs::path fw = app / "Frameworks";
    writeFile(app / "Demo", "exe");
    writeFile(fw / "Foo.framework" / "Foo", "bin");
    writeFile(fw / "Foo.framework" / "Info.plist", "plist");
    writeFile(fw / "Foo.framework" / "Support" / "Tool", "not named after the framework");
    writeFile(fw / "libbar.dylib", "lib");
    writeFile(fw / "libcase.DYLIB", "extension is case-sensitive");
    writeFile(fw / ".libhidden.dylib", "hidden file");
    writeFile(fw / ".Hidden" / "libinside.dylib", "inside a hidden folder");
    writeFile(fw / "Nested" / "libdeep.dylib", "found at any depth");

    const auto targets = BinaryTargets::discoverTargets(app, app / "Demo", std::nullopt);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets[0].url, app / "Demo");
    EXPECT_EQ(keysOf(targets), (std::set<TargetKey>{
                                   {(app / "Demo").string(), "Demo", std::nullopt},
                                   {(fw / "Foo.framework/Foo").string(), "Foo", "Foo.framework"},
                                   {(fw / "libbar.dylib").string(), "libbar.dylib", "libbar.dylib"},
                                   {(fw / "Nested/libdeep.dylib").string(), "libdeep.dylib", "libdeep.dylib"},
                               }));
}

TEST(BinaryTargetsDiscoveryTest, AVersionedFrameworkIsListedUnderEachPathNamedAfterIt)
{
    TemporaryDirectory tmp;
    const fs::path app = test::BundleBuilder{"Demo.app"}
                             .macos()
                             .executable("Demo", "exe")
                             .framework("Foo", "bin", PlistDictionary{{"CFBundleExecutable", "Foo"}})
                             .write(tmp.path());
    const fs::path fw = app / "Contents" / "Frameworks" / "Foo.framework";
    ASSERT_TRUE(fs::is_symlink(fw / "Foo"));

    const auto targets =
        BinaryTargets::discoverTargets(app, app / "Contents" / "MacOS" / "Demo", std::nullopt);
    EXPECT_EQ(keysOf(targets), (std::set<TargetKey>{
                                   {(app / "Contents/MacOS/Demo").string(), "Demo", std::nullopt},
                                   {(fw / "Foo").string(), "Foo", "Foo.framework"},
                                   {(fw / "Versions/A/Foo").string(), "Foo", "Foo.framework"},
                               }));
}

TEST(BinaryTargetsDiscoveryTest, PackageArtifactsComeLastAndMatchExtensionsInAnyCase)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Demo.app";
    const fs::path derived = tmp / "DerivedData";
    const fs::path artifacts = derived / "SourcePackages" / "artifacts";
    writeFile(app / "Demo", "exe");
    writeFile(app / "Frameworks" / "libbar.dylib", "lib");
    writeFile(artifacts / "pkg" / "lib" / "libX.A", "static");
    writeFile(artifacts / "other" / "libY.dylib", "dynamic");
    writeFile(artifacts / "other" / "Bar.xcframework" / "ios-arm64" / "Bar.framework" / "Bar", "no extension");
    writeFile(artifacts / "other" / "README.md", "text");
    writeFile(artifacts / ".cache" / "libZ.a", "hidden");

    const auto targets = BinaryTargets::discoverTargets(app, app / "Demo", derived);
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].url, app / "Demo");
    EXPECT_EQ(targets[1].url, app / "Frameworks" / "libbar.dylib");
    EXPECT_EQ(keysOf({targets[2], targets[3]}),
              (std::set<TargetKey>{{(artifacts / "pkg/lib/libX.A").string(), "libX.A", "pkg"},
                                   {(artifacts / "other/libY.dylib").string(), "libY.dylib", "other"}}));
}

TEST(BinaryTargetsDiscoveryTest, TheFoldersHoldingTheBundleAndDerivedDataNameNoDependency)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Tools.framework" / "Demo.app";
    const fs::path fw = app / "Frameworks";
    const fs::path artifacts = tmp / "artifacts" / "DerivedData" / "SourcePackages" / "artifacts";
    writeFile(app / "Demo", "exe");
    writeFile(fw / "Foo.framework" / "Foo", "bin");
    writeFile(fw / "libbar.dylib", "lib");
    writeFile(artifacts / "pkg" / "libX.a", "static");

    const auto targets = BinaryTargets::discoverTargets(app, app / "Demo", tmp / "artifacts" / "DerivedData");
    EXPECT_EQ(keysOf(targets), (std::set<TargetKey>{
                                   {(app / "Demo").string(), "Demo", std::nullopt},
                                   {(fw / "Foo.framework/Foo").string(), "Foo", "Foo.framework"},
                                   {(fw / "libbar.dylib").string(), "libbar.dylib", "libbar.dylib"},
                                   {(artifacts / "pkg/libX.a").string(), "libX.a", "pkg"},
                               }));
}

TEST(BinaryTargetsDiscoveryTest, AppExtensionsAndWatchAppsAreAddedOnlyWhenAsked)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Demo.app";
    writeFile(app / "Demo", "exe");
    // The executable its Info.plist names, else the bundle's own name.
    writeFile(app / "PlugIns" / "Share.appex" / "Info.plist",
              PropertyList::toXml(PlistValue(PlistDictionary{{"CFBundleExecutable", "ShareExt"}})));
    writeFile(app / "PlugIns" / "Share.appex" / "ShareExt", "ext");
    writeFile(app / "Extensions" / "Widget.appex" / "Widget", "ext");
    writeFile(app / "Watch" / "Companion.app" / "Companion", "watch");
    writeFile(app / "PlugIns" / "Broken.appex" / "Info.plist", "not a plist");
    writeFile(app / "PlugIns" / "Broken.appex" / "Broken", "ext");
    writeFile(app / "PlugIns" / "NoBinary.appex" / "Info.plist",
              PropertyList::toXml(PlistValue(PlistDictionary{{"CFBundleExecutable", "../../Demo"}})));
    writeFile(app / "PlugIns" / "notes.txt", "not a bundle");
    fs::create_directories(tmp / "outside");
    writeFile(tmp / "outside" / "Linked", "outside");
    fs::create_directories(app / "PlugIns" / "Linked.appex");
    fs::create_symlink(tmp / "outside" / "Linked", app / "PlugIns" / "Linked.appex" / "Linked");

    EXPECT_EQ(BinaryTargets::discoverTargets(app, app / "Demo", std::nullopt, false).size(), 1u);
    const auto targets = BinaryTargets::discoverTargets(app, app / "Demo", std::nullopt, true);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets[0].url, app / "Demo");
    EXPECT_EQ(keysOf(targets),
              (std::set<TargetKey>{
                  {(app / "Demo").string(), "Demo", std::nullopt},
                  {(app / "PlugIns" / "Share.appex" / "ShareExt").string(), "ShareExt", "Share.appex"},
                  {(app / "Extensions" / "Widget.appex" / "Widget").string(), "Widget", "Widget.appex"},
                  {(app / "Watch" / "Companion.app" / "Companion").string(), "Companion", "Companion.app"},
                  {(app / "PlugIns" / "Broken.appex" / "Broken").string(), "Broken", "Broken.appex"},
              }));
}

TEST(BinaryTargetsDiscoveryTest, MissingFoldersShrinkTheResultQuietly)
{
    TemporaryDirectory tmp;
    EXPECT_TRUE(BinaryTargets::discoverSourcePackageArtifacts(tmp / "absent").empty());
    const auto targets = BinaryTargets::discoverTargets(tmp / "absent.app", tmp / "absent.app" / "X",
                                                        tmp / "absent");
    EXPECT_EQ(targets.size(), 1u);
}

TEST(BinaryTargetsPathTest, ClassifiesPaths)
{
    struct Case {
        const char* path;
        bool likelyBinary;
        std::optional<std::string> dependency;
        std::optional<std::string> artifact;
    };
    const std::vector<Case> cases{
        {"/a/Demo.app/Frameworks/Foo.framework/Foo", true, "Foo.framework", std::nullopt},
        {"/a/Demo.app/Frameworks/Foo.framework/Versions/A/Foo", true, "Foo.framework", std::nullopt},
        {"/a/Demo.app/Frameworks/Foo.framework/Info.plist", false, "Foo.framework", std::nullopt},
        {"/a/Demo.app/Frameworks/Foo.framework/Support/Tool", false, "Foo.framework", std::nullopt},
        {"/a/Demo.app/Frameworks/libbar.dylib", true, "libbar.dylib", std::nullopt},
        {"/a/Demo.app/Frameworks/Foo.framework/libinner.dylib", true, "Foo.framework", std::nullopt},
        {"/a/Demo.app/Frameworks/libbar.DYLIB", false, std::nullopt, std::nullopt},
        {"/a/Demo.app/Frameworks/Foo.FRAMEWORK/Foo", false, std::nullopt, std::nullopt},
        {"/a/Demo.app/Demo", false, std::nullopt, std::nullopt},
        {"/d/SourcePackages/artifacts/pkg/lib/libX.a", false, std::nullopt, "pkg"},
        {"/d/artifacts/x/artifacts/y/lib.a", false, std::nullopt, "x"},
        {"/d/artifacts", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BinaryTargets::isLikelyBinary(c.path), c.likelyBinary);
        EXPECT_EQ(BinaryTargets::dependencyName(c.path), c.dependency);
        EXPECT_EQ(BinaryTargets::packageArtifactName(c.path), c.artifact);
    }
}

TEST(BinaryTargetsLabelTest, LabelsTheMainExecutableByNoteAndOthersByDependency)
{
    const BinaryTarget main{"/a/Demo.app/Demo", "Demo", std::nullopt};
    const BinaryTarget framework{"/a/Demo.app/Frameworks/Foo.framework/Foo", "Foo", "Foo.framework"};
    EXPECT_EQ(main.sourceLabel(), "file=Demo|note=Main Executable");
    EXPECT_EQ(framework.sourceLabel(),
              "file=Foo|framework=Foo.framework|note=/a/Demo.app/Frameworks/Foo.framework/Foo");
    EXPECT_TRUE(BinaryTargets::isMainExecutableFallback(
        EvidenceCodec::parseSource(main.sourceLabel()).note));
    EXPECT_FALSE(BinaryTargets::isMainExecutableFallback(
        EvidenceCodec::parseSource(framework.sourceLabel()).note));
    EXPECT_FALSE(BinaryTargets::isMainExecutableFallback(std::nullopt));
    EXPECT_FALSE(BinaryTargets::isMainExecutableFallback("main executable"));
}

TEST(BinaryTargetsSuppressionTest, PrefersTheMoreSpecificSourceAndSorts)
{
    const std::string mainLabel = "file=Demo|note=Main Executable";
    const std::string fooLabel = "file=Foo|framework=Foo.framework|note=/p/Foo";
    const std::string barLabel = "file=libbar.dylib|framework=libbar.dylib|note=/p/libbar.dylib";
    struct Case {
        const char* name;
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"main and framework keep the framework",
         {EvidenceCodec::encode("ptrace", mainLabel), EvidenceCodec::encode("ptrace", fooLabel)},
         {EvidenceCodec::encode("ptrace", fooLabel)}},
        {"main only keeps main",
         {EvidenceCodec::encode("ptrace", mainLabel)},
         {EvidenceCodec::encode("ptrace", mainLabel)}},
        {"a plain entry counts as specific",
         {EvidenceCodec::encode("ptrace", mainLabel), "ptrace"},
         {"ptrace"}},
        {"two other sources both stay, sorted",
         {EvidenceCodec::encode("x", mainLabel), EvidenceCodec::encode("x", fooLabel),
          EvidenceCodec::encode("x", barLabel)},
         {EvidenceCodec::encode("x", fooLabel), EvidenceCodec::encode("x", barLabel)}},
        {"values are grouped separately",
         {EvidenceCodec::encode("b", mainLabel), EvidenceCodec::encode("a", fooLabel),
          EvidenceCodec::encode("a", mainLabel)},
         {EvidenceCodec::encode("a", fooLabel), EvidenceCodec::encode("b", mainLabel)}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BinaryTargets::suppressMainExecutableFallbacks(c.input), c.expected);
    }
}

TEST(BinaryTargetsSourceLabelTest, PointsAtTheProjectSourceLineWhenTheNeedleIsThere)
{
    TemporaryDirectory tmp;
    const fs::path project = tmp / "App" / "App.xcodeproj";
    fs::create_directories(project);
    writeFile(tmp / "App" / "Sources" / "x.swift", "import Foundation\n\nlet check = \"PTrace\"\n");
    const std::string fallback = "file=Demo|note=Main Executable";

    EXPECT_EQ(BinaryTargets::preferredSourceLabel("ptrace", fallback, project),
              "file=x.swift|note=Sources/x.swift:3");
    EXPECT_EQ(BinaryTargets::preferredSourceLabel("absent-needle", fallback, project), fallback);
    // Archives and bundles have no sources to search.
    EXPECT_EQ(BinaryTargets::preferredSourceLabel("ptrace", fallback, tmp / "App" / "Demo.ipa"), fallback);
}

} // namespace
} // namespace korvane
