#include "app/AppViewModel.h"
#include "core/models/KorvaneError.h"

#include "AppTestSupport.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using test::Gate;
using test::ViewModelHarness;
using test::waitUntil;

const std::string ipaPath = "/inputs/Demo.ipa";

struct ScanState {
    bool hasReport;
    bool hasError;
    QString buildLog;
    QStringList scanEvents;
    double progress;
    QString progressMessage;
    bool isScanning;
};

ScanState stateOf(const AppViewModel& vm)
{
    return {vm.report().has_value(), vm.errorPresentation().has_value(), vm.buildLog(), vm.scanEvents(),
            vm.progress(), vm.progressMessage(), vm.isScanning()};
}

void expectState(const AppViewModel& vm, const ScanState& expected)
{
    const ScanState actual = stateOf(vm);
    EXPECT_EQ(actual.hasReport, expected.hasReport);
    EXPECT_EQ(actual.hasError, expected.hasError);
    EXPECT_EQ(actual.buildLog, expected.buildLog);
    EXPECT_EQ(actual.scanEvents, expected.scanEvents);
    EXPECT_EQ(actual.progress, expected.progress);
    EXPECT_EQ(actual.progressMessage, expected.progressMessage);
    EXPECT_EQ(actual.isScanning, expected.isScanning);
}

TEST(AppViewModelScan, StartsIdleAndAsksOnceForNotificationPermission)
{
    ViewModelHarness h;
    const AppViewModel& vm = *h.viewModel;
    expectState(vm, {false, false, "", {}, 0, "Idle", false});
    EXPECT_TRUE(vm.inputURL().isEmpty());
    EXPECT_TRUE(vm.availableSchemes().isEmpty());
    EXPECT_FALSE(vm.selectedScheme());
    EXPECT_FALSE(vm.isLoadingSchemes());
    EXPECT_FALSE(vm.canScan());
    EXPECT_FALSE(vm.canExportBuildLog());
    EXPECT_FALSE(vm.canExportReportJSON());
    EXPECT_FALSE(vm.shouldShowSchemePicker());
    EXPECT_EQ(vm.dropzoneHintKey(), "dropzone.hint");
    EXPECT_EQ(h.notifier->permissionRequests, 1);
}

TEST(AppViewModelScan, EveryPropertyCanBeBoundToThroughTheMetaObject)
{
    ViewModelHarness h;
    const QMetaObject* meta = h.viewModel->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        SCOPED_TRACE(property.name());
        EXPECT_TRUE(h.viewModel->property(property.name()).isValid());
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant());
    }
    EXPECT_EQ(h.viewModel->property("progressMessage").toString(), "Idle");
    EXPECT_FALSE(h.viewModel->property("report").value<std::optional<ScanReport>>());
}

