#include "app/AppViewModel.h"

#include "app/AtomicFileWrite.h"
#include "app/DesktopNotifier.h"
#include "app/KorvaneServiceAdapter.h"
#include "app/QtFilePanels.h"
#include "app/GraphemeText.h"
#include "app/PathExtension.h"
#include "core/bundle/PathNames.h"
#include "core/models/ReportJson.h"
#include "reports/ReportWriters.h"
#include "core/process/ProcessRunner.h"
#include "core/process/RuntimeEnvironment.h"
#include "localization/L10n.h"
#include "localization/PreferencesStore.h"

#include <QDate>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane {

namespace {

const QString idleMessage = QStringLiteral("Idle");
const QString startingMessage = QStringLiteral("Starting");
const QString preparingScanEvent = QStringLiteral("Preparing scan...");
const QString cancelledScanEvent = QStringLiteral("Scan cancelled");
const QString cancellingMessage = QStringLiteral("Cancelling…");

// The prefix of every temporary folder a scan makes (an unpacked .ipa, a
// project's derived data).
constexpr std::string_view scanFolderPrefix = "Korvane_";

std::filesystem::path localPath(const QUrl& url) { return std::filesystem::path(url.toLocalFile().toStdString()); }

QUrl standardized(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

QString tableText(std::string_view key) { return QString::fromStdString(L10n::text(key)); }

QString buildLogTruncationHeader()
{
    return QStringLiteral("[Korvane] Build log truncated to latest %1 characters.\n\n")
        .arg(AppViewModel::maxBuildLogCharacters);
}

} // namespace

// What the worker threads share with the view model. The view model may be
// gone before a worker ends; jobs are then dropped.
struct AppViewModel::Shared {
    std::mutex mutex;
    AppViewModel* target = nullptr;
    // The scan whose output is gathered; output of any other is dropped.
    std::uint64_t generation = 0;
    QString pendingLogBuffer;
    // Stateful, so that a UTF-8 sequence split between two chunks is joined.
    QStringDecoder decoder{QStringDecoder::Utf8};

    // Queues a job on the view model's thread. Jobs run in posting order; a
    // job posted after the view model is gone is dropped, and so is one still
    // queued when it goes.
    void post(std::function<void(AppViewModel&)> job)
    {
        std::lock_guard lock(mutex);
        if (!target) return;
        AppViewModel* viewModel = target;
        QMetaObject::invokeMethod(
            viewModel, [viewModel, job = std::move(job)] { job(*viewModel); }, Qt::QueuedConnection);
    }

    // Adds streamed output to the pending buffer; returns its text, or none
    // when it belongs to an older scan.
    std::optional<QString> gather(std::uint64_t scan, std::string_view chunk)
    {
        std::lock_guard lock(mutex);
        if (scan != generation) return std::nullopt;
        QString text = decoder.decode(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
        pendingLogBuffer += text;
        return text;
    }

    QString take()
    {
        std::lock_guard lock(mutex);
        QString taken;
        std::swap(taken, pendingLogBuffer);
        return taken;
    }

    void restart(std::uint64_t scan)
    {
        std::lock_guard lock(mutex);
        generation = scan;
        pendingLogBuffer.clear();
        decoder.resetState();
    }

    void detach()
    {
        std::lock_guard lock(mutex);
        target = nullptr;
    }
};

// One scan's worker, shared with it. The temporary folders the scan makes are
// found as the entries named Korvane_… that were not in the temporary folder
// when it started.
struct AppViewModel::ScanRun {
    std::optional<std::filesystem::path> temporaryFolder;
    std::set<std::filesystem::path> entriesBefore;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    // Handed to the scanner: cancelled with the scan, so that it starts
    // nothing more and returns.
    CancellationToken cancel;
    // The view model's generation right after the cancel (GUI thread only):
    // while it stays so, nothing else has happened since, and the stage
    // turns from "Cancelling…" to "Scan cancelled" when the worker returns.
    std::uint64_t generationAfterCancel = 0;

