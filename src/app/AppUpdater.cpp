#include "app/AppUpdater.h"

#include "localization/L10n.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace korvane {

namespace {

constexpr auto lastCheckKey = "updates/last_check_time";

// Only links a browser can open safely are offered: https anywhere, plain
// http only on this machine.
bool isAcceptableDownloadURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost") ||
            url.host() == QLatin1String("::1"));
}

struct FeedItem {
    QString version;
    QString shortVersion;
    QUrl enclosure;
};

QString text(std::string_view key) { return QString::fromStdString(L10n::text(key, L10n::currentLanguage())); }

QString format(std::string_view key, std::initializer_list<QString> arguments)
{
    std::vector<FormatArgument> list;
    for (const QString& argument : arguments) list.push_back(L10n::toFormatArgument(argument.toStdString()));
    return QString::fromStdString(L10n::format(key, L10n::currentLanguage(), list));
}

} // namespace

QUrl AppUpdater::defaultFeedURL() { return QUrl(QStringLiteral(KORVANE_UPDATE_FEED_URL)); }

bool AppUpdater::isConfigured() const
{
    if (!feedURL_.isValid() || feedURL_.host().isEmpty()) return false;
    if (feedURL_.scheme() != QLatin1String("https") && feedURL_.scheme() != QLatin1String("http")) return false;
    const QString host = feedURL_.host().toLower();
    return host != QLatin1String("invalid") && !host.endsWith(QLatin1String(".invalid"));
}

AppUpdater::AppUpdater(QUrl feedURL, QString currentVersion, QString settingsFile, QObject* parent)
    : QObject(parent), feedURL_(std::move(feedURL)),
      currentVersion_(currentVersion.isEmpty() ? QCoreApplication::applicationVersion() : std::move(currentVersion)),
      settingsFile_(std::move(settingsFile)), network_(new QNetworkAccessManager(this))
{
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    automaticTimer_.setSingleShot(true);
    connect(&automaticTimer_, &QTimer::timeout, this, [this] { runCheck(false); });
    presenter = &AppUpdater::showResult;
}

AppUpdater::~AppUpdater()
{
    if (running_) running_->abort();
}

void AppUpdater::startAutomaticChecks(int delayMs)
{
    if (!isConfigured()) return;
    const std::optional<qint64> last = lastCheckTime();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (last && now - *last < automaticCheckIntervalSeconds && *last <= now) return;
    automaticTimer_.start(delayMs);
}

void AppUpdater::checkForUpdates()
{
    automaticTimer_.stop();
    runCheck(true);
}

