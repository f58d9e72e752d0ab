// Stopping a scan: cancel, quit while scanning, and a second start while one
// runs. The scans here run a real slow tool in a process group of its own
// and leave a temporary folder behind, as an unpacking tool killed mid-way
// does.
#include "app/AppViewModel.h"
#include "app/views/ContentView.h"
#include "app/views/DashboardView.h"
#include "app/views/components/ProgressCard.h"
#include "core/process/ProcessRunner.h"

#include "WindowTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::WindowHarness;
using test::waitUntil;

// Processes of the group still alive (zombies left to an init that does not
// reap them do not count).
bool groupHasLiveMembers(int group)
{
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        int parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z') return true;
    }
    return false;
}

// A scan that makes Korvane_IPA_… in the temporary folder, then runs a tool
// that starts a helper of its own and waits for a minute.
struct SlowToolScan {
    // A name of its own for each test, as each scan's UUID is.
    fs::path folder = fs::temp_directory_path() / ("Korvane_IPA_slow-tool-scan-" + Uuid::random().text());

    void install(test::ScriptedScanner& scanner)
    {
        scanner.onScan = [folder = folder](auto&&...) -> ScanReport {
            fs::create_directories(folder / "Payload" / "Demo.app");
            std::ofstream(folder / "Payload" / "Demo.app" / "Info.plist") << "partial";
            ProcessRunner runner;
            ProcessRunning& tools = runner;
            tools.run({"/bin/sh", {"-c", "sleep 60 & sleep 60; wait"}, std::nullopt, {}});
            throw std::runtime_error("the tool was ended");
        };
    }

    // The process groups of the tool once it runs.
    static std::vector<int> waitForTool()
    {
        std::vector<int> groups;
        waitUntil([&groups] {
            groups = ProcessRunner::runningChildren();
            return !groups.empty();
        });
        return groups;
    }
};

struct ScanStop : ::testing::Test {
    ScanStop()
    {
        std::ofstream(input.path() / "Demo.ipa") << "PK";
        harness.vm.drop({QUrl::fromLocalFile(QString::fromStdString((input.path() / "Demo.ipa").string()))});
    }

    void expectToolsAndFolderGone(const std::vector<int>& groups)
    {
        for (int group : groups) EXPECT_TRUE(waitUntil([group] { return !groupHasLiveMembers(group); })) << group;
        // Removed once the worker has returned.
        const fs::path folder = scan.folder;
        EXPECT_TRUE(waitUntil([folder] { return !fs::exists(folder); }));
    }

    test::TemporaryDirectory input{"korvane-stop-input-"};
    WindowHarness harness;
    SlowToolScan scan;
};

TEST_F(ScanStop, QuittingDuringAScanAsksOnceEndsTheToolsAndRemovesTheFolders)
{
    int asked = 0;
    harness.window->setQuitConfirmation([&asked] {
        ++asked;
        return true;
    });
    harness.window->show();
    scan.install(*harness.vm.scanner);
    harness.viewModel().startScan();
    const std::vector<int> groups = SlowToolScan::waitForTool();
    ASSERT_FALSE(groups.empty());
    ASSERT_TRUE(fs::exists(scan.folder));

    harness.window->quitAction()->trigger();

    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(harness.window->isVisible());
    // Gone by the time the window has closed, before the application exits.
    EXPECT_FALSE(fs::exists(scan.folder));
    expectToolsAndFolderGone(groups);
}

TEST_F(ScanStop, DecliningToQuitKeepsTheScanAndQuittingWhenIdleDoesNotAsk)
{
    int asked = 0;
    harness.window->setQuitConfirmation([&asked] {
        ++asked;
        return false;
    });
    harness.window->show();
    scan.install(*harness.vm.scanner);
    harness.viewModel().startScan();
    const std::vector<int> groups = SlowToolScan::waitForTool();
    ASSERT_FALSE(groups.empty());

    EXPECT_FALSE(harness.window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(harness.viewModel().isScanning());
    for (int group : groups) EXPECT_TRUE(groupHasLiveMembers(group));

    harness.window->cancelScanAction()->trigger();
    expectToolsAndFolderGone(groups);
    ASSERT_TRUE(waitUntil([this] { return !harness.viewModel().hasUnfinishedScan(); }));
    EXPECT_TRUE(harness.window->close());
    EXPECT_EQ(asked, 1);
}

TEST_F(ScanStop, CancelEndsTheToolsRemovesTheFoldersAndKeepsThePreviousReport)
{
    ASSERT_TRUE(harness.vm.scanToEnd());
    ASSERT_TRUE(harness.viewModel().report().has_value());
    const ScanReport previous = *harness.viewModel().report();

    harness.window->show();
    scan.install(*harness.vm.scanner);
    harness.viewModel().startScan();
    const std::vector<int> groups = SlowToolScan::waitForTool();
    ASSERT_FALSE(groups.empty());
    QPushButton* cancel = harness.window->dashboard()->progressCard()->cancelButton();
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_FALSE(harness.viewModel().canScan());

    // Escape, wherever the focus is in the window.
    harness.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.window.get()));
    QTest::keyClick(harness.window->dashboard(), Qt::Key_Escape);

    EXPECT_FALSE(harness.viewModel().isScanning());
    ASSERT_TRUE(harness.viewModel().report().has_value());
    EXPECT_EQ(harness.viewModel().report()->riskScore, previous.riskScore);
    EXPECT_EQ(harness.viewModel().report()->inputPath, previous.inputPath);
    EXPECT_EQ(harness.viewModel().scanEvents().last(), QStringLiteral("Cancelling…"));
    expectToolsAndFolderGone(groups);

    // The worker ends with an error of the killed tool: dropped, not shown.
    ASSERT_TRUE(waitUntil([this] { return !harness.viewModel().hasUnfinishedScan(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.viewModel().scanEvents().last(), QStringLiteral("Scan cancelled"));
    EXPECT_EQ(harness.viewModel().progressMessage(), QStringLiteral("Scan cancelled"));
    EXPECT_FALSE(harness.viewModel().errorPresentation().has_value());
    EXPECT_EQ(harness.viewModel().report()->riskScore, previous.riskScore);
    EXPECT_TRUE(harness.viewModel().canScan());
    EXPECT_FALSE(cancel->isVisible());

    harness.language.setSelectedLanguage(AppLanguage::vi);
    harness.window->dashboard()->progressCard()->setExpanded(true);
    EXPECT_EQ(harness.window->dashboard()->progressCard()->activityLines().last(), QStringLiteral("• Đã hủy quét"));
}

TEST_F(ScanStop, ASecondStartWhileAScanRunsIsIgnored)
{
    test::Gate release;
    std::atomic<int> scans = 0;
    harness.vm.scanner->onScan = [&release, &scans](const fs::path& path, auto&&...) {
        ++scans;
        release.wait();
        return test::ScriptedScanner::sampleReport(path.string());
    };
    // Three clicks in one pass of the event loop.
    harness.viewModel().startScan();
    harness.viewModel().startScan();
    harness.viewModel().startScan();
    release.open();
    ASSERT_TRUE(waitUntil([this] { return !harness.viewModel().isScanning(); }));
    ASSERT_TRUE(waitUntil([this] { return !harness.viewModel().hasUnfinishedScan(); }));
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(harness.vm.scanner->scanCalls().size(), 1u);
    EXPECT_TRUE(harness.viewModel().report().has_value());
}

} // namespace
} // namespace korvane