TEST(AppViewModelScan, TheApplicationsOwnViewModelStartsIdle)
{
    test::LocalizationEnvironment environment;
    environment.env.set("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    AppViewModel vm;
    EXPECT_EQ(vm.progressMessage(), "Idle");
    EXPECT_FALSE(vm.isSandboxedRuntime());
    EXPECT_FALSE(vm.canScan());
}

TEST(AppViewModelScan, AScanOutlivingTheViewModelIsHarmless)
{
    ViewModelHarness h;
    Gate release;
    std::atomic<bool> finished = false;
    h.scanner->onScan = [&](const auto& path, const auto&, auto progress, auto buildLog) {
        release.wait();
        progress(ScanProgress{"Running scanning rules", 0.5});
        buildLog("late output\n");
        finished = true;
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    h.viewModel->startScan();
    h.viewModel.reset();
    release.open();
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(h.notifier->sent.empty());
}

TEST(AppViewModelScan, StartWithoutInputChangesNothing)
{
    ViewModelHarness h;
    QSignalSpy anyChange(h.viewModel.get(), &AppViewModel::derivedStateChanged);
    h.viewModel->startScan();
    QCoreApplication::processEvents();
    EXPECT_EQ(anyChange.count(), 0);
    EXPECT_TRUE(h.scanner->scanCalls().empty());
}

TEST(AppViewModelScan, StartResetsTheStateThenSuccessPublishesTheReportBeforeScanningEnds)
{
    ViewModelHarness h;
    Gate release;
    h.scanner->onScan = [&](const auto& path, const auto&, auto progress, auto buildLog) {
        release.wait();
        progress(ScanProgress{"Reading bundle metadata", 0.4});
        buildLog("line one\n");
        progress(ScanProgress{"Running scanning rules", 0.7});
        buildLog("line two\n");
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));

    // An earlier error is cleared by the start.
    h.panels->openAnswers.push_back("/inputs/archive.zip");
    h.viewModel->pickInputFile();
    ASSERT_TRUE(h.viewModel->errorPresentation());

    h.viewModel->startScan();
    expectState(*h.viewModel, {false, false, "", {"Preparing scan..."}, 0, "Starting", true});
    EXPECT_FALSE(h.viewModel->canScan());

    // What observers see when the report arrives, and in which order.
    std::vector<std::string> order;
    QString logWhenReportArrived;
    QObject::connect(h.viewModel.get(), &AppViewModel::reportChanged, [&] {
        order.push_back("report");
        logWhenReportArrived = h.viewModel->buildLog();
    });
    QObject::connect(h.viewModel.get(), &AppViewModel::isScanningChanged, [&] {
        order.push_back(h.viewModel->isScanning() ? "scanning" : "idle");
    });
    release.open();
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isScanning(); }));

    EXPECT_EQ(order, (std::vector<std::string>{"report", "idle"}));
    // The pending output was flushed before the report was published.
    EXPECT_EQ(logWhenReportArrived, "line one\nline two\n");
    expectState(*h.viewModel, {true, false, "line one\nline two\n",
                               {"Preparing scan...", "Reading bundle metadata", "line one",
                                "Running scanning rules", "line two"},
                               0.7, "Running scanning rules", false});
    EXPECT_EQ(h.viewModel->report()->inputPath, ipaPath);
    EXPECT_TRUE(h.viewModel->canScan());
    EXPECT_TRUE(h.viewModel->canExportReportJSON());
    ASSERT_EQ(h.scanner->scanCalls().size(), 1u);
    EXPECT_EQ(h.scanner->scanCalls()[0].inputURL, ipaPath);
    EXPECT_FALSE(h.scanner->scanCalls()[0].preferredScheme); // no scheme for an archive
}

