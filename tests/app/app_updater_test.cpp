/*
 * Tests the updater against appcast feeds: the feed-reading rules are checked directly on fixed
 * documents, and the user and automatic checks run against a small HTTP server on the loopback
 * interface. The checks wait on the event loop until the presenter or the checkFinished signal has
 * answered. The automatic-check test shares one settings file between updaters, so the order of
 * its steps matters.
 */
#include "AppTestSupport.h"

#include "app/AppUpdater.h"
#include "support/TestPaths.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::waitUntil;
using Kind = AppUpdater::Result::Kind;

// Answers every request on a loopback port with one fixed HTTP response.
class FeedServer {
public:
    // Listening without a port lets the system pick a free one, which url() then reads back.
    explicit FeedServer(QByteArray body, int status = 200) : body_(std::move(body)), status_(status)
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request is answered only once the chunk just read holds the blank line
                    // that ends the HTTP headers; each such answer counts one request.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    // The reason phrase is arbitrary. Content-Length and Connection: close tell
                    // the client where the body ends.
                    socket->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Type: application/xml\r\n"
                                  "Content-Length: " + QByteArray::number(body_.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body_);
                    socket->disconnectFromHost();
                });
                // Each socket frees itself after the updater's connection closes, so many checks
                // leave nothing behind.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server_.serverPort())); }
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray body_;
    int status_;
};

QByteArray appcast(const QByteArray& items)
{
    // The k prefix is bound to a namespace so that both k:version attributes and elements resolve.
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:k=\"http://example.invalid/ns\"><channel>"
           "<title>Korvane</title>" + items + "</channel></rss>";
}

TEST(AppUpdater, ReadsTheNewestItemOfAnAppcast)
{
    struct Case {
        const char* name;
        QByteArray feed;
        Kind kind;
        QString version;
        QString url;
    };
    // The current version is 1.0.0 throughout. For example, the first feed's top item, 1.2.0, is
    // newer and gives its link. In the second feed, 1.3 is reported instead of 120.
    const Case cases[] = {
        {"newer by attribute",
         appcast("<item><enclosure url=\"https://dl.example/K-1.2.0.zip\" k:version=\"1.2.0\"/></item>"
                 "<item><enclosure url=\"https://dl.example/K-1.1.0.zip\" k:version=\"1.1.0\"/></item>"),
         Kind::updateAvailable, "1.2.0", "https://dl.example/K-1.2.0.zip"},
        {"newer by element, display version preferred",
         appcast("<item><k:version>120</k:version><k:shortVersionString>1.3</k:shortVersionString>"
                 "<enclosure url=\"https://dl.example/K.zip\"/></item>"),
         Kind::updateAvailable, "1.3", "https://dl.example/K.zip"},
        {"same version", appcast("<item><enclosure url=\"https://dl.example/K.zip\" k:version=\"1.0.0\"/></item>"),
         Kind::upToDate, "1.0.0", ""},
        {"older version", appcast("<item><enclosure url=\"https://dl.example/K.zip\" k:version=\"0.9\"/></item>"),
         Kind::upToDate, "0.9", ""},
        {"unsafe link", appcast("<item><enclosure url=\"file:///etc/passwd\" k:version=\"2.0\"/></item>"),
         Kind::failed, "2.0", ""},
        {"plain http elsewhere", appcast("<item><enclosure url=\"http://dl.example/K.zip\" k:version=\"2.0\"/></item>"),
         Kind::failed, "2.0", ""},
        {"no version", appcast("<item><enclosure url=\"https://dl.example/K.zip\"/></item>"), Kind::failed, "", ""},
        {"not rss", "<feed><item/></feed>", Kind::failed, "", ""},
        {"broken xml", "<rss><channel><item>", Kind::failed, "", ""},
    };
    // An unsafe link fails but still reports the version it read, while up-to-date results carry
    // an empty download URL.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppUpdater::Result result = AppUpdater::evaluateAppcast(c.feed, QStringLiteral("1.0.0"));
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.latestVersion, c.version);
        EXPECT_EQ(result.downloadURL.toString(), c.url);
        // A reason is present exactly when the result failed.
        EXPECT_EQ(result.reason.isEmpty(), c.kind != Kind::failed);
    }
}

