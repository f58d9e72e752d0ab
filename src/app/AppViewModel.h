#pragma once

#include "app/ErrorPresentation.h"
#include "app/FilePanels.h"
#include "app/Notifier.h"
#include "app/ScannerServicing.h"
#include "core/models/ScanReport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QMimeData;

namespace korvane {

// Everything the window shows, and the scan it drives. Lives on the GUI thread
// and is read and written there only; scans and scheme listings run on worker
// threads and hand their results back as queued jobs, applied in the order
// they were posted.
//
// Every property notifies on every assignment, equal values included; the
// derived values notify through derivedStateChanged whenever any property is
// assigned.
class AppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl inputURL READ inputURL NOTIFY inputURLChanged)
    Q_PROPERTY(std::optional<korvane::ScanReport> report READ report NOTIFY reportChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY progressMessageChanged)
    Q_PROPERTY(QString buildLog READ buildLog NOTIFY buildLogChanged)
    Q_PROPERTY(QStringList scanEvents READ scanEvents NOTIFY scanEventsChanged)
    Q_PROPERTY(std::optional<korvane::ErrorPresentation> errorPresentation READ errorPresentation
                   NOTIFY errorPresentationChanged)
    Q_PROPERTY(QStringList availableSchemes READ availableSchemes NOTIFY availableSchemesChanged)
    Q_PROPERTY(std::optional<QString> selectedScheme READ selectedScheme WRITE setSelectedScheme
                   NOTIFY selectedSchemeChanged)
    Q_PROPERTY(bool isLoadingSchemes READ isLoadingSchemes NOTIFY isLoadingSchemesChanged)
    Q_PROPERTY(bool extendedChecks READ extendedChecks WRITE setExtendedChecks NOTIFY extendedChecksChanged)
    Q_PROPERTY(bool reviewChecks READ reviewChecks WRITE setReviewChecks NOTIFY reviewChecksChanged)

    Q_PROPERTY(bool canScan READ canScan NOTIFY derivedStateChanged)
    Q_PROPERTY(bool shouldShowSchemePicker READ shouldShowSchemePicker NOTIFY derivedStateChanged)
    Q_PROPERTY(QString dropzoneHintKey READ dropzoneHintKey CONSTANT)
    Q_PROPERTY(bool canExportBuildLog READ canExportBuildLog NOTIFY derivedStateChanged)
    Q_PROPERTY(bool canExportReportJSON READ canExportReportJSON NOTIFY derivedStateChanged)

