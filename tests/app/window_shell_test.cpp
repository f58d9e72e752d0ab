// The window's shell: menus with shortcuts, the About dialog, the update
// check only with a feed, keyboard reach and names for screen readers, and
// every text (Qt's own too) in the chosen language.
#include "app/AppUpdater.h"
#include "app/AtomicFileWrite.h"
#include "app/ApplicationLocale.h"
#include "app/AppViewModel.h"
#include "app/ErrorPresentation.h"
#include "app/views/AboutDialog.h"
#include "app/views/ContentView.h"
#include "app/views/DashboardView.h"
#include "app/views/components/ProgressCard.h"

#include "WindowTestSupport.h"

#include <algorithm>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace korvane {
namespace {

using test::WindowHarness;

// Collects the actions of each top-level menu, one level deep: actions inside submenus are not
// included, and top-level entries without a menu add nothing.
QList<QAction*> menuActions(QMenuBar* bar)
{
    QList<QAction*> actions;
    for (QAction* top : bar->actions()) {
        if (top->menu()) actions.append(top->menu()->actions());
    }
    return actions;
}

// Shows the window and waits until it is active, because Qt shortcuts in their default window
// context only fire for the active window; the key clicks below would otherwise do nothing.
TEST(WindowShell, MenusCarryTheShortcutsAndTheyWork)
{
    WindowHarness h;
    h.window->show();
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    const QList<QAction*> inMenus = menuActions(h.window->menuBar());
    // Pairs each action with the key sequence it must carry. QList::value gives a null pointer for
    // a missing index, so a screen action that does not exist fails the ASSERT_NE below instead of
    // crashing.
    const std::pair<QAction*, QKeySequence> expected[] = {
        {h.window->openAction(), QKeySequence(QKeySequence::Open)},
        {h.window->runScanAction(), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {h.window->cancelScanAction(), QKeySequence(Qt::Key_Escape)},
        {h.window->exportAction(), QKeySequence(Qt::CTRL | Qt::Key_E)},
        {h.window->exportHtmlAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {h.window->saveLogAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {h.window->quitAction(), QKeySequence(QKeySequence::Quit)},
        {h.window->screenActions().value(0), QKeySequence(Qt::CTRL | Qt::Key_1)},
        {h.window->screenActions().value(1), QKeySequence(Qt::CTRL | Qt::Key_2)},
        {h.window->screenActions().value(2), QKeySequence(Qt::CTRL | Qt::Key_3)},
    };
    for (const auto& [action, shortcut] : expected) {
        ASSERT_NE(action, nullptr);
        // Labels any failure inside this iteration with the action's text, so the failing row of
        // the table can be told apart.
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_EQ(action->shortcut(), shortcut);
        EXPECT_TRUE(inMenus.contains(action));
        EXPECT_FALSE(action->text().isEmpty());
    }
    EXPECT_TRUE(inMenus.contains(h.window->aboutAction()));

    // The window starts on the dashboard, so Ctrl+2 and Ctrl+3 are the presses that show a change
    // of screen.
    QTest::keyClick(h.window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(h.window->selectedNavigation(), ContentView::NavigationItem::issues);
    QTest::keyClick(h.window.get(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(h.window->selectedNavigation(), ContentView::NavigationItem::logs);
    // Ctrl+O matches QKeySequence::Open here; the panel fake counts the open panels it was asked
    // to show, so exactly one is expected.
    QTest::keyClick(h.window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(h.vm.panels->openPanelsShown, 1);

    // Run is offered only while a scan can start.
    EXPECT_FALSE(h.window->runScanAction()->isEnabled());
    // Dropping an input file is what makes a scan possible, so the run action turns enabled only
    // after this.
    ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/work/Demo.ipa")}));
    EXPECT_TRUE(h.window->runScanAction()->isEnabled());
    QTest::keyClick(h.window.get(), Qt::Key_R, Qt::ControlModifier);
    // The scan finishes later than the key press, so the test polls until a report exists before
    // counting the scanner's calls.
    ASSERT_TRUE(test::waitUntil([&h] { return h.viewModel().report().has_value(); }));
    EXPECT_EQ(h.vm.scanner->scanCalls().size(), 1u);
}

// The About text is read back as plain text and checked for the version line, the licence line and
// each library name, then again after switching to Vietnamese while the dialog is still open.
TEST(WindowShell, AboutNamesTheVersionLicenceAndLibrariesInTheChosenLanguage)
{
    WindowHarness h;
    h.window->aboutAction()->trigger();
    // qobject_cast gives null if the dialog is absent or of another type, which the ASSERT turns
    // into a clean failure.
    auto* about = qobject_cast<AboutDialog*>(h.window->aboutDialog());
    ASSERT_NE(about, nullptr);
    const QString english = about->shownText();
    EXPECT_TRUE(english.contains(QStringLiteral("Version ") + QCoreApplication::applicationVersion()));
    EXPECT_TRUE(english.contains(QStringLiteral("Licence: ")));
    for (const char* library : {"Qt 6", "libplist", "nlohmann/json", "ICU", "OpenSSL"})
        EXPECT_TRUE(english.contains(QString::fromUtf8(library))) << library;

    // Changing the language on the live dialog must retext it in place; the dialog is not
    // reopened.
    h.language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_TRUE(about->shownText().contains(QString::fromUtf8("Phiên bản ")));
    EXPECT_TRUE(about->shownText().contains(QString::fromUtf8("Giấy phép: ")));
    EXPECT_EQ(about->windowTitle(), QString::fromUtf8("Giới thiệu Korvane"));
    about->close();
}

// The update actions and the automatic check exist only for a feed the updater accepts as
// configured; of the four feeds only the last is accepted, while the empty one, the https one on
// the second row and the ftp one are all refused.
TEST(WindowShell, UpdateCheckIsOfferedOnlyWithAConfiguredFeed)
{
    const std::pair<QString, bool> cases[] = {
        {QString(), false},
        {QStringLiteral("https://korvane.invalid/appcast.xml"), false},
        {QStringLiteral("ftp://example.com/appcast.xml"), false},
        {QStringLiteral("https://updates.example.com/appcast.xml"), true},
    };
    for (const auto& [feed, offered] : cases) {
        SCOPED_TRACE(feed.toStdString());
        // Each case gets its own view model harness and settings directory, so nothing stored by
        // one updater is seen by the next.
        test::ViewModelHarness vm;
        test::TemporaryDirectory settings{"korvane-updater-"};
        // The updater is built from the feed, the running version and an ini file inside the
        // temporary directory.
        AppUpdater updater(QUrl(feed), QStringLiteral("1.0.0"),
                           QString::fromStdString((settings.path() / "updates.ini").string()));
        LanguageSettings language;
        ContentView window(*vm.viewModel, updater, language);
        EXPECT_EQ(updater.isConfigured(), offered);
        EXPECT_EQ(window.toolbarUpdateAction()->isVisible(), offered);
        EXPECT_EQ(window.menuUpdateAction()->isVisible(), offered);
        // Zero is passed as the delay; a check is scheduled only when the feed was accepted.
        updater.startAutomaticChecks(0);
        EXPECT_EQ(updater.automaticCheckScheduled(), offered);
    }
}

// Returns the trimmed accessible name, or an empty string when Qt has no accessible interface for
// the widget, so a name made only of spaces counts as missing.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

// Expands the progress card after a scan so the activity controls exist and take part in the Tab
// chain.
TEST(WindowShell, TabReachesEveryControlAndEachHasAnAccessibleName)
{
    WindowHarness h;
    h.window->show();
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    ASSERT_TRUE(h.scanInto(test::reportWithEverySeverity()));
    h.window->dashboard()->progressCard()->setExpanded(true);

    // Focuses the sidebar, then presses Tab until focus is lost or comes back to the first widget;
    // the 80 steps cap the walk if the chain cycles without returning to its start.
    const auto walk = [&h] {
        std::vector<QWidget*> reached;
        h.window->sidebar()->setFocus(Qt::TabFocusReason);
        QWidget* first = QApplication::focusWidget();
        if (!first) return reached;
        reached.push_back(first);
        for (int step = 0; step < 80; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == first) break;
            reached.push_back(now);
        }
        return reached;
    };

    // Names come from the translations, so the whole walk is repeated in each language.
    for (AppLanguage language : {AppLanguage::en, AppLanguage::vi}) {
        h.language.setSelectedLanguage(language);
        const std::vector<QWidget*> reached = walk();
        ASSERT_FALSE(reached.empty());
        // Collects object names, not accessible names, to check below that the required dashboard
        // and toolbar controls were reached.
        std::set<QString> names;
        for (QWidget* widget : reached) {
            const QString name = accessibleName(widget);
            // The message gives the class, object name and parent of an unnamed control so it can
            // be found.
            EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className() << " "
                                         << widget->objectName().toStdString() << " in "
                                         << (widget->parentWidget() ? widget->parentWidget()->metaObject()->className() : "")
                                         << " " << (widget->parentWidget() ? widget->parentWidget()->objectName().toStdString() : "");
            names.insert(widget->objectName());
        }
        // The controls of the dashboard and the toolbar are all on the way.
        for (const char* wanted : {"dropZone", "runScanButton", "activityToggle", "activity", "languageMenu",
                                   "viewIssuesButton"}) {
            EXPECT_TRUE(names.contains(QString::fromUtf8(wanted))) << wanted;
        }
        // The sidebar, where the walk starts, must also be in the list it returns.
        EXPECT_TRUE(std::find(reached.begin(), reached.end(), h.window->sidebar()) != reached.end());
    }

    // On the issues screen the filter, the list and every card's arrow are
    // reached and named.
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    QApplication::processEvents(); // cards are added a batch per pass of the event loop
    const std::vector<QWidget*> reached = walk();
    for (QWidget* widget : reached) EXPECT_FALSE(accessibleName(widget).isEmpty()) << widget->metaObject()->className();
    // One disclosure arrow per finding must be reached, so every card of the report is both
    // present and focusable.
    const auto arrows = std::count_if(reached.begin(), reached.end(), [](QWidget* widget) {
        return widget->objectName() == QStringLiteral("disclosure");
    });
    EXPECT_EQ(static_cast<std::size_t>(arrows), test::reportWithEverySeverity().issues.size());
}

TEST(WindowShell, VietnameseReachesQtsOwnTextsTheLocaleAndEveryFailureText)
{
    WindowHarness h;
    // The locale object is built over the language settings before the switch, so the change below
    // happens while it exists.
    ApplicationLocale locale(h.language);
    h.language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_EQ(QLocale().language(), QLocale::Vietnamese);
    // Translating with Qt's own contexts checks that Qt's catalogues, not only the application's,
    // follow the chosen language.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Hủy"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Tìm trong:"));

    // Texts made outside the window follow the persisted choice.
    EXPECT_EQ(makeErrorPresentation(QString()).summary, QString::fromUtf8("Lỗi không xác định"));
    // The title is compared with the key lookup rather than fixed text, while the summary for an
    // empty message is compared with fixed Vietnamese.
    EXPECT_EQ(makeErrorPresentation(QString()).title, h.language.text("error.scan_title"));
    // A truncated tag is not valid XML; the reason only starts with the translated prefix because
    // more text may follow it.
    const AppUpdater::Result notXml = AppUpdater::evaluateAppcast("<rss", QStringLiteral("1.0"));
    EXPECT_TRUE(notXml.reason.startsWith(QString::fromUtf8("Nguồn cập nhật không phải XML hợp lệ"))) << notXml.reason.toStdString();
    // Well-formed XML whose root is not RSS gives the second, exact reason.
    const AppUpdater::Result notRss = AppUpdater::evaluateAppcast("<feed/>", QStringLiteral("1.0"));
    EXPECT_EQ(notRss.reason, QString::fromUtf8("Nguồn cập nhật không phải appcast RSS."));

    // No such folder exists under /proc and new entries cannot be made there, so the write must
    // throw; returning normally is reported as a failure.
    try {
        writeFileAtomically(QStringLiteral("/proc/korvane-no-such-folder/KorvaneReport.json"), "{}");
        ADD_FAILURE() << "saved into /proc";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QString::fromUtf8("Không lưu được "))) << error.what();
        // Called inside the catch block, so std::current_exception holds the thrown error.
        EXPECT_EQ(makeSaveErrorPresentation(std::current_exception()).title, QString::fromUtf8("Không lưu được"));
    }

    // Switching back must restore the English locale and Qt's English texts, not leave the
    // Vietnamese ones loaded.
    h.language.setSelectedLanguage(AppLanguage::en);
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(AppUpdater::evaluateAppcast("<feed/>", QStringLiteral("1.0")).reason,
              QStringLiteral("The update feed is not an RSS appcast."));
}

} // namespace
} // namespace korvane
