#pragma once

#include "app/AppViewModel.h"
#include "app/FilePanels.h"
#include "app/Notifier.h"
#include "app/ScannerServicing.h"
#include "localization/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

// Runs the event loop until the condition holds; false if it still does not
// after a generous limit (a hang, not a measure of speed).
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets a test hold a worker thread at a chosen point.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A scanner service whose answers the test writes. Without a script, a scan
// returns a small report and a listing finds no schemes. Called on the view
// model's worker threads; the records are guarded.
class ScriptedScanner final : public ScannerServicing {
public:
    using ScanScript = std::function<ScanReport(const std::filesystem::path&, const std::optional<std::string>&,
                                                ProgressCallback, BuildLogCallback)>;
    using SchemesScript = std::function<std::vector<std::string>(const std::filesystem::path&)>;

    struct ScanCall {
        std::filesystem::path inputURL;
        std::optional<std::string> preferredScheme;
        bool extendedChecks = false;
        bool reviewChecks = false;
    };

    ScanReport scan(const std::filesystem::path& inputURL, const std::optional<std::string>& preferredScheme,
                    ProgressCallback progress, BuildLogCallback buildLog) override
    {
        return scanWithOptions(ScanOptions{}, inputURL, preferredScheme, std::move(progress), std::move(buildLog));
    }

    ScanReport scanWithOptions(const ScanOptions& options, const std::filesystem::path& inputURL,
                               const std::optional<std::string>& preferredScheme, ProgressCallback progress,
                               BuildLogCallback buildLog) override
    {
        ScanScript script;
        {
            std::lock_guard lock(mutex_);
            scanCalls_.push_back({inputURL, preferredScheme, options.extendedChecks, options.reviewChecks});
            script = onScan;
        }
        if (script) return script(inputURL, preferredScheme, std::move(progress), std::move(buildLog));
        return sampleReport(inputURL.string());
    }

    std::vector<std::string> availableSchemes(const std::filesystem::path& inputURL) override
    {
        SchemesScript script;
        {
            std::lock_guard lock(mutex_);
            listedInputs_.push_back(inputURL);
            script = onSchemes;
        }
        return script ? script(inputURL) : std::vector<std::string>{};
    }

    std::vector<ScanCall> scanCalls() const
    {
        std::lock_guard lock(mutex_);
        return scanCalls_;
    }
    std::vector<std::filesystem::path> listedInputs() const
    {
        std::lock_guard lock(mutex_);
        return listedInputs_;
    }

    static ScanReport sampleReport(const std::string& inputPath)
    {
        ScanReport report;
        report.inputPath = inputPath;
        report.appPath = "/tmp/a.app";
        report.riskScore = 22;
        report.summary.criticalCount = 1;
        ScanIssue issue;
        issue.issueCode = "ats_arbitrary_loads";
        issue.title = "ATS allows arbitrary loads";
        issue.severity = Severity::critical;
        issue.category = "Security";
        report.issues.push_back(issue);
        return report;
    }

    // Set before the view model calls.
    ScanScript onScan;
    SchemesScript onSchemes;

private:
    mutable std::mutex mutex_;
    std::vector<ScanCall> scanCalls_;
    std::vector<std::filesystem::path> listedInputs_;
};

// Panels answered from queues; an empty queue answers "cancelled".
class ScriptedPanels final : public FilePanels {
public:
    std::optional<QString> chooseInputItem() override
    {
        ++openPanelsShown;
        if (openAnswers.empty()) return std::nullopt;
        std::optional<QString> answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }

    std::optional<QString> chooseSaveLocation(const SavePanelRequest& request) override
    {
        saveRequests.push_back(request);
        if (whileSavePanelOpen) whileSavePanelOpen();
        if (saveAnswers.empty()) return std::nullopt;
        std::optional<QString> answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::function<void()> whileSavePanelOpen;
    int openPanelsShown = 0;
    std::vector<SavePanelRequest> saveRequests;
};

// Records notifications instead of posting them.
class RecordingNotifier final : public Notifier {
public:
    struct Sent {
        QString title;
        QString body;
    };

    void requestPermission() override { ++permissionRequests; }
    bool isApplicationActive() const override { return applicationActive; }
    void send(const QString& title, const QString& body) override { sent.push_back({title, body}); }

    bool applicationActive = true;
    int permissionRequests = 0;
    std::vector<Sent> sent;
};

// A view model over scripted collaborators, in a private preferences folder
// with English texts, outside any sandbox unless asked.
struct ViewModelHarness {
    explicit ViewModelHarness(bool sandboxed = false)
    {
        environment.env.set("APP_SANDBOX_CONTAINER_ID", sandboxed ? std::optional<std::string>("test")
                                                                  : std::nullopt);
        viewModel = std::make_unique<AppViewModel>(scanner, panels, notifier);
    }

    // Starts a scan and runs the event loop until it has completely ended.
    bool scanToEnd()
    {
        viewModel->startScan();
        return waitUntil([this] { return !viewModel->isScanning(); });
    }

    // A drop of these URLs on the drop zone.
    bool drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        return viewModel->acceptDroppedItems(&data);
    }

    QUrl urlOf(const std::string& path) const { return QUrl::fromLocalFile(QString::fromStdString(path)); }

    LocalizationEnvironment environment;
    std::shared_ptr<ScriptedScanner> scanner = std::make_shared<ScriptedScanner>();
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<AppViewModel> viewModel;
};

} // namespace korvane::test