// Each test gets its own localization environment and temporary folder, so the settings file
// starts empty.
struct UpdaterFixture : ::testing::Test {
    test::LocalizationEnvironment environment;
    test::TemporaryDirectory folder{"korvane-updater-"};
    QString settingsFile = QString::fromStdString((folder.path() / "updates.ini").string());
};

TEST_F(UpdaterFixture, AUserCheckAlwaysAnswersAndNamesTheFeedWhenItFails)
{
    FeedServer server(appcast("<item><enclosure url=\"https://dl.example/K.zip\" k:version=\"1.0.0\"/></item>"));
    AppUpdater updater(server.url(), QStringLiteral("1.0.0"), settingsFile);
    std::vector<std::pair<AppUpdater::Result, bool>> shown;
    updater.presenter = [&](const AppUpdater::Result& r, bool user) { shown.emplace_back(r, user); };
    // A check the user starts reaches the presenter even when nothing is newer, and it is flagged
    // as the user's.
    updater.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown.front().first.kind, Kind::upToDate);
    EXPECT_TRUE(shown.front().second);

    FeedServer missing("not here", 404);
    AppUpdater failing(missing.url(), QStringLiteral("1.0.0"), settingsFile);
    shown.clear();
    failing.presenter = [&](const AppUpdater::Result& r, bool user) { shown.emplace_back(r, user); };
    failing.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown.front().first.kind, Kind::failed);
    // The 404 failure must name the feed URL so the user can see which address failed.
    EXPECT_TRUE(shown.front().first.reason.contains(missing.url().toString()));
}

TEST_F(UpdaterFixture, TheQuietCheckRunsOnceADayAndSpeaksOnlyOfANewerVersion)
{
    FeedServer server(appcast("<item><enclosure url=\"https://dl.example/K.zip\" k:version=\"1.0.0\"/></item>"));
    int shown = 0;
    int finished = 0;
    {
        AppUpdater updater(server.url(), QStringLiteral("1.0.0"), settingsFile);
        updater.presenter = [&](const AppUpdater::Result&, bool) { ++shown; };
        QObject::connect(&updater, &AppUpdater::checkFinished, [&](const AppUpdater::Result&, bool user) {
            EXPECT_FALSE(user);
            ++finished;
        });
        updater.startAutomaticChecks(0);
        ASSERT_TRUE(updater.automaticCheckScheduled());
        // An up-to-date result still emits checkFinished, but the presenter is never called.
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        EXPECT_EQ(shown, 0); // up to date: nothing to say
    }
    // Same settings file: the check just recorded stops another from being scheduled.
    AppUpdater again(server.url(), QStringLiteral("1.0.0"), settingsFile);
    again.startAutomaticChecks(0);
    EXPECT_FALSE(again.automaticCheckScheduled()); // checked less than a day ago

    FeedServer newer(appcast("<item><enclosure url=\"https://dl.example/K.zip\" k:version=\"3.0\"/></item>"));
    // A separate settings file holds no record of an earlier check, so this updater schedules one
    // and announces the newer 3.0 as not user-started.
    AppUpdater fresh(newer.url(), QStringLiteral("1.0.0"),
                     QString::fromStdString((folder.path() / "other.ini").string()));
    fresh.presenter = [&](const AppUpdater::Result& r, bool user) {
        EXPECT_EQ(r.kind, Kind::updateAvailable);
        EXPECT_FALSE(user);
        ++shown;
    };
    fresh.startAutomaticChecks(0);
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }));
}

} // namespace
} // namespace korvane
