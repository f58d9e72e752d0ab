// Cancel during a real scan of a generated .ipa through the application's
// own scanner: the scan starts nothing after the cancel, the stage reads
// "Cancelling…" until the worker has returned and "Scan cancelled" after, and
// no folder is left.
#include "app/AppViewModel.h"
#include "app/KorvaneServiceAdapter.h"
#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/plist/PropertyList.h"
#include "core/process/NativeToolRunner.h"
#include "core/process/ProcessRunner.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Holds the first tool run of the scan until the test opens the gate, and
// counts the runs that arrive after that.
class HoldingRunner final : public ProcessRunning {
public:
    explicit HoldingRunner(std::shared_ptr<ProcessRunning> inner) : inner_(std::move(inner)) {}

    std::atomic<bool> held{false};
    std::atomic<int> laterRuns{0};
    test::Gate release;

protected:
    ProcessOutput execute(const ProcessInvocation& invocation, const StreamCallback& stream) override
    {
        arrive();
        return inner_->run(invocation, stream);
    }
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override
    {
        arrive();
        return inner_->runShared(invocation);
    }

private:
    void arrive()
    {
        if (!held.exchange(true)) {
            release.wait();
            return;
        }
        ++laterRuns;
    }

    std::shared_ptr<ProcessRunning> inner_;
};

TEST(ScanCancel, CancelStopsTheScanShowsCancellingUntilItReturnsAndLeavesNoFolder)
{
    test::LocalizationEnvironment environment;
    test::TemporaryDirectory temporary{"korvane-cancel-tmp-"};
    environment.env.set("TMPDIR", temporary.path().string());
    test::TemporaryDirectory input{"korvane-cancel-input-"};
    test::BundleBuilder bundle{"Big.app"};
    bundle.ios()
        .infoPlist(PlistDictionary{{"CFBundleIdentifier", "org.korvane.Big"},
                                   {"CFBundleExecutable", "Big"},
                                   {"CFBundleVersion", "1"},
                                   {"CFBundleShortVersionString", "1.0"}})
        .executable("Big", test::MachOBuilder{}.executable().ios().cstring("ptrace").build())
        .file("Assets.car", std::string(16u << 20, 'a'));
    for (int i = 0; i < 200; ++i) bundle.file("Resources/r" + std::to_string(i) + ".txt", std::string(4096, 'x'));
    const fs::path ipa = test::IpaBuilder{}.bundle(bundle).write(input.path() / "Big.ipa");

    auto runner = std::make_shared<HoldingRunner>(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()));
    auto scanner = std::make_shared<KorvaneServiceAdapter>(
        KorvaneService(runner, RuleEngine::makeDefault(), RiskScorer{}));
    AppViewModel viewModel(scanner, std::make_shared<test::ScriptedPanels>(),
                           std::make_shared<test::RecordingNotifier>());
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(ipa.string()))});
    ASSERT_TRUE(viewModel.acceptDroppedItems(&drop));

    viewModel.startScan();
    // The first run: the strings of the executable while the archive
    // unpacks (or the unzip tool itself).
    ASSERT_TRUE(test::waitUntil([&] { return runner->held.load(); }));
    viewModel.cancelScan();

    // The worker is still held inside that run.
    EXPECT_EQ(viewModel.progressMessage(), QStringLiteral("Cancelling\u2026"));
    EXPECT_EQ(viewModel.scanEvents().last(), QStringLiteral("Cancelling\u2026"));
    EXPECT_TRUE(viewModel.hasUnfinishedScan());
    EXPECT_FALSE(viewModel.canScan());

    runner->release.open();
    ASSERT_TRUE(test::waitUntil([&] { return !viewModel.hasUnfinishedScan(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runner->laterRuns.load(), 0);
    EXPECT_EQ(viewModel.progressMessage(), QStringLiteral("Scan cancelled"));
    EXPECT_EQ(viewModel.scanEvents().last(), QStringLiteral("Scan cancelled"));
    EXPECT_FALSE(viewModel.errorPresentation().has_value());
    EXPECT_FALSE(viewModel.report().has_value());
    EXPECT_TRUE(viewModel.canScan());
    for (const auto& entry : fs::directory_iterator(temporary.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("Korvane_")) << entry.path();
    }
}

} // namespace
} // namespace korvane