TEST(AppViewModelScan, FailureShowsTheErrorKeepsTheOutputAndClearsProgress)
{
    ViewModelHarness h;
    h.scanner->onScan = [](const auto&, const auto&, auto progress, auto buildLog) -> ScanReport {
        progress(ScanProgress{"Building target with xcodebuild", 0.3});
        buildLog("compiling\n");
        throw KorvaneError::buildFailed("exit code 65");
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    ASSERT_TRUE(h.scanToEnd());

    expectState(*h.viewModel, {false, true, "compiling\n", {}, 0, "Idle", false});
    const ErrorPresentation& error = *h.viewModel->errorPresentation();
    EXPECT_EQ(error.title, "Scan Error");
    EXPECT_EQ(error.summary, "Build failed: exit code 65");
    EXPECT_EQ(error.details, "Build failed: exit code 65");

    h.viewModel->dismissError();
    EXPECT_FALSE(h.viewModel->errorPresentation());
}

TEST(AppViewModelScan, NotifiesOnlyWhenTheApplicationIsInTheBackground)
{
    struct Case {
        const char* name;
        bool active;
        bool fails;
        std::vector<std::pair<QString, QString>> expected;
    };
    const std::vector<Case> cases = {
        {"frontmost success", true, false, {}},
        {"frontmost failure", true, true, {}},
        {"background success", false, false,
         {{"Scan Complete", "The App Store rejection risk scan is finished."}}},
        {"background failure", false, true, {{"Scan Failed", "An error occurred during the scan."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        h.notifier->applicationActive = c.active;
        if (c.fails) {
            h.scanner->onScan = [](const auto& path, const auto&, auto, auto) -> ScanReport {
                throw KorvaneError::unsupportedInput(path);
            };
        }
        ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
        ASSERT_TRUE(h.scanToEnd());
        std::vector<std::pair<QString, QString>> sent;
        for (const auto& n : h.notifier->sent) sent.emplace_back(n.title, n.body);
        EXPECT_EQ(sent, c.expected);
    }
}

TEST(AppViewModelScan, SandboxRefusesADroppedProjectAndKeepsEverythingElse)
{
    for (const char* path : {"/p/App.xcodeproj", "/p/App.XCWORKSPACE"}) {
        SCOPED_TRACE(path);
        ViewModelHarness h(/*sandboxed=*/true);
        EXPECT_EQ(h.viewModel->dropzoneHintKey(), "dropzone.hint.sandbox");
        ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
        ASSERT_TRUE(h.scanToEnd());
        ASSERT_TRUE(h.viewModel->report());
        const QStringList events = h.viewModel->scanEvents();

        EXPECT_TRUE(h.drop({h.urlOf(path)})); // taken, then refused
        ASSERT_TRUE(h.viewModel->errorPresentation());
        EXPECT_EQ(h.viewModel->errorPresentation()->title, "Scan Error");
        EXPECT_EQ(h.viewModel->errorPresentation()->summary,
                  "Project build is unavailable in TestFlight/App Store environment.");
        EXPECT_EQ(h.viewModel->errorPresentation()->details,
                  QString("Selected project: %1\n\nApp Sandbox blocks xcodebuild/xcrun in distributed builds. "
                          "Please choose a .app/.ipa, or use the non-sandbox development build to scan "
                          ".xcodeproj/.xcworkspace.")
                      .arg(path));
        EXPECT_EQ(h.viewModel->inputURL(), h.urlOf(ipaPath));
        EXPECT_TRUE(h.viewModel->report());
        EXPECT_EQ(h.viewModel->scanEvents(), events);
        EXPECT_EQ(h.scanner->scanCalls().size(), 1u);
        EXPECT_TRUE(h.scanner->listedInputs().empty());
    }
}

TEST(AppViewModelScan, ActivityListKeepsTrimmedNonRepeatingEntriesAndTheNewest40)
{
    ViewModelHarness h;
    h.scanner->onScan = [](const auto& path, const auto&, auto progress, auto buildLog) {
        progress(ScanProgress{"  Reading bundle metadata \n", 0.1}); // blanks kept in the message
        progress(ScanProgress{"Reading bundle metadata", 0.2});      // a repeat after trimming
        progress(ScanProgress{"   ", 0.25});                          // blank: no entry
        buildLog("\n\n \t\n");                                        // blank lines: log only
        buildLog("  first line\t\nsecond line\nthird line\n");       // two lines per chunk
        progress(ScanProgress{"Reading bundle metadata", 0.3});      // an older equal entry does not block
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(h.viewModel->scanEvents(),
              (QStringList{"Preparing scan...", "Reading bundle metadata", "first line", "second line",
                           "Reading bundle metadata"}));
    EXPECT_EQ(h.viewModel->progressMessage(), "Reading bundle metadata");
    EXPECT_EQ(h.viewModel->buildLog(), "\n\n \t\n  first line\t\nsecond line\nthird line\n");

    // 45 distinct events leave the newest 40.
    h.scanner->onScan = [](const auto& path, const auto&, auto progress, auto) {
        for (int i = 1; i <= 45; ++i) progress(ScanProgress{"event " + std::to_string(i), 0.5});
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.scanToEnd());
    const QStringList events = h.viewModel->scanEvents();
    ASSERT_EQ(events.size(), 40);
    EXPECT_EQ(events.first(), "event 6");
    EXPECT_EQ(events.last(), "event 45");
}

TEST(AppViewModelScan, ProgressMessageKeepsTheStageExactlyAsReported)
{
    ViewModelHarness h;
    h.scanner->onScan = [](const auto& path, const auto&, auto progress, auto) {
        progress(ScanProgress{"  Running scanning rules ", 1.5}); // not clamped
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(h.viewModel->progressMessage(), "  Running scanning rules ");
    EXPECT_EQ(h.viewModel->progress(), 1.5);
    EXPECT_EQ(h.viewModel->scanEvents().last(), "Running scanning rules");
}

// A burst of output from three threads is published in at most two batches
// and nothing is lost or reordered within a thread.
TEST(AppViewModelBuildLog, BatchesABurstFromThreeThreads)
{
    ViewModelHarness h;
    constexpr int threads = 3;
    constexpr int chunksPerThread = 3334; // 10,002 chunks in all
    Gate burstPosted;
    h.scanner->onScan = [&](const auto& path, const auto&, auto, auto buildLog) {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&buildLog, t] {
                for (int i = 0; i < chunksPerThread; ++i) {
                    buildLog("t" + std::to_string(t) + " " + std::to_string(i) + "\n");
                }
            });
        }
        for (auto& w : writers) w.join();
        burstPosted.open();
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    QSignalSpy publications(h.viewModel.get(), &AppViewModel::buildLogChanged);
    h.viewModel->startScan();
    publications.clear(); // the start's own clearing of the log
    burstPosted.wait();   // the whole burst is queued before the GUI thread looks at it
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isScanning(); }));
    QCoreApplication::processEvents();

    EXPECT_GE(publications.count(), 1);
    EXPECT_LE(publications.count(), 2);

    std::map<int, int> nextPerThread;
    int lines = 0;
    for (const QString& line : h.viewModel->buildLog().split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        const int t = parts[0].mid(1).toInt();
        EXPECT_EQ(parts[1].toInt(), nextPerThread[t]++) << line.toStdString();
        ++lines;
    }
    EXPECT_EQ(lines, threads * chunksPerThread);
    for (int t = 0; t < threads; ++t) EXPECT_EQ(nextPerThread[t], chunksPerThread);
}

TEST(AppViewModelBuildLog, TrimsToOneHeaderAndTheNewestCharacters)
{
    ViewModelHarness h;
    const QString header = "[Korvane] Build log truncated to latest 220000 characters.\n\n";
    // "é" written as e + combining acute: two UTF-16 units, one character.
    const std::string cluster = "e\xcc\x81";
    h.scanner->onScan = [&](const auto& path, const auto&, auto, auto buildLog) {
        buildLog("X");
        std::string many;
        for (int i = 0; i < 220000; ++i) many += cluster;
        buildLog(many); // 220001 characters in all
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    ASSERT_TRUE(h.scanToEnd());
    QString expectedTail;
    for (int i = 0; i < 220000; ++i) expectedTail += QString::fromUtf8(cluster);
    EXPECT_EQ(h.viewModel->buildLog(), header + expectedTail);

    // A second scan that overflows twice keeps exactly one header.
    h.scanner->onScan = [&](const auto& path, const auto&, auto, auto buildLog) {
        buildLog(std::string(230000, 'a'));
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(h.viewModel->buildLog(), header + QString(220000, u'a'));
    Gate firstFlushSeen;
    // Two flushes within one scan: the second trims the first's header away.
    h.scanner->onScan = [&](const auto& path, const auto&, auto, auto buildLog) {
        buildLog(std::string(220001, 'a'));
        firstFlushSeen.wait();
        buildLog(std::string(10, 'b'));
        return test::ScriptedScanner::sampleReport(path.string());
    };
    h.viewModel->startScan();
    ASSERT_TRUE(waitUntil([&] { return h.viewModel->buildLog().startsWith(header); }));
    firstFlushSeen.open();
    ASSERT_TRUE(waitUntil([&] { return !h.viewModel->isScanning(); }));
    EXPECT_EQ(h.viewModel->buildLog(), header + QString(219990, u'a') + QString(10, u'b'));
}

TEST(AppViewModelBuildLog, JoinsAUtf8SequenceSplitBetweenChunks)
{
    ViewModelHarness h;
    h.scanner->onScan = [](const auto& path, const auto&, auto, auto buildLog) {
        const std::string text = "Bi\xe1\xba\xbfn d\xe1\xbb\x8b\x63h\n"; // "Biến dịch"
        buildLog(text.substr(0, 3));
        buildLog(text.substr(3));
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    ASSERT_TRUE(h.scanToEnd());
    EXPECT_EQ(h.viewModel->buildLog(), QString::fromUtf8("Bi\xe1\xba\xbfn d\xe1\xbb\x8b\x63h\n"));
}

TEST(AppViewModelScan, NewInputClearsTheResultsOfThePreviousOne)
{
    ViewModelHarness h;
    h.scanner->onScan = [](const auto& path, const auto&, auto progress, auto buildLog) {
        progress(ScanProgress{"Scan complete", 1.0});
        buildLog("output\n");
        return test::ScriptedScanner::sampleReport(path.string());
    };
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    ASSERT_TRUE(h.scanToEnd());
    ASSERT_TRUE(h.viewModel->report());

    ASSERT_TRUE(h.drop({h.urlOf("/inputs/Other.app")}));
    expectState(*h.viewModel, {false, false, "", {}, 0, "Idle", false});
    EXPECT_EQ(h.viewModel->inputURL(), h.urlOf("/inputs/Other.app"));
    EXPECT_TRUE(h.viewModel->canScan());
}

TEST(AppViewModelScan, EveryAssignmentNotifiesEvenWithAnEqualValue)
{
    ViewModelHarness h;
    QSignalSpy progressMessage(h.viewModel.get(), &AppViewModel::progressMessageChanged);
    QSignalSpy errors(h.viewModel.get(), &AppViewModel::errorPresentationChanged);
    h.viewModel->dismissError(); // none already
    ASSERT_TRUE(h.drop({h.urlOf(ipaPath)}));
    EXPECT_EQ(errors.count(), 2);           // the dismissal and the reset
    EXPECT_EQ(progressMessage.count(), 1); // "Idle" again
}

} // namespace
} // namespace korvane