void AppUpdater::runCheck(bool userInitiated)
{
    if (running_) {
        // A user check while a quiet one runs takes it over.
        if (userInitiated) running_->setProperty("userInitiated", true);
        return;
    }
    QNetworkRequest request(feedURL_);
    request.setTransferTimeout(transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Korvane/%1").arg(currentVersion_));
    running_ = network_->get(request);
    running_->setProperty("userInitiated", userInitiated);
    connect(running_, &QNetworkReply::downloadProgress, running_, [reply = running_](qint64 received, qint64) {
        if (received > maxFeedBytes) reply->abort();
    });
    connect(running_, &QNetworkReply::finished, this,
            [this, reply = running_] { finish(reply, reply->property("userInitiated").toBool()); });
}

void AppUpdater::finish(QNetworkReply* reply, bool userInitiated)
{
    running_ = nullptr;
    reply->deleteLater();
    Result result;
    if (reply->bytesAvailable() > maxFeedBytes ||
        (reply->error() == QNetworkReply::OperationCanceledError && reply->bytesAvailable() == 0)) {
        result.reason = format("update.reason.with_feed",
                               {format("update.reason.too_large_or_cancelled", {QString::number(maxFeedBytes)}),
                                feedURL_.toString()});
    } else if (reply->error() != QNetworkReply::NoError) {
        result.reason = format("update.reason.with_feed",
                               {format("update.reason.unreadable", {reply->errorString()}), feedURL_.toString()});
    } else {
        result = evaluateAppcast(reply->read(maxFeedBytes + 1), currentVersion_);
        if (result.kind == Result::Kind::failed)
            result.reason = format("update.reason.with_feed", {result.reason, feedURL_.toString()});
        recordCheckTime();
    }
    emit checkFinished(result, userInitiated);
    // A quiet check speaks only about a newer version.
    if (presenter && (userInitiated || result.kind == Result::Kind::updateAvailable)) presenter(result, userInitiated);
}

AppUpdater::Result AppUpdater::evaluateAppcast(const QByteArray& feed, const QString& currentVersion)
{
    Result result;
    if (feed.size() > maxFeedBytes) {
        result.reason = format("update.reason.too_large", {QString::number(maxFeedBytes)});
        return result;
    }
    QXmlStreamReader xml(feed);
    std::vector<FeedItem> items;
    bool sawRss = false;
    std::optional<FeedItem> item;
    QString element;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == QLatin1String("rss")) sawRss = true;
            if (name == QLatin1String("item")) item = FeedItem{};
            if (item && name == QLatin1String("enclosure")) {
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    const QStringView local = attribute.name();
                    if (local == QLatin1String("url")) item->enclosure = QUrl(attribute.value().toString().trimmed());
                    if (local == QLatin1String("version")) item->version = attribute.value().toString().trimmed();
                    if (local == QLatin1String("shortVersionString"))
                        item->shortVersion = attribute.value().toString().trimmed();
                }
            }
            element = name.toString();
        } else if (token == QXmlStreamReader::Characters && item) {
            if (element == QLatin1String("version") && item->version.isEmpty())
                item->version = xml.text().toString().trimmed();
            if (element == QLatin1String("shortVersionString") && item->shortVersion.isEmpty())
                item->shortVersion = xml.text().toString().trimmed();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("item") && item) {
                items.push_back(*item);
                item.reset();
            }
            element.clear();
        }
    }
    if (xml.hasError()) {
        result.reason = format("update.reason.invalid_xml", {xml.errorString(), QString::number(xml.lineNumber())});
        return result;
    }
    if (!sawRss) {
        result.reason = text("update.reason.not_rss");
        return result;
    }

    const FeedItem* newest = nullptr;
    QVersionNumber newestVersion;
    for (const FeedItem& candidate : items) {
        const QString shown = candidate.shortVersion.isEmpty() ? candidate.version : candidate.shortVersion;
        const QVersionNumber version = QVersionNumber::fromString(shown);
        if (version.isNull()) continue;
        if (!newest || version > newestVersion) {
            newest = &candidate;
            newestVersion = version;
        }
    }
    if (!newest) {
        result.reason = text("update.reason.no_version");
        return result;
    }
    result.latestVersion = newestVersion.toString();
    if (newestVersion <= QVersionNumber::fromString(currentVersion)) {
        result.kind = Result::Kind::upToDate;
        return result;
    }
    if (!isAcceptableDownloadURL(newest->enclosure)) {
        result.reason = format("update.reason.no_link", {result.latestVersion});
        return result;
    }
    result.kind = Result::Kind::updateAvailable;
    result.downloadURL = newest->enclosure;
    return result;
}

void AppUpdater::recordCheckTime()
{
    std::unique_ptr<QSettings> settings = settingsFile_.isEmpty()
                                              ? std::make_unique<QSettings>()
                                              : std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
    settings->setValue(QLatin1String(lastCheckKey), QDateTime::currentSecsSinceEpoch());
}

std::optional<qint64> AppUpdater::lastCheckTime() const
{
    std::unique_ptr<QSettings> settings = settingsFile_.isEmpty()
                                              ? std::make_unique<QSettings>()
                                              : std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
    bool ok = false;
    const qint64 value = settings->value(QLatin1String(lastCheckKey)).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

void AppUpdater::showResult(const Result& result, bool)
{
    QWidget* parent = QApplication::activeWindow();
    const QString version = QCoreApplication::applicationVersion();
    switch (result.kind) {
    case Result::Kind::upToDate:
        QMessageBox::information(parent, text("update.up_to_date.title"),
                                 format("update.up_to_date.message", {version}));
        break;
    case Result::Kind::updateAvailable: {
        QMessageBox box(QMessageBox::Information, text("update.available.title"),
                        format("update.available.message",
                               {result.latestVersion, version, result.downloadURL.toString()}),
                        QMessageBox::Ok, parent);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
        break;
    }
    case Result::Kind::failed:
        QMessageBox::warning(parent, text("update.failed.title"), format("update.failed.message", {result.reason}));
        break;
    }
}

} // namespace korvane
