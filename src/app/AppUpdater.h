#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace korvane {

// The update check. The feed is an appcast: an RSS document whose items each
// carry a version and an enclosure with the download URL. At start-up a quiet
// check runs at most once a day and speaks only when a newer version exists;
// checkForUpdates() runs a check the user asked for and always answers.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    // The build's KORVANE_UPDATE_FEED_URL.
    static QUrl defaultFeedURL();
    static constexpr qint64 automaticCheckIntervalSeconds = 24 * 60 * 60;
    static constexpr qint64 maxFeedBytes = 1 << 20;
    static constexpr int transferTimeoutMs = 20000;

    struct Result {
        enum class Kind { upToDate, updateAvailable, failed };
        Kind kind = Kind::failed;
        QString latestVersion;
        QUrl downloadURL;
        QString reason; // why a check failed
    };

    // The time of the last check is kept in `settingsFile` (an INI file; the
    // application's own settings when empty).
    explicit AppUpdater(QUrl feedURL = defaultFeedURL(),
                        QString currentVersion = QString(), QString settingsFile = QString(),
                        QObject* parent = nullptr);
    ~AppUpdater() override;

    // Schedules the quiet check `delayMs` after now when the last check is a
    // day old or there was none.
    void startAutomaticChecks(int delayMs = 5000);
    bool automaticCheckScheduled() const { return automaticTimer_.isActive(); }

    // A check the user asked for; its answer goes to the presenter.
    Q_INVOKABLE void checkForUpdates();

    // Reads an appcast and compares its newest item with the running version.
    static Result evaluateAppcast(const QByteArray& feed, const QString& currentVersion);

    // Shows an answer; by default a message box over the active window.
    // Tests replace it.
    std::function<void(const Result&, bool userInitiated)> presenter;

    const QUrl& feedURL() const { return feedURL_; }

    // Whether a feed was configured: an http(s) address on a host that can
    // resolve (a reserved .invalid name never does). Without one the window
    // offers no update check and no quiet check runs.
    bool isConfigured() const;

signals:
    void checkFinished(const korvane::AppUpdater::Result& result, bool userInitiated);

private:
    void runCheck(bool userInitiated);
    void finish(QNetworkReply* reply, bool userInitiated);
    void recordCheckTime();
    std::optional<qint64> lastCheckTime() const;
    static void showResult(const Result& result, bool userInitiated);

    QUrl feedURL_;
    QString currentVersion_;
    QString settingsFile_;
    QNetworkAccessManager* network_;
    QTimer automaticTimer_;
    QNetworkReply* running_ = nullptr;
};

} // namespace korvane
