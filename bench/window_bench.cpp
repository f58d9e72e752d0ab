// How long the window's GUI thread can be kept busy: a 10 ms heartbeat timer
// runs while the Issues screen shows a report of 10,000 findings (and is
// scrolled through, page by page, to its end), and while the build log
// absorbs 100 MB of streamed build output. Prints how long the list took to
// show its first cards, the longest gap between two beats for each, and
// whether they stayed within one frame (16 ms) and 100 ms. Offscreen unless
// QT_QPA_PLATFORM says otherwise: under Xvfb, QT_QPA_PLATFORM=xcb measures a
// real window (scripts/bench-window.sh).
#include "app/AppTestSupport.h"

#include "app/AppUpdater.h"
#include "app/LanguageSettings.h"
#include "app/views/BuildLogView.h"
#include "app/views/ContentView.h"
#include "app/views/IssueListView.h"
#include "app/views/components/CardListView.h"
#include "app/views/Theme.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr qint64 frameMs = 16;
constexpr qint64 readyLimitMs = 100;
constexpr int findingCount = 10000;

class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start();
    }
    qint64 longestGapMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

ScanReport largeReport(int count)
{
    ScanReport report;
    report.inputPath = "/bench/Large.ipa";
    report.riskScore = 100;
    for (int i = 0; i < count; ++i) {
        ScanIssue issue;
        issue.id = Uuid::random();
        issue.issueCode = "binary_suspicious_strings";
        issue.severity = i % 3 == 0 ? Severity::critical : i % 3 == 1 ? Severity::warning : Severity::info;
        issue.title = "Finding " + std::to_string(i);
        issue.category = "Binary";
        issue.summary = "Summary of finding " + std::to_string(i);
        issue.details = "Details of finding " + std::to_string(i);
        issue.recommendation = "Advice for finding " + std::to_string(i);
        issue.evidence = {"Payload/Large.app/Large", "value " + std::to_string(i)};
        if (issue.severity == Severity::critical) ++report.summary.criticalCount;
        if (issue.severity == Severity::warning) ++report.summary.warningCount;
        if (issue.severity == Severity::info) ++report.summary.infoCount;
        report.issues.push_back(std::move(issue));
    }
    return report;
}

