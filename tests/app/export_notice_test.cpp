// What the window says after an export, and how wide its screens get.
#include "app/AppViewModel.h"
#include "app/views/ContentView.h"
#include "support/TestPaths.h"

#include "AppTestSupport.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::WindowHarness;

// The window's own actions drive the export here; the view model's scripted panels answer from
// `saveAnswers` in order.
TEST(ExportNotice, NamesTheSavedFileAndOpensItsFolder)
{
    WindowHarness h;
    std::vector<QUrl> opened;
    // A recorder replaces `openFolder`, so the click opens nothing on the test machine and the URL
    // it was given can be compared.
    h.window->openFolder = [&](const QUrl& folder) { opened.push_back(folder); };
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    EXPECT_EQ(h.window->exportNoticeText(), QString());
    ASSERT_TRUE(h.scanInto(test::reportWithEverySeverity()));

    // A cancelled panel says nothing.
    h.window->exportAction()->trigger();
    // No answer is queued, so the panel is cancelled and no notice appears.
    EXPECT_EQ(h.window->exportNoticeText(), QString());

    test::TemporaryDirectory folder;
    for (const char* name : {"report.json", "report.html"}) {
        SCOPED_TRACE(name);
        const QString path = QString::fromStdString((folder / name).string());
        h.vm.panels->saveAnswers.push_back(path);
        (std::string_view(name).ends_with(".json") ? h.window->exportAction() : h.window->exportHtmlAction())->trigger();
        EXPECT_EQ(h.window->exportNoticeText(), "Saved to " + path);
        h.window->showInFolderButton()->click();
        ASSERT_FALSE(opened.empty());
        // The folder holding the file is opened, not the file; both files share one folder, so
        // both clicks give the same URL.
        EXPECT_EQ(opened.back(), QUrl::fromLocalFile(QString::fromStdString(folder.path().string())));
    }
    // One open per click: the cancelled export added none.
    EXPECT_EQ(opened.size(), 2u);

    h.language.setSelectedLanguage(AppLanguage::vi);
    // The notice already shown is rewritten in the new language without a new export; only the
    // prefix is compared, since the path after it is unchanged.
    EXPECT_TRUE(h.window->exportNoticeText().startsWith(QString::fromUtf8("Đã lưu vào ")));
    h.window->findChild<QPushButton*>(QStringLiteral("closeExportNotice"))->click();
    EXPECT_EQ(h.window->exportNoticeText(), QString());

    // A failed write shows the error, not the notice.
    h.vm.panels->saveAnswers.push_back(QStringLiteral("/nonexistent-folder/r.json"));
    h.window->exportAction()->trigger();
    // The notice was closed above, and the failed write does not bring up a new one.
    EXPECT_EQ(h.window->exportNoticeText(), QString());
    EXPECT_TRUE(h.viewModel().errorPresentation().has_value());
}

TEST(ExportNotice, ScreensStayNearTwelveHundredPixelsWideAndCentred)
{
    WindowHarness h;
    h.window->resize(1920, 1080);
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    // Pending layout runs here, so the widths read next reflect the resize.
    QCoreApplication::processEvents();
    const QWidget* content = h.window->findChild<QWidget*>(QStringLiteral("content"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->width(), ContentView::maximumContentWidth);
    const QWidget* detail = content->parentWidget();
    const int left = content->x();
    // The right margin is the detail width minus the content's right edge minus one, because
    // `QRect::right()` is x + width − 1; a 1700-wide detail with content at x 250, 1200 wide,
    // gives 1700 − 1449 − 1 = 251.
    const int right = detail->width() - content->geometry().right() - 1;
    // Up to two pixels of difference between the margins is allowed for rounding when the content
    // is centred.
    EXPECT_LE(std::abs(left - right), 2) << left << " " << right;

    // At the minimum size the screens take all the room there is.
    h.window->resize(ContentView::minimumWidth, ContentView::minimumHeight);
    QCoreApplication::processEvents();
    EXPECT_LT(content->width(), ContentView::maximumContentWidth);
    // The lower bound is `minimumWidth` less 280 pixels in all, so the content must keep most of
    // the window's width at the smallest size.
    EXPECT_GT(content->width(), ContentView::minimumWidth - 220 - 60);
}

} // namespace
} // namespace korvane