    static std::set<std::filesystem::path> scanFolders(const std::filesystem::path& folder)
    {
        std::set<std::filesystem::path> found;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().starts_with(scanFolderPrefix)) found.insert(it->path());
        }
        return found;
    }

    void recordFolders()
    {
        try {
            temporaryFolder = PathNames::temporaryFolder();
            entriesBefore = scanFolders(*temporaryFolder);
        } catch (const std::exception&) {
            temporaryFolder.reset();
        }
    }

    // A tool may still be writing while its folder goes: tried a few times.
    void removeNewFolders() const
    {
        if (!temporaryFolder) return;
        for (int attempt = 0; attempt < 20; ++attempt) {
            bool left = false;
            for (const std::filesystem::path& entry : scanFolders(*temporaryFolder)) {
                if (entriesBefore.contains(entry)) continue;
                std::error_code ec;
                std::filesystem::remove_all(entry, ec);
                left = left || std::filesystem::exists(entry, ec);
            }
            if (!left) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

AppViewModel::AppViewModel(std::shared_ptr<ScannerServicing> scanner, std::shared_ptr<FilePanels> panels,
                           std::shared_ptr<Notifier> notifier, QObject* parent)
    : QObject(parent),
      scanner_(std::move(scanner)),
      panels_(std::move(panels)),
      notifier_(std::move(notifier)),
      shared_(std::make_shared<Shared>()),
      isSandboxedRuntime_(RuntimeEnvironment::isAppSandboxed())
{
    shared_->target = this;
    logFlushTimer_.setSingleShot(true);
    logFlushTimer_.setInterval(buildLogFlushIntervalMs);
    connect(&logFlushTimer_, &QTimer::timeout, this, &AppViewModel::flushPendingBuildLog);
    extendedChecks_ = PreferencesStore::standard().value(extendedChecksPreferenceKey) == std::optional<std::string>("true");
    reviewChecks_ = PreferencesStore::standard().value(reviewChecksPreferenceKey) == std::optional<std::string>("true");
    if (notifier_) notifier_->requestPermission();
}

void AppViewModel::setReviewChecks(bool enabled)
{
    if (enabled == reviewChecks_) return;
    reviewChecks_ = enabled;
    emit reviewChecksChanged();
    try {
        PreferencesStore::standard().setValue(reviewChecksPreferenceKey, enabled ? "true" : "false");
    } catch (const std::exception&) {
        // Kept for this run only.
    }
}

void AppViewModel::setExtendedChecks(bool enabled)
{
    if (enabled == extendedChecks_) return;
    extendedChecks_ = enabled;
    emit extendedChecksChanged();
    try {
        PreferencesStore::standard().setValue(extendedChecksPreferenceKey, enabled ? "true" : "false");
    } catch (const std::exception&) {
        // Kept for this run only.
    }
}

AppViewModel::AppViewModel(QObject* parent)
    : AppViewModel(KorvaneServiceAdapter::makeDefault(), std::make_shared<QtFilePanels>(),
                   std::make_shared<DesktopNotifier>(), parent)
{
}

AppViewModel::~AppViewModel() { shared_->detach(); }

// ---- derived values

bool AppViewModel::isProjectURL(const QUrl& url)
{
    const QString extension = lowercasePathExtension(url.path());
    return extension == u"xcodeproj" || extension == u"xcworkspace";
}

bool AppViewModel::isProjectInput() const { return !inputURL_.isEmpty() && isProjectURL(inputURL_); }

bool AppViewModel::shouldShowSchemePicker() const { return isProjectInput() && !isSandboxedRuntime_; }

bool AppViewModel::canScan() const
{
    if (inputURL_.isEmpty()) return false;
    if (isScanning_ || activeRun_) return false;
    if (isSandboxedRuntime_ && isProjectInput()) return false;
    if (isProjectInput()) {
        if (isLoadingSchemes_) return false;
        if (!availableSchemes_.isEmpty() && !selectedScheme_) return false;
    }
    return true;
}

QString AppViewModel::dropzoneHintKey() const
{
    return isSandboxedRuntime_ ? QStringLiteral("dropzone.hint.sandbox") : QStringLiteral("dropzone.hint");
}

bool AppViewModel::acceptsInputPath(const QString& path) const
{
    return supportedInputExtensions().contains(lowercasePathExtension(path)) ||
           (isSandboxedRuntime_ && isProjectURL(QUrl::fromLocalFile(path)));
}

QStringList AppViewModel::supportedInputExtensions() const
{
    if (isSandboxedRuntime_) return {QStringLiteral("app"), QStringLiteral("ipa")};
    return {QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("app"),
            QStringLiteral("ipa")};
}

// ---- the scan

void AppViewModel::startScan()
{
    // The button is disabled only on the next pass of the event loop: a
    // second click may arrive first.
    if (inputURL_.isEmpty() || isScanning_ || activeRun_) return;
    const QUrl url = inputURL_;

    if (isSandboxedRuntime_ && isProjectURL(url)) {
        assignErrorPresentation(makeSandboxProjectUnsupportedPresentation(url.toLocalFile()));
        assignProgress(0);
        assignProgressMessage(idleMessage);
        assignScanEvents({});
        return;
    }

    const std::uint64_t scan = ++scanGeneration_;
    logFlushTimer_.stop();
    shared_->restart(scan);

    const auto run = std::make_shared<ScanRun>();
    run->recordFolders();
    activeRun_ = run;
    reportBeforeScan_ = report_;

    assignIsScanning(true);
    assignErrorPresentation(std::nullopt);
    assignReport(std::nullopt);
    assignBuildLog(QString());
    assignScanEvents({preparingScanEvent});
    assignProgress(0);
    assignProgressMessage(startingMessage);

    std::optional<std::string> preferredScheme;
    if (shouldShowSchemePicker() && selectedScheme_) preferredScheme = selectedScheme_->toStdString();

    const std::shared_ptr<Shared> shared = shared_;
    ScannerServicing::ProgressCallback onProgress = [shared, scan](const ScanProgress& progress) {
        shared->post([scan, progress](AppViewModel& viewModel) {
            if (viewModel.scanGeneration_ == scan) viewModel.applyScanProgress(progress);
        });
    };
    ScannerServicing::BuildLogCallback onBuildLog = [shared, scan](std::string_view chunk) {
        std::optional<QString> text = shared->gather(scan, chunk);
        if (!text) return;
        shared->post([scan, text = std::move(*text)](AppViewModel& viewModel) {
            if (viewModel.scanGeneration_ != scan) return;
            viewModel.enqueueBuildLogChunk();
            viewModel.captureBuildActivity(text);
        });
    };

    const ScannerServicing::ScanOptions options{extendedChecks_, reviewChecks_, run->cancel};
    auto job = [shared, scanner = scanner_, path = localPath(url), preferredScheme, scan, onProgress,
                onBuildLog, options, run] {
        try {
            ScanReport report = scanner->scanWithOptions(options, path, preferredScheme, onProgress, onBuildLog);
            shared->post([scan, report = std::move(report)](AppViewModel& viewModel) {
                if (viewModel.scanGeneration_ == scan) viewModel.finishScanWithReport(report);
            });
        } catch (...) {
            shared->post([scan, error = std::current_exception()](AppViewModel& viewModel) {
                if (viewModel.scanGeneration_ == scan) viewModel.finishScanWithError(error);
            });
        }
        // A cancelled scan leaves its folders behind when its tools are
        // killed under it.
        if (run->cancelled) run->removeNewFolders();
        run->finished = true;
        // A job of its own, so observers see the report or the error first.
        shared->post([scan, run](AppViewModel& viewModel) {
            if (viewModel.activeRun_ == run) viewModel.activeRun_.reset();
            if (viewModel.scanGeneration_ == scan) {
                viewModel.assignIsScanning(false);
            } else if (run->cancelled && viewModel.scanGeneration_ == run->generationAfterCancel) {
                viewModel.assignProgressMessage(cancelledScanEvent);
                viewModel.appendScanEvent(cancelledScanEvent);
            } else {
                emit viewModel.derivedStateChanged();
            }
        });
    };
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        activeRun_.reset();
        finishScanWithError(std::current_exception());
        assignIsScanning(false);
    }
}

void AppViewModel::cancelScan()
{
    if (!isScanning_ || !activeRun_) return;
    const std::shared_ptr<ScanRun> run = activeRun_;
    run->cancelled = true;
    // The scan starts no further tool, stage or rule, and returns.
    run->cancel.cancel();
    flushPendingBuildLog();
    // Whatever the scan still reports is dropped from here on.
    run->generationAfterCancel = ++scanGeneration_;
    discardPendingBuildLog();
    // A tool may start between one round and the next: the rounds go on
    // until the worker has returned.
    try {
        std::thread([run] {
            while (!run->finished) {
                ProcessRunner::endRunningChildren(toolGracePeriod);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }).detach();
    } catch (const std::system_error&) {
        ProcessRunner::endRunningChildren(std::chrono::milliseconds(0));
    }
    assignReport(std::exchange(reportBeforeScan_, std::nullopt));
    assignProgress(0);
    // "Scan cancelled" once the worker has returned.
    assignProgressMessage(cancellingMessage);
    appendScanEvent(cancellingMessage);
    assignIsScanning(false);
}

void AppViewModel::stopScanForQuit()
{
    if (!activeRun_) return;
    const std::shared_ptr<ScanRun> run = activeRun_;
    run->cancelled = true;
    run->cancel.cancel();
    ++scanGeneration_;
    discardPendingBuildLog();
    ProcessRunner::endRunningChildren(toolGracePeriod);
    run->removeNewFolders();
}

void AppViewModel::applyScanProgress(const ScanProgress& progress)
{
    const QString stage = QString::fromStdString(progress.stage);
    assignProgress(progress.fraction);
    assignProgressMessage(stage);
    appendScanEvent(stage);
}

void AppViewModel::finishScanWithReport(ScanReport report)
{
    reportBeforeScan_.reset();
    flushPendingBuildLog();
    assignReport(std::move(report));
    sendNotification("notification.scan_complete.title", "notification.scan_complete.body");
}

void AppViewModel::finishScanWithError(std::exception_ptr error)
{
    reportBeforeScan_.reset();
    flushPendingBuildLog();
    assignErrorPresentation(makeErrorPresentation(error));
    assignProgress(0);
    assignProgressMessage(idleMessage);
    assignScanEvents({});
    sendNotification("notification.scan_failed.title", "notification.scan_failed.body");
}

void AppViewModel::sendNotification(const char* titleKey, const char* bodyKey)
{
    if (!notifier_ || notifier_->isApplicationActive()) return;
    notifier_->send(tableText(titleKey), tableText(bodyKey));
}

void AppViewModel::dismissError() { assignErrorPresentation(std::nullopt); }

// ---- activity list and build log

void AppViewModel::appendScanEvent(const QString& text)
{
    const QString event = text.trimmed();
    if (event.isEmpty()) return;
    if (!scanEvents_.isEmpty() && scanEvents_.last() == event) return;
    QStringList events = scanEvents_;
    events.append(event);
    if (events.size() > maxScanEvents) events.remove(0, events.size() - maxScanEvents);
    assignScanEvents(std::move(events));
}

void AppViewModel::enqueueBuildLogChunk()
{
    if (!logFlushTimer_.isActive()) logFlushTimer_.start();
}

void AppViewModel::captureBuildActivity(const QString& chunk)
{
    int taken = 0;
    for (const QString& piece : chunk.split(u'\n', Qt::SkipEmptyParts)) {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && (piece[begin] == u' ' || piece[begin] == u'\t')) ++begin;
        while (end > begin && (piece[end - 1] == u' ' || piece[end - 1] == u'\t')) --end;
        if (begin == end) continue;
        appendScanEvent(piece.sliced(begin, end - begin));
        if (++taken == 2) break;
    }
}

void AppViewModel::flushPendingBuildLog()
{
    logFlushTimer_.stop();
    const QString pending = shared_->take();
    if (pending.isEmpty()) return;
    QString log;
    // More output than the log keeps: its tail alone is the log, found
    // without copying the whole of it after the log it replaces.
    if (const std::optional<qsizetype> start = startOfLastGraphemesInTail(pending, maxBuildLogCharacters)) {
        log = buildLogTruncationHeader();
        log.append(QStringView(pending).sliced(*start));
    } else {
        log = trimmedBuildLog(buildLog_ + pending);
    }
    // One assignment per flush, trimmed already.
    assignBuildLog(std::move(log));
}

QString AppViewModel::trimmedBuildLog(QString log) const
{
    const std::optional<qsizetype> start = startOfLastGraphemes(log, maxBuildLogCharacters);
    if (!start) return log;
    QString trimmed = buildLogTruncationHeader();
    trimmed.append(QStringView(log).sliced(*start));
    return trimmed;
}

void AppViewModel::discardPendingBuildLog()
{
    logFlushTimer_.stop();
    shared_->restart(scanGeneration_);
}

// ---- input selection and schemes

bool AppViewModel::acceptDroppedItems(const QMimeData* items)
{
    if (isScanning_) return false;
    if (!items || !items->hasUrls()) return false;
    for (const QUrl& url : items->urls()) {
        if (!url.isLocalFile()) continue;
        // Taken, then refused at once as the open panel does, keeping the
        // current input; a project inside the sandbox has a message of its own.
        const QString path = url.toLocalFile();
        if (!supportedInputExtensions().contains(lowercasePathExtension(path)) &&
            !(isSandboxedRuntime_ && isProjectURL(url))) {
            assignErrorPresentation(makeUnsupportedInputPresentation(path, isSandboxedRuntime_));
            return true;
        }
        setInputURL(url);
        return true;
    }
    return false;
}

void AppViewModel::pickInputFile()
{
    if (isScanning_ || !panels_) return;
    const std::optional<QString> path = panels_->chooseInputItem();
    if (!path || path->isEmpty()) return;
    if (supportedInputExtensions().contains(lowercasePathExtension(*path))) {
        setInputURL(QUrl::fromLocalFile(*path));
    } else {
        assignErrorPresentation(makeUnsupportedInputPresentation(*path, isSandboxedRuntime_));
    }
}

void AppViewModel::setInputURL(const QUrl& url)
{
    if (isSandboxedRuntime_ && isProjectURL(url)) {
        assignErrorPresentation(makeSandboxProjectUnsupportedPresentation(url.toLocalFile()));
        return;
    }
    resetScanStateForNewInput();
    assignInputURL(url);
    configureSchemeState(url);
    if (url.isLocalFile()) rememberRecentInput(url.toLocalFile());
}

// Stored as file URLs, percent-encoded and so free of spaces and line
// breaks, separated by single spaces.
QStringList AppViewModel::recentInputs() const
{
    QStringList paths;
    const std::optional<std::string> stored = PreferencesStore::standard().value(recentInputsPreferenceKey);
    if (!stored) return paths;
    for (const QString& encoded : QString::fromStdString(*stored).split(u' ', Qt::SkipEmptyParts)) {
        const QUrl url = QUrl::fromEncoded(encoded.toLatin1(), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && !paths.contains(path)) paths.append(path);
        if (paths.size() == maxRecentInputs) break;
    }
    return paths;
}

void AppViewModel::storeRecentInputs(const QStringList& paths)
{
    QStringList encoded;
    for (const QString& path : paths) encoded.append(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
    try {
        PreferencesStore::standard().setValue(recentInputsPreferenceKey, encoded.join(u' ').toStdString());
    } catch (const std::exception&) {
        // Unwritable preferences: the list stays as it was.
    }
    emit recentInputsChanged();
}

void AppViewModel::rememberRecentInput(const QString& path)
{
    QStringList paths = recentInputs();
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > maxRecentInputs) paths.removeLast();
    storeRecentInputs(paths);
}

void AppViewModel::openRecentInput(const QString& path)
{
    QMimeData items;
    items.setUrls({QUrl::fromLocalFile(path)});
    acceptDroppedItems(&items);
}

void AppViewModel::clearRecentInputs() { storeRecentInputs({}); }

void AppViewModel::resetScanStateForNewInput()
{
    ++scanGeneration_;
    discardPendingBuildLog();
    assignIsScanning(false);
    assignReport(std::nullopt);
    assignBuildLog(QString());
    assignScanEvents({});
    assignProgress(0);
    assignProgressMessage(idleMessage);
    assignErrorPresentation(std::nullopt);
}

void AppViewModel::configureSchemeState(const QUrl& url)
{
    if (isProjectURL(url)) {
        loadSchemes(url, selectedScheme_);
        return;
    }
    assignAvailableSchemes({});
    setSelectedScheme(std::nullopt);
    assignIsLoadingSchemes(false);
}

void AppViewModel::refreshSchemes()
{
    if (inputURL_.isEmpty() || !shouldShowSchemePicker() || isScanning_) return;
    loadSchemes(inputURL_, selectedScheme_);
}

void AppViewModel::loadSchemes(const QUrl& url, const std::optional<QString>& preferred)
{
    assignIsLoadingSchemes(true);
    auto job = [shared = shared_, scanner = scanner_, url, preferred] {
        try {
            std::vector<std::string> schemes = scanner->availableSchemes(localPath(url));
            shared->post([url, preferred, schemes = std::move(schemes)](AppViewModel& viewModel) {
                viewModel.applySchemeListing(url, preferred, schemes);
            });
        } catch (...) {
            shared->post([url, error = std::current_exception()](AppViewModel& viewModel) {
                viewModel.applySchemeListingFailure(url, error);
            });
        }
    };
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        applySchemeListingFailure(url, std::current_exception());
    }
}

void AppViewModel::applySchemeListing(const QUrl& url, const std::optional<QString>& preferred,
                                      const std::vector<std::string>& schemes)
{
    // A newer input owns the scheme fields.
    if (inputURL_.isEmpty() || standardized(inputURL_) != standardized(url)) return;

    QStringList names;
    for (const std::string& name : schemes) names.append(QString::fromStdString(name));
    assignAvailableSchemes(names);

    auto findIgnoringCase = [&names](const QString& wanted) -> std::optional<QString> {
        for (const QString& name : names) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) return name;
        }
        return std::nullopt;
    };
    if (const std::optional<QString> match = preferred ? findIgnoringCase(*preferred) : std::nullopt) {
        setSelectedScheme(match);
    } else if (selectedScheme_ && findIgnoringCase(*selectedScheme_)) {
        // The current selection is listed: it stays as it is.
    } else {
        setSelectedScheme(names.isEmpty() ? std::nullopt : std::optional<QString>(names.first()));
    }
    assignIsLoadingSchemes(false);
}

