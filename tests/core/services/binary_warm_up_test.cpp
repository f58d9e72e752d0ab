#include "core/services/BinaryWarmUp.h"

#include "core/process/CachingProcessRunner.h"
#include "core/rules/StringsExtractor.h"
#include "support/MachOBuilder.h"
#include "support/ScriptedProcessRunner.h"
#include "support/TestPaths.h"
#include "support/UniversalBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(BinaryWarmUpTest, OnlyThePlacesTheRulesSearchCount)
{
    const fs::path folder = "/tmp/Korvane_IPA_X";
    const struct {
        const char* relative;
        bool likely;
    } cases[] = {
        {"Payload/A.app/A", true},
        {"Payload/A.app/Frameworks/K.framework/K", true},
        {"Payload/A.app/Frameworks/K.framework/Versions/A/K", true},
        {"Payload/A.app/Frameworks/libz.dylib", true},
        {"Payload/A.app/PlugIns/Share.appex/Share", true},
        {"Payload/A.app/Extensions/W.appex/W", true},
        {"Payload/A.app/Watch/W.app/W", true},
        {"Payload/A.app/Frameworks/notes.txt", false},
        // The rules read only the executable at the top level, and skip
        // hidden entries.
        {"Payload/A.app/helper", false},
        {"Payload/A.app/.A", false},
        {"Payload/A.app/Frameworks/.cache/libz.dylib", false},
        {"Payload/A.app/Frameworks/.K.framework/.K", false},
        {"Payload/A.app/PlugIns/.Share.appex/Share", false},
        {"Payload/A.app/Resources/tool", false},
        {"Payload/A.app/PlugIns/Share.appex/Frameworks/K.framework/K", false},
        {"Payload/A.APP/A", false},
        {"Payload/A", false},
        {"Other/A.app/A", false},
        {"A.app/A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BinaryWarmUp::isLikelyBinaryPlace(folder, folder / c.relative), c.likely) << c.relative;
    }
    EXPECT_FALSE(BinaryWarmUp::isLikelyBinaryPlace(folder, "/tmp/Other/Payload/A.app/A"));
}

// Mach-O files in those places have their strings run started, once; the
// rule asking later gets the same output without a second run.
TEST(BinaryWarmUpTest, WarmsTheCacheTheRulesReadFrom)
{
    test::TemporaryDirectory dir;
    const fs::path folder = dir.path();
    const fs::path app = folder / "Payload/A.app";
    fs::create_directories(app / "Frameworks/K.framework");
    fs::create_directories(app / "Resources");
    test::writeFile(app / "A", test::MachOBuilder{}.executable().build());
    test::writeFile(app / "Frameworks/K.framework/K",
                    test::UniversalBuilder{}.slice(test::MachOBuilder{}.arm64().dylib("@rpath/K")).build());
    test::writeFile(app / "Info.plist", "<plist/>");
    test::writeFile(app / "Resources/tool", test::MachOBuilder{}.executable().build());
    fs::create_symlink(app / "A", app / "Linked");
    ::mkfifo((app / "Pipe").c_str(), 0644);

    auto scripted = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation& invocation, const StreamCallback&) {
            return ProcessOutput{invocation.commandText(), 0, "warm\n", ""};
        });
    CachingProcessRunner cache(scripted);
    const DeveloperTools& tools = DeveloperTools::standard();
    for (const char* file : {"A", "Frameworks/K.framework/K", "Info.plist", "Resources/tool", "Linked", "Pipe"}) {
        BinaryWarmUp::fileWritten(cache, tools, folder, app / file);
    }

    const auto calls = scripted->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], StringsExtractor::invocation(tools, app / "A"));
    EXPECT_EQ(calls[1], StringsExtractor::invocation(tools, app / "Frameworks/K.framework/K"));
    EXPECT_EQ(StringsExtractor::run(cache, tools, app / "A")->standardOutput, "warm\n");
    EXPECT_EQ(scripted->callCount(), 2u);
}

TEST(BinaryWarmUpTest, AFailingRunIsLeftForTheRule)
{
    test::TemporaryDirectory dir;
    const fs::path app = dir.path() / "Payload/A.app";
    fs::create_directories(app);
    test::writeFile(app / "A", test::MachOBuilder{}.executable().build());
    auto scripted = std::make_shared<test::ScriptedProcessRunner>(
        [](const ProcessInvocation&, const StreamCallback&) -> ProcessOutput {
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "cannot start");
        });
    CachingProcessRunner cache(scripted);
    EXPECT_NO_THROW(BinaryWarmUp::fileWritten(cache, DeveloperTools::standard(), dir.path(), app / "A"));
    EXPECT_THROW(StringsExtractor::run(cache, DeveloperTools::standard(), app / "A"), std::system_error);
    EXPECT_EQ(scripted->callCount(), 1u);
}

} // namespace
} // namespace korvane
