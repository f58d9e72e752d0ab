// The dashboard answers "what is wrong" at a glance: the score on its scale,
// the worst findings by name, the list at the worst severity, the input in
// the window's title.
#include "WindowTestSupport.h"

#include "app/views/DashboardView.h"
#include "app/views/IssueListView.h"
#include "app/views/components/DropZoneView.h"
#include "app/views/components/IssueRowView.h"
#include "app/views/components/ProgressCard.h"
#include "app/views/components/RiskScoreCard.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace korvane::test;

// During a scan the dashboard is not drawn again at each change while another
// screen is shown; it shows the latest state when it comes back, whether the
// window is on screen or not.
TEST(Dashboard, ShowsWhatChangedWhileAnotherScreenWasShown)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "window shown" : "window never shown");
        WindowHarness h;
        if (shown) {
            h.window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
        }
        EXPECT_EQ(h.window->dashboard()->riskCard()->scoreText(), QStringLiteral("Not scanned"));
        for (ContentView::NavigationItem away : {ContentView::NavigationItem::issues, ContentView::NavigationItem::logs}) {
            h.window->setSelectedNavigation(away);
            ASSERT_TRUE(h.scanInto(makeReport(int(away) * 10, {makeIssue(Severity::critical, "Finding")})));
            h.window->setSelectedNavigation(ContentView::NavigationItem::dashboard);
            QCoreApplication::processEvents();
            EXPECT_EQ(h.window->dashboard()->riskCard()->scoreText(), QString::number(int(away) * 10) + " / 100");
            EXPECT_EQ(h.window->dashboard()->riskCard()->criticalButtons().size(), 1u);
        }

        // Back on the dashboard in the middle of a scan: its stage as it is now.
        auto gate = std::make_shared<Gate>();
        h.vm.scanner->onScan = [gate](const std::filesystem::path&, const std::optional<std::string>&,
                                      ScannerServicing::ProgressCallback progress,
                                      ScannerServicing::BuildLogCallback) -> ScanReport {
            progress({"Extracting .ipa", 0.4});
            gate->wait();
            return makeReport(0);
        };
        h.window->setSelectedNavigation(ContentView::NavigationItem::logs);
        h.viewModel().startScan();
        ASSERT_TRUE(waitUntil([&] { return h.viewModel().progress() >= 0.4; }));
        QCoreApplication::processEvents();
        h.window->setSelectedNavigation(ContentView::NavigationItem::dashboard);
        EXPECT_EQ(h.window->dashboard()->progressCard()->stageText(), QStringLiteral("Extracting .ipa"));
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return !h.viewModel().isScanning(); }));
    }
}

TEST(Dashboard, NamesTheFirstThreeCriticalFindingsAndEachOpensItsCard)
{
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    std::vector<ScanIssue> issues{makeIssue(Severity::warning, "A warning first")};
    for (int i = 1; i <= 4; ++i) issues.push_back(makeIssue(Severity::critical, "Critical " + std::to_string(i)));
    ASSERT_TRUE(h.scanInto(makeReport(90, issues)));

    RiskScoreCard* card = h.window->dashboard()->riskCard();
    EXPECT_EQ(card->scoreText(), QStringLiteral("90 / 100"));
    const std::vector<QPushButton*> named = card->criticalButtons();
    ASSERT_EQ(named.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(named[i]->text(), QStringLiteral("Critical %1").arg(i + 1));

    // The list is filtered to warnings: the named finding is shown anyway.
    h.window->issueList()->setFilter(IssueListView::IssueFilter::warning);
    named[1]->click();
    EXPECT_EQ(h.window->selectedNavigation(), ContentView::NavigationItem::issues);
    const std::vector<IssueRowView*> rows = h.window->issueList()->rows();
    const auto shown = std::find_if(rows.begin(), rows.end(),
                                    [](IssueRowView* row) { return row->titleText() == QStringLiteral("Critical 2"); });
    ASSERT_NE(shown, rows.end());
    EXPECT_TRUE((*shown)->isExpanded());
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](IssueRowView* row) { return row->isExpanded(); }), 1);

    // A report without critical findings names none.
    ASSERT_TRUE(h.scanInto(makeReport(20, {makeIssue(Severity::info, "Only info")})));
    EXPECT_TRUE(card->criticalButtons().empty());
}

TEST(Dashboard, ViewIssuesOpensTheListAtTheWorstSeverityPresent)
{
    struct Case {
        std::vector<Severity> severities;
        IssueListView::IssueFilter filter;
    };
    const Case cases[] = {
        {{Severity::info, Severity::critical, Severity::warning}, IssueListView::IssueFilter::critical},
        {{Severity::info, Severity::warning}, IssueListView::IssueFilter::warning},
        {{Severity::info}, IssueListView::IssueFilter::info},
    };
    WindowHarness h;
    for (const Case& c : cases) {
        std::vector<ScanIssue> issues;
        for (Severity severity : c.severities) issues.push_back(makeIssue(severity, "Finding"));
        ASSERT_TRUE(h.scanInto(makeReport(50, issues)));
        h.window->setSelectedNavigation(ContentView::NavigationItem::dashboard);
        h.window->dashboard()->riskCard()->viewIssuesButton()->click();
        EXPECT_EQ(h.window->selectedNavigation(), ContentView::NavigationItem::issues);
        EXPECT_EQ(h.window->issueList()->filter(), c.filter);
    }
}

TEST(Dashboard, TheWindowTitleNamesTheInputInBothLanguages)
{
    WindowHarness h;
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Korvane"));
    ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/work/Demo.ipa")}));
    EXPECT_EQ(h.window->windowTitle(), QString::fromUtf8("Demo.ipa — Korvane"));
    h.language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_EQ(h.window->windowTitle(), QString::fromUtf8("Demo.ipa — Korvane"));
    EXPECT_EQ(h.window->dashboard()->riskCard()->scaleHint(), QString::fromUtf8("Càng cao càng rủi ro"));
}

// Once an input is chosen the drop zone is one line: the input's name, a way
// to change it and a way to scan it again.
TEST(Dashboard, TheDropZoneShrinksToOneLineOnceAnInputIsChosen)
{
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    DropZoneView* zone = h.window->dashboard()->dropZone();
    const int fullHeight = zone->height();
    EXPECT_FALSE(zone->isCompact());
    EXPECT_FALSE(zone->changeButton()->isVisible());

    ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/work/Demo.ipa")}));
    // The dashboard redraws on the next pass of the event loop, and lays out after.
    ASSERT_TRUE(waitUntil([zone] { return zone->isCompact() && zone->height() == zone->sizeHint().height(); }));
    EXPECT_LE(zone->height(), 60);
    EXPECT_LT(zone->height(), fullHeight / 2);
    const QStringList shown = [zone] {
        QStringList texts;
        for (QLabel* label : zone->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text());
        }
        return texts;
    }();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Demo.ipa")});
    EXPECT_EQ(zone->inputText(), QString::fromStdString(h.vm.urlOf("/work/Demo.ipa").toLocalFile().toStdString()));

    // Scan Again scans the same input; Change… opens the panel.
    const std::size_t scansBefore = h.vm.scanner->scanCalls().size();
    zone->rescanButton()->click();
    ASSERT_TRUE(waitUntil([&h] { return !h.viewModel().isScanning(); }));
    EXPECT_EQ(h.vm.scanner->scanCalls().size(), scansBefore + 1);
    const int panelsBefore = h.vm.panels->openPanelsShown;
    zone->changeButton()->click();
    EXPECT_EQ(h.vm.panels->openPanelsShown, panelsBefore + 1);
}

} // namespace
} // namespace korvane