public:
    using ErrorPresentation = korvane::ErrorPresentation;

    static constexpr qsizetype maxBuildLogCharacters = 220000;
    static constexpr int buildLogFlushIntervalMs = 120;
    static constexpr qsizetype maxScanEvents = 40;

    // The application's own: the scanner service over a new process runner
    // with the default rules, the desktop's panels and notifications.
    explicit AppViewModel(QObject* parent = nullptr);

    // Reads the sandbox state once and asks the notifier for permission.
    AppViewModel(std::shared_ptr<ScannerServicing> scanner, std::shared_ptr<FilePanels> panels,
                 std::shared_ptr<Notifier> notifier, QObject* parent = nullptr);
    ~AppViewModel() override;

    AppViewModel(const AppViewModel&) = delete;
    AppViewModel& operator=(const AppViewModel&) = delete;

    // The chosen input as a local-file URL; empty when there is none.
    QUrl inputURL() const { return inputURL_; }
    const std::optional<ScanReport>& report() const { return report_; }
    bool isScanning() const { return isScanning_; }
    double progress() const { return progress_; }
    QString progressMessage() const { return progressMessage_; }
    QString buildLog() const { return buildLog_; }
    QStringList scanEvents() const { return scanEvents_; }
    const std::optional<ErrorPresentation>& errorPresentation() const { return errorPresentation_; }
    QStringList availableSchemes() const { return availableSchemes_; }
    const std::optional<QString>& selectedScheme() const { return selectedScheme_; }
    bool isLoadingSchemes() const { return isLoadingSchemes_; }

    // Written by the scheme picker.
    void setSelectedScheme(std::optional<QString> scheme);

    // Whether scans add the extended checks. Starts with the persisted choice
    // (off when there is none); each change is stored under
    // "extended_checks" in the user's preferences, and a store that cannot be
    // written keeps the choice for this run only. A scan already running
    // keeps the choice it started with.
    bool extendedChecks() const { return extendedChecks_; }
    void setExtendedChecks(bool enabled);
    static constexpr const char* extendedChecksPreferenceKey = "extended_checks";
    static constexpr const char* recentInputsPreferenceKey = "recent_inputs";
    // Whether scans add the App Review checks; kept like extendedChecks,
    // under "review_checks".
    bool reviewChecks() const { return reviewChecks_; }
    void setReviewChecks(bool enabled);
    static constexpr const char* reviewChecksPreferenceKey = "review_checks";

    bool isSandboxedRuntime() const { return isSandboxedRuntime_; }
    bool canScan() const;
    bool shouldShowSchemePicker() const;
    QString dropzoneHintKey() const;
    bool canExportBuildLog() const { return !buildLog_.isEmpty(); }
    bool canExportReportJSON() const { return report_.has_value(); }

    // True for an .xcodeproj or .xcworkspace, in any letter case.
    static bool isProjectURL(const QUrl& url);

    // Starts a scan of the input and returns at once. Does nothing without an
    // input, and nothing while a scan runs or a cancelled one is still ending;
    // refuses a project inside the sandbox.
    Q_INVOKABLE void startScan();

    // Stops the running scan: its cancellation token is cancelled, so it
    // starts no further tool, unpacking step, stage or rule and returns;
    // every tool it started is ended with its process group (SIGTERM, then
    // SIGKILL after toolGracePeriod), the temporary folders it made are
    // removed once it has returned, and the report from before the scan
    // comes back at once. The stage and the activity read "Cancelling…"
    // until the worker has returned (Run Scan stays refused until then), and
    // "Scan cancelled" after. Nothing happens when no scan runs.
    Q_INVOKABLE void cancelScan();

    // For quitting: cancels the running scan and waits until its tools have
    // ended and its temporary folders are gone (at most about
    // toolGracePeriod). Nothing happens when no scan runs.
    void stopScanForQuit();

    // True from a scan's start until its worker has returned, cancelled or not.
    bool hasUnfinishedScan() const { return activeRun_ != nullptr; }

    static constexpr std::chrono::milliseconds toolGracePeriod{500};
    Q_INVOKABLE void dismissError();

    // A drop on the drop zone, or the input named on the command line: the
    // first local file URL becomes the input. A type that cannot be scanned
    // is refused at once with the "Unsupported Input" presentation, keeping
    // the current input. False (nothing changes) while scanning, or when the
    // drop holds no local file URL.
    bool acceptDroppedItems(const QMimeData* items);

    // The open panel; a type that cannot be scanned is refused with the
    // "Unsupported Input" presentation and the current input is kept.
    Q_INVOKABLE void pickInputFile();
    // Whether a file of this name could be chosen as the input: a type the
    // scan takes (in the sandbox, also a project, refused with its own message).
    bool acceptsInputPath(const QString& path) const;

    // The last inputs chosen (by drop, panel or this list), newest first, at
    // most maxRecentInputs, persisted under "recent_inputs".
    static constexpr qsizetype maxRecentInputs = 10;
    QStringList recentInputs() const;
    // Chooses a recent input again, refused like a drop of it would be.
    Q_INVOKABLE void openRecentInput(const QString& path);
    Q_INVOKABLE void clearRecentInputs();

    // Lists the schemes of the current project input again.
    Q_INVOKABLE void refreshSchemes();

    // The name a save panel proposes: the input's name, the table's file
    // name for `key` and today's date ("Demo-KorvaneReport-2026-05-01.json").
    QString defaultExportName(std::string_view key) const;

    // The report as JSON, and the build log as UTF-8 text, to a file chosen in
    // the save panel. Both replace the file atomically; a failure becomes the
    // error presentation.
    Q_INVOKABLE void exportReportJSON();
    Q_INVOKABLE void exportBuildLog();
    // The report as one self-contained HTML page in the interface language,
    // written like the JSON report; possible whenever that one is.
    Q_INVOKABLE void exportReportHTML();

