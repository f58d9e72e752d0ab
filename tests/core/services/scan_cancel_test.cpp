// Cancelling a real scan of a generated .ipa in each of its stages: once the
// token is cancelled no tool run starts (real or answered in process), the
// scan leaves with OperationCancelled and no folder is left behind.
#include "core/services/KorvaneService.h"

#include "ServiceFixtures.h"
#include "core/engine/RuleEngine.h"
#include "core/process/NativeToolRunner.h"
#include "core/process/ProcessRunner.h"
#include "support/MachOBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::MachOBuilder;
using test::TemporaryDirectory;

// Passes every run to the real runner, noting for each whether the scan had
// been cancelled by the time it arrived; `onRun` sees each run first.
class RecordingRunner final : public ProcessRunning {
public:
    RecordingRunner(std::shared_ptr<ProcessRunning> inner, CancellationToken token)
        : inner_(std::move(inner)), token_(std::move(token))
    {
    }

    std::function<void(const ProcessInvocation&)> onRun;

    std::vector<std::string> startedAfterCancel() const
    {
        std::lock_guard lock(mutex_);
        return late_;
    }
    std::size_t runCount() const { return runs_.load(); }

protected:
    ProcessOutput execute(const ProcessInvocation& invocation, const StreamCallback& stream) override
    {
        note(invocation);
        return inner_->run(invocation, stream);
    }
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override
    {
        note(invocation);
        return inner_->runShared(invocation);
    }

private:
    void note(const ProcessInvocation& invocation)
    {
        if (token_.isCancelled()) {
            std::lock_guard lock(mutex_);
            late_.push_back(invocation.commandText());
        }
        ++runs_;
        if (onRun) onRun(invocation);
    }

    std::shared_ptr<ProcessRunning> inner_;
    CancellationToken token_;
    mutable std::mutex mutex_;
    std::vector<std::string> late_;
    std::atomic<std::size_t> runs_{0};
};

// An .ipa whose one binary in a place the warm-up reads is the main
// executable, so that exactly one tool run starts while it unpacks. A large
// resource (the first entry any unpacking worker claims) and many small
// files keep the unpacking going around that run.
fs::path writeLargeIpa(const fs::path& folder)
{
    test::BundleBuilder bundle{"Big.app"};
    bundle.ios()
        .infoPlist(test::iosInfoPlist("Big"))
        .executable("Big", MachOBuilder{}.executable().ios().cstring("ptrace").cstring("jailbreak").build());
    std::string blob(48u << 20, '\0');
    std::uint32_t state = 12345;
    for (char& byte : blob) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    bundle.file("Assets.car", std::move(blob));
    for (int i = 0; i < 400; ++i) bundle.file("Resources/r" + std::to_string(i) + ".txt", std::string(4096, 'x'));
    return test::IpaBuilder{}.bundle(bundle).write(folder / "Big.ipa");
}

struct CancelPoint {
    const char* name;
    // The scan is cancelled when its progress reaches this stage...
    const char* atStage = nullptr;
    // ...or when the first tool run of the scan arrives (the warm-up's
    // strings run while the archive unpacks in process; the unzip run
    // itself otherwise).
    bool atFirstToolRun = false;
};

struct ScanCancelTest : ::testing::TestWithParam<std::tuple<CancelPoint, const char*>> {
    static void SetUpTestSuite()
    {
        folder = new TemporaryDirectory("korvane-cancel-input-");
        ipa = writeLargeIpa(folder->path());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static inline TemporaryDirectory* folder = nullptr;
    static inline fs::path ipa;
};

TEST_P(ScanCancelTest, NoToolStartsAfterTheCancelAndNoFolderIsLeft)
{
    const auto& [point, unpacker] = GetParam();
    test::ScopedEnvironment environment;
    environment.set("KORVANE_UNPACKER", *unpacker ? std::optional<std::string>(unpacker) : std::nullopt);
    test::ScopedTemporaryFolder temporary;

    CancellationToken cancel;
    auto recorder = std::make_shared<RecordingRunner>(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()), cancel);
    std::atomic<bool> cancelled = false;
    if (point.atFirstToolRun) {
        recorder->onRun = [&](const ProcessInvocation&) {
            if (!cancelled.exchange(true)) cancel.cancel();
        };
    }
    std::vector<std::string> stages;
    const auto progress = [&](const ScanProgress& stage) {
        stages.push_back(stage.stage);
        if (point.atStage && stage.stage == point.atStage) {
            cancelled = true;
            cancel.cancel();
        }
    };
    const KorvaneService service(recorder, RuleEngine::makeDefault(), RiskScorer{});

    EXPECT_THROW(service.scan(ipa, std::nullopt, progress, {}, cancel), OperationCancelled);

    ASSERT_TRUE(cancelled.load()) << "the scan never reached the point of the cancel";
    EXPECT_EQ(recorder->startedAfterCancel(), std::vector<std::string>{});
    EXPECT_EQ(temporary.leftovers(), std::vector<std::string>{});
    if (point.atStage) {
        EXPECT_EQ(stages.back(), point.atStage) << "a later stage began after the cancel";
    }
}

// The same scan, not cancelled, starts tools in the rules stage: the cases
// above would see them.
TEST(ScanCancelFixture, AnUncancelledScanStartsToolsAfterUnpacking)
{
    TemporaryDirectory folder("korvane-cancel-input-");
    test::ScopedTemporaryFolder temporary;
    CancellationToken cancel;
    auto recorder = std::make_shared<RecordingRunner>(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()), cancel);
    std::size_t runsBeforeRules = 0;
    const auto progress = [&](const ScanProgress& stage) {
        if (stage.stage == std::string("Running scanning rules")) runsBeforeRules = recorder->runCount();
    };
    const KorvaneService service(recorder, RuleEngine::makeDefault(), RiskScorer{});
    const ScanReport report = service.scan(writeLargeIpa(folder.path()), std::nullopt, progress, {}, cancel);
    EXPECT_FALSE(report.issues.empty());
    EXPECT_GE(runsBeforeRules, 1u);
    EXPECT_GT(recorder->runCount(), runsBeforeRules);
    EXPECT_EQ(temporary.leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    EachStage, ScanCancelTest,
    ::testing::Combine(::testing::Values(CancelPoint{"BeforeUnpacking", "Extracting .ipa"},
                                         CancelPoint{"WhileUnpackingAtTheWarmUp", nullptr, true},
                                         CancelPoint{"BeforeReadingTheBundle", "Reading bundle metadata"},
                                         CancelPoint{"AtTheRules", "Running scanning rules"}),
                       ::testing::Values("", "unzip")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (*std::get<1>(info.param) ? "_Unzip" : "_Automatic");
    });

} // namespace
} // namespace korvane