void AppViewModel::applySchemeListingFailure(const QUrl& url, std::exception_ptr error)
{
    if (inputURL_.isEmpty() || standardized(inputURL_) != standardized(url)) return;
    assignAvailableSchemes({});
    setSelectedScheme(std::nullopt);
    assignIsLoadingSchemes(false);
    assignErrorPresentation(makeSchemeListingErrorPresentation(error));
}

// ---- export

QString AppViewModel::defaultExportName(std::string_view key) const
{
    // "<input>-<table name>-<date>.<extension>": exports of several inputs
    // and days lie side by side in one folder without replacing each other.
    const QString table = tableText(key);
    const QString input = inputURL_.isEmpty() ? QString() : QFileInfo(inputURL_.toLocalFile()).completeBaseName();
    if (input.isEmpty()) return table;
    const qsizetype dot = table.lastIndexOf(u'.');
    const QString stem = dot > 0 ? table.left(dot) : table;
    const QString extension = dot > 0 ? table.mid(dot) : QString();
    return input + u'-' + stem + u'-' + QDate::currentDate().toString(Qt::ISODate) + extension;
}

void AppViewModel::exportReportJSON()
{
    if (!report_ || !panels_) return;
    const ScanReport report = *report_; // the report as it is now, whatever happens meanwhile
    const std::optional<QString> path = panels_->chooseSaveLocation(
        {defaultExportName("file.report_name"), SaveContentType::json});
    if (!path || path->isEmpty()) return;
    try {
        writeFileAtomically(*path, QByteArray::fromStdString(encodeReport(report)));
        emit exportSaved(*path);
    } catch (...) {
        assignErrorPresentation(makeSaveErrorPresentation(std::current_exception()));
    }
}

