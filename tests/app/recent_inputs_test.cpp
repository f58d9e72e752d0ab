// File > Open Recent: the last ten inputs, newest first, kept in the
// preferences file across runs, and the Help menu beside it.
#include "app/AppViewModel.h"
#include "app/views/ContentView.h"
#include "localization/PreferencesStore.h"

#include "AppTestSupport.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::ViewModelHarness;
using test::WindowHarness;

// Drops stand in for choosing inputs; each accepted path is written to the preferences store.
TEST(RecentInputs, KeepsTheLastTenNewestFirstAcrossRuns)
{
    ViewModelHarness h;
    EXPECT_TRUE(h.viewModel->recentInputs().isEmpty());
    QStringList chosen;
    // Twelve inputs plus the one below make thirteen, more than the ten kept.
    for (int i = 0; i < 12; ++i) chosen.append(QStringLiteral("/inputs/App %1.ipa").arg(i));
    // A path with spaces, accents, % and # must come back unchanged.
    chosen.append(QString::fromUtf8("/inputs/Ứng dụng #1 100%.xcodeproj")); // spaces, accents, % and #
    for (const QString& path : chosen) ASSERT_TRUE(h.drop({QUrl::fromLocalFile(path)}));

    QStringList expected;
    // Walks back from the newest until ten are taken: indexes 12 down to 3.
    for (qsizetype i = chosen.size() - 1; expected.size() < 10; --i) expected.append(chosen[i]);
    EXPECT_EQ(h.viewModel->recentInputs(), expected);

    // Choosing one again moves it to the front, once.
    ASSERT_TRUE(h.drop({QUrl::fromLocalFile(QStringLiteral("/inputs/App 5.ipa"))}));
    QStringList moved = expected;
    moved.removeAll(QStringLiteral("/inputs/App 5.ipa"));
    moved.prepend(QStringLiteral("/inputs/App 5.ipa"));
    EXPECT_EQ(h.viewModel->recentInputs(), moved);

    // A refused type is not remembered.
    ASSERT_TRUE(h.drop({QUrl::fromLocalFile(QStringLiteral("/inputs/notes.txt"))}));
    // After the refused drop the list is unchanged.
    EXPECT_EQ(h.viewModel->recentInputs(), moved);

    // The next run reads the same list; a damaged entry is skipped.
    const std::string stored = PreferencesStore::standard().value(AppViewModel::recentInputsPreferenceKey).value();
    // An entry that cannot be read as a URL is put in front of the stored list.
    PreferencesStore::standard().setValue(AppViewModel::recentInputsPreferenceKey, "not-a-url " + stored);
    // A new view model on the same store, as on the next run; it skips the damaged entry and gives
    // the same list.
    AppViewModel again(h.scanner, h.panels, h.notifier);
    EXPECT_EQ(again.recentInputs(), moved);

    // Opening an entry chooses it as a drop would.
    again.openRecentInput(QStringLiteral("/inputs/App 11.ipa"));
    EXPECT_EQ(again.inputURL(), QUrl::fromLocalFile(QStringLiteral("/inputs/App 11.ipa")));
    EXPECT_EQ(again.recentInputs().front(), QStringLiteral("/inputs/App 11.ipa"));

    again.clearRecentInputs();
    EXPECT_TRUE(again.recentInputs().isEmpty());
}

TEST(RecentInputs, TheFileMenuListsThemAndTheHelpMenuListsTheShortcuts)
{
    WindowHarness h;
    QMenu* recent = h.window->recentMenu();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->title(), QStringLiteral("Open Recent"));
    // With no entries the menu holds one disabled placeholder.
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_FALSE(recent->actions().front()->isEnabled()); // "No Recent Inputs"

    ASSERT_TRUE(h.vm.drop({QUrl::fromLocalFile(QStringLiteral("/work/Other.app"))}));
    // The report's input, /work/Demo.ipa, was chosen after Other.app, so it comes first.
    ASSERT_TRUE(h.scanInto(test::reportWithEverySeverity())); // /work/Demo.ipa
    QStringList names;
    for (QAction* action : recent->actions()) {
        // Separators are skipped; "Clear Menu" follows the entries.
        if (!action->isSeparator()) names.append(action->text());
    }
    EXPECT_EQ(names, (QStringList{"Demo.ipa", "Other.app", "Clear Menu"}));
    // Entry 1 is Other.app, second in the newest-first order; triggering it chooses that input
    // again.
    recent->actions()[1]->trigger();
    EXPECT_EQ(h.viewModel().inputURL(), QUrl::fromLocalFile(QStringLiteral("/work/Other.app")));

    QStringList menus;
    for (QAction* action : h.window->menuBar()->actions()) menus.append(action->text());
    // Help is the last menu in the bar.
    EXPECT_EQ(menus.back(), QStringLiteral("Help"));
    const QString shortcuts = h.window->shortcutsText();
    // Each shortcut line is a key sequence, a tab, then its label.
    for (const char* line : {"Ctrl+O\tOpen", "Ctrl+R\tRun Scan", "Ctrl+Shift+E\tExport HTML", "Ctrl+2\tIssues", "Esc\tCancel"}) {
        EXPECT_TRUE(shortcuts.contains(QLatin1String(line))) << line << "\n" << shortcuts.toStdString();
    }
    h.language.setSelectedLanguage(AppLanguage::vi);
    // Both menu titles follow the language change without the menus being rebuilt.
    EXPECT_EQ(recent->title(), QString::fromUtf8("Mở gần đây"));
    EXPECT_EQ(h.window->helpMenu()->title(), QString::fromUtf8("Trợ giúp"));
}

} // namespace
} // namespace korvane
