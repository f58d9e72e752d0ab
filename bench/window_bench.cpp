// How long the window's GUI thread can be kept busy: a 10 ms heartbeat timer
// runs while the Issues screen shows a report of 2,000 findings (and is
// scrolled to its end), and while the build log absorbs 20 MB of streamed
// build output. Prints the longest gap between two beats for each, and
// whether it stayed within 100 ms.
#include "app/AppTestSupport.h"

#include "app/AppUpdater.h"
#include "app/LanguageSettings.h"
#include "app/views/BuildLogView.h"
#include "app/views/ContentView.h"
#include "app/views/IssueListView.h"
#include "app/views/Theme.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr qint64 limitMs = 100;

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

// Prints every event that keeps the GUI thread for more than 30 ms, with its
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
        if (clock.elapsed() > 30)
            std::fprintf(stderr, "slow event: %lld ms, type %d, %s \"%s\"\n", static_cast<long long>(clock.elapsed()),
                         type, receiver->metaObject()->className(), qPrintable(receiver->objectName()));
        return result;
    }

private:
    bool trace_ = qEnvironmentVariableIsSet("KORVANE_BENCH_TRACE");
    int depth_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication application(argc, argv);
    theme::applyDarkTheme(application);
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
    QCoreApplication::processEvents();

    bool failed = false;

    // 1. A report of 2,000 findings on the Issues screen, scrolled to its end.
    if (!qEnvironmentVariableIsSet("KORVANE_BENCH_ONLY_LOG")) {
        const ScanReport report = largeReport(2000);
        harness.scanner->onScan = [report](auto&&...) { return report; };
        harness.drop({harness.urlOf("/bench/Large.ipa")});
        window.setSelectedNavigation(ContentView::NavigationItem::issues);
        Heartbeat beat;
        QElapsedTimer total;
        total.start();
        harness.viewModel->startScan();
        pumpUntil([&] { return !harness.viewModel->isScanning(); });
        IssueListView* list = window.issueList();
        QScrollBar* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
        const bool trace = qEnvironmentVariableIsSet("KORVANE_BENCH_TRACE");
        while (list->rows().size() < list->matchingCount()) {
            QElapsedTimer scroll;
            scroll.start();
            bar->setValue(bar->maximum());
            if (trace && scroll.elapsed() > 30)
                std::fprintf(stderr, "slow scroll: %lld ms\n", static_cast<long long>(scroll.elapsed()));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents();
        const qint64 gap = beat.longestGapMs();
        std::printf("issues: 2000 findings shown and scrolled through in %lld ms; longest GUI gap %lld ms\n",
                    static_cast<long long>(total.elapsed()), static_cast<long long>(gap));
        failed |= gap > limitMs;
    }

    // 2. 20 MB of build output streamed into the build log.
    {
        window.setSelectedNavigation(ContentView::NavigationItem::logs);
        harness.drop({harness.urlOf("/bench/Large.ipa")});
        constexpr std::size_t totalBytes = 20u << 20;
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
        std::printf("build log: 20 MB streamed in %lld ms; longest GUI gap %lld ms; %lld characters kept\n",
                    static_cast<long long>(total.elapsed()), static_cast<long long>(gap),
                    static_cast<long long>(harness.viewModel->buildLog().size()));
        failed |= gap > limitMs;
    }
    std::printf("%s\n", failed ? "over the 100 ms budget" : "within the 100 ms budget");
    return 0;
}