void AppViewModel::exportReportHTML()
{
    if (!report_ || !panels_) return;
    const ScanReport report = *report_;
    const std::optional<QString> path = panels_->chooseSaveLocation(
        {defaultExportName("file.report_html_name"), SaveContentType::html});
    if (!path || path->isEmpty()) return;
    try {
        const std::string page = reports::renderHtmlReport(report, L10n::currentLanguage());
        writeFileAtomically(*path, QByteArray::fromStdString(page));
        emit exportSaved(*path);
    } catch (...) {
        assignErrorPresentation(makeErrorPresentation(std::current_exception()));
    }
}

void AppViewModel::exportBuildLog()
{
    if (buildLog_.isEmpty() || !panels_) return;
    const std::optional<QString> path = panels_->chooseSaveLocation(
        {defaultExportName("file.log_name"), SaveContentType::plainText});
    if (!path || path->isEmpty()) return;
    try {
        // The log as it stands once the panel has closed.
        writeFileAtomically(*path, buildLog_.toUtf8());
        emit exportSaved(*path);
    } catch (...) {
        assignErrorPresentation(makeSaveErrorPresentation(std::current_exception()));
    }
}

// ---- property assignment

void AppViewModel::setSelectedScheme(std::optional<QString> scheme)
{
    selectedScheme_ = std::move(scheme);
    emit selectedSchemeChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignInputURL(QUrl value)
{
    inputURL_ = std::move(value);
    emit inputURLChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignReport(std::optional<ScanReport> value)
{
    report_ = std::move(value);
    emit reportChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignIsScanning(bool value)
{
    isScanning_ = value;
    emit isScanningChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignProgress(double value)
{
    progress_ = value;
    emit progressChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignProgressMessage(QString value)
{
    progressMessage_ = std::move(value);
    emit progressMessageChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignBuildLog(QString value)
{
    buildLog_ = std::move(value);
    emit buildLogChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignScanEvents(QStringList value)
{
    scanEvents_ = std::move(value);
    emit scanEventsChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignErrorPresentation(std::optional<ErrorPresentation> value)
{
    errorPresentation_ = std::move(value);
    emit errorPresentationChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignAvailableSchemes(QStringList value)
{
    availableSchemes_ = std::move(value);
    emit availableSchemesChanged();
    emit derivedStateChanged();
}

void AppViewModel::assignIsLoadingSchemes(bool value)
{
    isLoadingSchemes_ = value;
    emit isLoadingSchemesChanged();
    emit derivedStateChanged();
}

} // namespace korvane