void pumpUntil(const std::function<bool()>& done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Prints every event that keeps the GUI thread for more than 30 ms (or the
// milliseconds KORVANE_BENCH_TRACE gives), with its
// receiver, when KORVANE_BENCH_TRACE is set: it tells which step a long gap
// belongs to.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!trace_ || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (clock.elapsed() > traceMs_)
            std::fprintf(stderr, "slow event: %lld ms, type %d, %s \"%s\"\n", static_cast<long long>(clock.elapsed()),
                         type, receiver->metaObject()->className(), qPrintable(receiver->objectName()));
        return result;
    }

private:
    bool trace_ = qEnvironmentVariableIsSet("KORVANE_BENCH_TRACE");
    // KORVANE_BENCH_TRACE=MS sets the threshold (30 ms by default).
    qint64 traceMs_ = qEnvironmentVariableIntValue("KORVANE_BENCH_TRACE") > 0 ? qEnvironmentVariableIntValue("KORVANE_BENCH_TRACE") : 30;
    int depth_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication application(argc, argv);
    theme::applyTheme(application);
    LocalizationEnvironment environment;
    TemporaryDirectory settings{"korvane-bench-"};

    ViewModelHarness harness;
    AppUpdater updater(QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")), QStringLiteral("1.0.0"),
                       QString::fromStdString((settings.path() / "updates.ini").string()));
    LanguageSettings language;
    language.setSelectedLanguage(AppLanguage::en);
    ContentView window(*harness.viewModel, updater, language);
    window.resize(ContentView::minimumWidth, ContentView::minimumHeight);
    window.show();
    // The window settles (first polish, expose, layout) before anything is
    // measured: opening a report should not be charged with it.
    {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    bool overGoal = false;

    // 1. A report of 10,000 findings on the Issues screen, scrolled through.
    if (!qEnvironmentVariableIsSet("KORVANE_BENCH_ONLY_LOG")) {
        const ScanReport report = largeReport(findingCount);
        harness.scanner->onScan = [report](auto&&...) { return report; };
        harness.drop({harness.urlOf("/bench/Large.ipa")});
        window.setSelectedNavigation(ContentView::NavigationItem::issues);
        IssueListView* list = window.issueList();
        Heartbeat beat;
        QElapsedTimer total;
        total.start();
        qint64 reportAt = -1;
        QObject::connect(harness.viewModel.get(), &AppViewModel::reportChanged, [&] {
            if (reportAt < 0) reportAt = total.elapsed();
        });
        harness.viewModel->startScan();
        pumpUntil([&] { return !harness.viewModel->isScanning() && !list->rows().empty(); });
        const qint64 ready = total.elapsed() - std::max<qint64>(0, reportAt);
        QCoreApplication::processEvents();
        const qint64 openGap = beat.longestGapMs();

        // Page by page to the end, as a held Page Down would.
        Heartbeat scrollBeat;
        QElapsedTimer scrolling;
        scrolling.start();
        CardListView* cards = list->cardList();
        QScrollBar* bar = cards->verticalScrollBar();
        int pages = 0;
        while (bar->value() < bar->maximum()) {
            cards->scrollByPixels(cards->viewport()->height() * 9 / 10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ++pages;
        }
        // And with the scroll bar: to the middle and to the end.
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const qint64 scrollGap = scrollBeat.longestGapMs();
        std::printf("issues: %d findings; list ready %lld ms after the report arrived (goal %lld ms); longest GUI gap"
                    " while opening %lld ms; %d pages scrolled through in %lld ms, longest GUI gap %lld ms (goal %lld"
                    " ms); %zu cards made at the end\n",
                    findingCount, static_cast<long long>(ready), static_cast<long long>(readyLimitMs),
                    static_cast<long long>(openGap), pages, static_cast<long long>(scrolling.elapsed()),
                    static_cast<long long>(scrollGap), static_cast<long long>(frameMs), cards->madeCount());
        overGoal |= ready > readyLimitMs || openGap > frameMs || scrollGap > frameMs;
    }

    // 2. 100 MB of build output streamed into the build log.
    {
        window.setSelectedNavigation(ContentView::NavigationItem::logs);
        harness.drop({harness.urlOf("/bench/Large.ipa")});
        constexpr std::size_t totalBytes = 100u << 20;
        harness.scanner->onScan = [](const std::filesystem::path&, const std::optional<std::string>&,
                                     ScannerServicing::ProgressCallback, ScannerServicing::BuildLogCallback log) {
            std::string chunk;
            for (int i = 0; i < 64; ++i)
                chunk += "CompileSwift normal arm64 /Users/dev/Project/Sources/Module/File" + std::to_string(i) +
                         ".swift (in target 'App' from project 'App')\n";
            std::size_t sent = 0;
            while (sent < totalBytes) {
                log(chunk);
                sent += chunk.size();
                // Output arrives from a process, not all at once.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return ScanReport{};
        };
        Heartbeat beat;
        QElapsedTimer total;
        total.start();
        harness.viewModel->startScan();
        pumpUntil([&] { return !harness.viewModel->isScanning(); });
        QCoreApplication::processEvents();
        const qint64 gap = beat.longestGapMs();
        std::printf("build log: 100 MB streamed in %lld ms; longest GUI gap %lld ms (goal %lld ms); %lld characters"
                    " kept\n",
                    static_cast<long long>(total.elapsed()), static_cast<long long>(gap),
                    static_cast<long long>(frameMs), static_cast<long long>(harness.viewModel->buildLog().size()));
        overGoal |= gap > frameMs;
    }
    // Figures over a goal are findings to report, not a failure of the run.
    std::printf("%s\n", overGoal ? "some figures over their goal" : "every figure within its goal");
    return 0;
}
