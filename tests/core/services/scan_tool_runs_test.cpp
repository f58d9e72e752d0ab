#include "core/services/KorvaneService.h"

#include "ServiceFixtures.h"
#include "core/process/ProcessRunner.h"
#include "core/services/IPAExtractor.h"
#include "support/MachOBuilder.h"
#include "support/ScriptedProcessRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::MachOBuilder;
using test::TemporaryDirectory;

// Several rules read the same tool output (the strings of the main executable
// feed three of them); a scan starts each distinct tool run once.
TEST(ScanToolRunsTest, EachDistinctToolRunStartsOncePerScan)
{
    TemporaryDirectory tmp;
    const fs::path app = tmp / "Demo.app";
    test::writeFile(app / "Info.plist", PropertyList::toXml(test::iosInfoPlist("Demo")));
    test::writeFile(app / "Demo", MachOBuilder{}.executable().ios().cstring("ptrace").build());
    test::writeFile(app / "Frameworks" / "Foo.framework" / "Foo",
                    MachOBuilder{}.dylib("@rpath/Foo.framework/Foo").cstring("jailbreak").build());

    auto real = std::make_shared<ProcessRunner>();
    auto counting = std::make_shared<test::ScriptedProcessRunner>(
        [real](const ProcessInvocation& invocation, const StreamCallback& stream) {
            return real->run(invocation, stream);
        });
    const KorvaneService service(counting, RuleEngine::makeDefault(), RiskScorer{});

    const ScanReport first = service.scan(app, std::nullopt);
    const auto afterFirst = counting->calls();
    const auto strings = DeveloperTools::standard().strings;
    const auto stringsOfMain = std::count(afterFirst.begin(), afterFirst.end(),
                                          ProcessInvocation{strings, {(app / "Demo").string()}, std::nullopt, {}});
    EXPECT_EQ(stringsOfMain, 1);
    for (std::size_t i = 0; i < afterFirst.size(); ++i) {
        for (std::size_t j = i + 1; j < afterFirst.size(); ++j) {
            EXPECT_FALSE(afterFirst[i] == afterFirst[j]) << "started twice: " << afterFirst[i].commandText();
        }
    }

    // Nothing is kept from one scan to the next.
    const ScanReport second = service.scan(app, std::nullopt);
    EXPECT_EQ(counting->callCount(), 2 * afterFirst.size());
    EXPECT_EQ(second.issues.size(), first.issues.size());
}

// While an .ipa unpacks in process, the strings of each binary are started as
// soon as it is written, with the very run the rules ask for later: each is
// started once, and before any rule's own run.
TEST(ScanToolRunsTest, BinaryWorkStartsWhileTheIpaUnpacks)
{
    TemporaryDirectory tmp;
    test::ScopedTemporaryFolder scanFolder;
    test::IpaBuilder{}
        .bundle(test::BundleBuilder{"Demo.app"}
                    .ios()
                    .infoPlist(test::iosInfoPlist("Demo"))
                    .executable("Demo", MachOBuilder{}.executable().ios().cstring("ptrace").build())
                    .framework("Foo", MachOBuilder{}.dylib("@rpath/Foo.framework/Foo").cstring("jailbreak").build()))
        .write(tmp / "Demo.ipa");

    auto real = std::make_shared<ProcessRunner>();
    auto counting = std::make_shared<test::ScriptedProcessRunner>(
        [real](const ProcessInvocation& invocation, const StreamCallback& stream) {
            return real->run(invocation, stream);
        });
    const KorvaneService service(counting, RuleEngine::makeDefault(), RiskScorer{});
    const ScanReport report = service.scan(tmp / "Demo.ipa", std::nullopt);
    ASSERT_FALSE(report.issues.empty());

    const auto calls = counting->calls();
    const DeveloperTools& tools = DeveloperTools::standard();
    const fs::path app = report.appPath;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        for (std::size_t j = i + 1; j < calls.size(); ++j) {
            EXPECT_FALSE(calls[i] == calls[j]) << "started twice: " << calls[i].commandText();
        }
    }
    const auto indexOf = [&](const ProcessInvocation& run) {
        return std::find(calls.begin(), calls.end(), run) - calls.begin();
    };
    const auto mainStrings = indexOf({tools.strings, {(app / "Demo").string()}, std::nullopt, {}});
    const auto kitStrings = indexOf({tools.strings, {(app / "Frameworks/Foo.framework/Foo").string()}, std::nullopt, {}});
    const auto firstOther = std::find_if(calls.begin(), calls.end(), [&](const ProcessInvocation& run) {
                                return run.executable != tools.strings && run.executable != tools.unzip;
                            }) - calls.begin();
    ASSERT_LT(mainStrings, static_cast<std::ptrdiff_t>(calls.size()));
    ASSERT_LT(kitStrings, static_cast<std::ptrdiff_t>(calls.size()));
    if (IPAExtractor(real).unpacksInProcess()) {
        EXPECT_LT(mainStrings, firstOther);
        EXPECT_LT(kitStrings, firstOther);
    }
}

} // namespace
} // namespace korvane