signals:
    void recentInputsChanged();
    // An export was written to this file.
    void exportSaved(const QString& path);
    void inputURLChanged();
    void reportChanged();
    void isScanningChanged();
    void progressChanged();
    void progressMessageChanged();
    void buildLogChanged();
    void scanEventsChanged();
    void errorPresentationChanged();
    void availableSchemesChanged();
    void selectedSchemeChanged();
    void isLoadingSchemesChanged();
    void extendedChecksChanged();
    void reviewChecksChanged();
    void derivedStateChanged();

private:
    struct Shared;
    struct ScanRun;

    bool isProjectInput() const;
    QStringList supportedInputExtensions() const;

    void setInputURL(const QUrl& url);
    void rememberRecentInput(const QString& path);
    void storeRecentInputs(const QStringList& paths);
    void resetScanStateForNewInput();
    void configureSchemeState(const QUrl& url);
    void loadSchemes(const QUrl& url, const std::optional<QString>& preferred);
    void applySchemeListing(const QUrl& url, const std::optional<QString>& preferred,
                            const std::vector<std::string>& schemes);
    void applySchemeListingFailure(const QUrl& url, std::exception_ptr error);

    void appendScanEvent(const QString& text);
    void enqueueBuildLogChunk();
    void captureBuildActivity(const QString& chunk);
    void flushPendingBuildLog();
    void discardPendingBuildLog();
    QString trimmedBuildLog(QString log) const;

    void applyScanProgress(const ScanProgress& progress);
    void finishScanWithReport(ScanReport report);
    void finishScanWithError(std::exception_ptr error);
    void sendNotification(const char* titleKey, const char* bodyKey);

    void assignInputURL(QUrl value);
    void assignReport(std::optional<ScanReport> value);
    void assignIsScanning(bool value);
    void assignProgress(double value);
    void assignProgressMessage(QString value);
    void assignBuildLog(QString value);
    void assignScanEvents(QStringList value);
    void assignErrorPresentation(std::optional<ErrorPresentation> value);
    void assignAvailableSchemes(QStringList value);
    void assignIsLoadingSchemes(bool value);

    std::shared_ptr<ScannerServicing> scanner_;
    std::shared_ptr<FilePanels> panels_;
    std::shared_ptr<Notifier> notifier_;
    std::shared_ptr<Shared> shared_;
    bool isSandboxedRuntime_ = false;

    QUrl inputURL_;
    std::optional<ScanReport> report_;
    bool isScanning_ = false;
    double progress_ = 0;
    QString progressMessage_ = QStringLiteral("Idle");
    QString buildLog_;
    QStringList scanEvents_;
    std::optional<ErrorPresentation> errorPresentation_;
    QStringList availableSchemes_;
    std::optional<QString> selectedScheme_;
    bool isLoadingSchemes_ = false;
    bool extendedChecks_ = false;
    bool reviewChecks_ = false;

    // The one scheduled build-log flush: running while output waits in the
    // pending buffer.
    QTimer logFlushTimer_;
    // Bumped by every scan start and every new input; jobs of an older scan
    // find it changed and do nothing.
    std::uint64_t scanGeneration_ = 0;
    // The scan whose worker has not returned yet, cancelled or not.
    std::shared_ptr<ScanRun> activeRun_;
    // Shown again when the running scan is cancelled.
    std::optional<ScanReport> reportBeforeScan_;
};

} // namespace korvane
