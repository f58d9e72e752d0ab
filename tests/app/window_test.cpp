/*
 * Checks single views against a fixture that forces English: the risk score card, the issue list
 * with its search, sort and filters, each issue card's copy behaviour, the drop zone, the progress
 * card and the build log. Each view is driven by its public methods, Qt events or clicks, and read
 * back through accessors rather than by pixels. The Window tests then use WindowHarness, whose
 * fake scanner, panels and preferences let them check export visibility, the stored check toggles,
 * switching the language, the error sheet and the state kept between screens. Most tests finish by
 * switching to Vietnamese to show that texts are relabelled in place.
 */
#include "WindowTestSupport.h"

#include "app/views/BuildLogView.h"
#include "app/views/DashboardView.h"
#include "app/views/IssueListView.h"
#include "app/views/ScanErrorSheetView.h"
#include "app/views/components/CardListView.h"
#include "app/views/components/DropZoneView.h"
#include "app/views/components/EmptyStateView.h"
#include "app/views/components/IssueRowView.h"
#include "app/views/components/ProgressCard.h"
#include "app/views/components/RiskScoreCard.h"
#include "app/views/Theme.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

using namespace korvane::test;

// Members are built in declaration order, so the localization environment exists before the
// language settings; the constructor then selects English so each test starts from known texts.
struct LanguageFixture : ::testing::Test {
    LanguageFixture() { language.setSelectedLanguage(AppLanguage::en); }
    LocalizationEnvironment environment;
    LanguageSettings language;
};

using RiskScoreCardTest = LanguageFixture;
using IssueViewsTest = LanguageFixture;
using SmallViewsTest = LanguageFixture;

// The verdict bands are decided by the score alone; each row gives the score, the badge label, the
// readiness title and the colour.
TEST_F(RiskScoreCardTest, TheScoreAloneChoosesTheBand)
{
    // An empty optional score stands for no report at all; the colour of that row is never
    // compared.
    struct Case {
        std::optional<std::int64_t> score;
        const char* label; // empty: no badge
        const char* readiness;
        QColor color;
    };
    // Upper bounds are inclusive: 20 is still Excellent and 21 is Very good, and likewise at 40,
    // 60 and 80. A negative score, -3, lands in the worst band just as 81 does.
    const Case cases[] = {
        {std::nullopt, "", "Not scanned yet", QColor()},
        {0, "Excellent", "Ready to upload", theme::green()},
        {20, "Excellent", "Ready to upload", theme::green()},
        {21, "Very good", "Mostly ready", theme::green()},
        {40, "Very good", "Mostly ready", theme::green()},
        {41, "Good", "Upload with caution", theme::yellow()},
        {60, "Good", "Upload with caution", theme::yellow()},
        {61, "Bad", "Not ready for upload", theme::orange()},
        {80, "Bad", "Not ready for upload", theme::orange()},
        {81, "Very bad", "High rejection risk", theme::red()},
        {-3, "Very bad", "High rejection risk", theme::red()},
    };
    // One card is reused for every case, so each setReport must replace all earlier state,
    // including going back to no report.
    RiskScoreCard card(language);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score ? std::to_string(*c.score) : "no report");
        // The counts never move the verdict: a single critical finding here.
        std::optional<ScanReport> report;
        // Every report holds one critical finding, so the summary always starts with Critical: 1
        // whatever the band.
        if (c.score) report = makeReport(*c.score, {makeIssue(Severity::critical, "x")});
        card.setReport(report);
        EXPECT_EQ(card.readinessTitle(), QString::fromUtf8(c.readiness));
        // Two action lines are shown in every case, with or without a report, the first one
        // bulleted.
        EXPECT_EQ(card.actionLines().size(), 2);
        EXPECT_TRUE(card.actionLines().front().startsWith(QStringLiteral("• ")));
        if (!c.score) {
            EXPECT_FALSE(card.badgeVisible());
            EXPECT_EQ(card.scoreText(), QStringLiteral("Not scanned"));
            EXPECT_EQ(card.summaryLines(),
                      (QStringList{QStringLiteral("Critical: -"), QStringLiteral("Warning: -"), QStringLiteral("Info: -")}));
            EXPECT_TRUE(card.viewIssuesButton()->isHidden());
        } else {
            EXPECT_TRUE(card.badgeVisible());
            // For a score of 20 the text reads "20 / 100".
            EXPECT_EQ(card.scoreText(), QString::number(*c.score) + QStringLiteral(" / 100"));
            EXPECT_EQ(card.scaleHint(), QStringLiteral("Higher is riskier"));
            EXPECT_EQ(card.badgeText(), QString::fromUtf8(c.label));
            EXPECT_EQ(card.scoreColor(), c.color);
            EXPECT_EQ(card.summaryLines().front(), QStringLiteral("Critical: 1"));
            EXPECT_FALSE(card.viewIssuesButton()->isHidden());
        }
    }
}

TEST_F(RiskScoreCardTest, FollowsTheLanguageAndOpensTheIssues)
{
    RiskScoreCard card(language);
    // A score of 55 lies in the 41 to 60 band; switching to Vietnamese afterwards must retext the
    // badge and the readiness title of the report already shown.
    card.setReport(makeReport(55));
    language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_EQ(card.badgeText(), QString::fromUtf8("Ổn"));
    EXPECT_EQ(card.readinessTitle(), QString::fromUtf8("Tải lên nhưng cần thận trọng"));
    int opened = 0;
    // Counts emissions of the card's signal; clicking View Issues must emit it exactly once.
    QObject::connect(&card, &RiskScoreCard::openIssuesRequested, [&] { ++opened; });
    card.viewIssuesButton()->click();
    EXPECT_EQ(opened, 1);
}

// The pills show the report's summary totals, while the filter segments count the findings
// actually present.
TEST_F(IssueViewsTest, PillsKeepTheReportTotalsUnderEveryFilter)
{
    IssueListView list(language);
    ScanReport report = reportWithEverySeverity();
    // Erasing index 3 leaves no info finding, yet the report's summary still counts one.
    report.issues.erase(report.issues.begin() + 3); // no info finding left, yet the summary still says 1
    list.setState(report, false);
    ASSERT_EQ(list.content(), IssueListView::Content::list);
    // Each segment counts the findings it keeps.
    EXPECT_EQ(list.filterTitles(), (QStringList{QStringLiteral("All 3"), QStringLiteral("Critical 2"),
                                                QStringLiteral("Warning 1"), QStringLiteral("Info 0")}));
    // Pill texts come from the summary, so Info 1 stays even though no info finding remains.
    const QStringList totals{QStringLiteral("Critical 2"), QStringLiteral("Warning 1"), QStringLiteral("Info 1")};
    const std::pair<IssueListView::IssueFilter, std::size_t> filters[] = {
        {IssueListView::IssueFilter::all, 3},
        {IssueListView::IssueFilter::critical, 2},
        {IssueListView::IssueFilter::warning, 1},
        {IssueListView::IssueFilter::info, 0}};
    // For each filter the pills stay the same, while the matching count and the number of cards
    // follow the filter.
    for (const auto& [filter, shown] : filters) {
        list.setFilter(filter);
        EXPECT_EQ(list.pillTexts(), totals);
        EXPECT_EQ(list.matchingCount(), shown);
        EXPECT_EQ(list.cardList()->count(), shown);
        EXPECT_EQ(list.content(), IssueListView::Content::list); // the list page stays, with a message
        // The filter's empty message appears only when the filter matches nothing.
        EXPECT_EQ(list.filterEmptyText(), shown == 0 ? QStringLiteral("No findings match this filter.") : QString());
    }
}

// With no report the list shows its placeholder; a report scored 0 with no findings shows the
// no-issues state; the scanning flag wins over a report that has findings.
TEST_F(IssueViewsTest, PlaceholdersForScanningNoReportAndNoFindings)
{
    IssueListView list(language);
    EXPECT_EQ(list.content(), IssueListView::Content::noReport);
    EXPECT_EQ(list.emptyState()->title(), QStringLiteral("No scan results"));
    list.setState(makeReport(0), false);
    EXPECT_EQ(list.content(), IssueListView::Content::noIssues);
    EXPECT_EQ(list.emptyState()->title(), QStringLiteral("No issues found"));
    list.setState(reportWithEverySeverity(), true);
    EXPECT_EQ(list.content(), IssueListView::Content::analyzing);
}

// Only the cards in view exist, however long the list: ten thousand findings
// make a screenful of cards, at the top, at the end and in the middle; a
// card opened or copied from keeps that when it scrolls away and back.
TEST_F(IssueViewsTest, OnlyTheCardsInViewAreMadeAndKeepTheirState)
{
    // Ten thousand warnings, each titled with its index, so the titles show which cards exist.
    constexpr int total = 10000;
    std::vector<ScanIssue> issues;
    for (int i = 0; i < total; ++i) issues.push_back(makeIssue(Severity::warning, "Finding " + std::to_string(i)));
    IssueListView list(language);
    // A fixed size and a real exposed window give a viewport of known height, so the screenful of
    // cards is the same on every run.
    list.resize(900, 600);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setState(makeReport(90, issues), false);
    CardListView* cards = list.cardList();
    EXPECT_EQ(list.matchingCount(), std::size_t(total));
    auto titles = [&list] {
        QStringList shown;
        for (IssueRowView* row : list.rows()) shown.append(row->titleText());
        return shown;
    };
    ASSERT_FALSE(list.rows().empty());
    EXPECT_EQ(titles().front(), QStringLiteral("Finding 0"));
    // The cards made at the top are the screenful; fewer than 30 shows that not all ten thousand
    // were made.
    const std::size_t screenful = list.rows().size();
    EXPECT_LT(screenful, 30u);

    // Dragging the scroll bar to its end shows the last finding, bottom
    // aligned, and leaves only a screenful (and a few kept) cards.
    QScrollBar* bar = cards->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Lets the list lay out and make the cards for the new scroll position before they are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(titles().back(), QStringLiteral("Finding 9999"));
    const QWidget* last = list.rows().back();
    // The last card's bottom must fall within 2 pixels of the viewport's bottom, and not below it.
    EXPECT_LE(last->geometry().bottom(), cards->viewport()->height());
    EXPECT_GE(last->geometry().bottom(), cards->viewport()->height() - 2);
    // Cards made so far are bounded by two screenfuls plus the kept cards, whatever the total.
    EXPECT_LE(cards->madeCount(), screenful * 2 + CardListView::keptCards);

    // Scrolling by pixels moves within the cards and back to the very top.
    cards->setPosition({5000, 0});
    // Five pixels down stays inside card 5000, so only the offset changes to 5.
    cards->scrollByPixels(5);
    EXPECT_EQ(cards->position().top, 5000u);
    EXPECT_EQ(cards->position().offset, 5);
    // Moving back by three card heights plus spacing lands three cards higher with the same
    // offset, 5000 to 4997, which holds when the cards are equally tall.
    cards->scrollByPixels(-(list.rows().front()->height() + CardListView::spacing) * 3);
    EXPECT_EQ(cards->position().top, 4997u);
    EXPECT_EQ(cards->position().offset, 5);

    // State per finding survives its card being dropped and made again.
    IssueRowView* row = list.showRow(42);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    row->copyTextWithConfirmation(QStringLiteral("Finding 42"));
    // Jumps far away and back several times so card 42 is dropped and later made afresh.
    for (std::size_t top : {9000u, 3000u, 7000u, 100u}) cards->setPosition({top, 0});
    QCoreApplication::processEvents(); // dropped cards go
    IssueRowView* again = list.showRow(42);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->titleText(), QStringLiteral("Finding 42"));
    EXPECT_TRUE(again->isExpanded());
    // The copied field is stored per finding, so the new card still shows it.
    EXPECT_EQ(again->copiedField(), QStringLiteral("Finding 42"));
    // Finding 43 was never opened, so the expanded state belongs to finding 42 and not to a reused
    // widget.
    EXPECT_FALSE(list.showRow(43)->isExpanded());

    // The filter starts the list again from its top.
    list.setFilter(IssueListView::IssueFilter::critical);
    // All findings are warnings, so the critical filter matches none and no card is made.
    EXPECT_EQ(list.matchingCount(), 0u);
    EXPECT_TRUE(list.rows().empty());
    list.setFilter(IssueListView::IssueFilter::warning);
    // Coming back to warnings starts at Finding 0, not at the old scroll position.
    EXPECT_EQ(titles().front(), QStringLiteral("Finding 0"));
}

// Each row gives an issue code and a single evidence string, with the source lines the expanded
// card must show for it.
TEST_F(IssueViewsTest, EvidenceShowsStoredAndInferredSources)
{
    struct Case {
        std::optional<std::string> code;
        std::string evidence;
        QStringList lines;
    };
    // A path under Frameworks gives its last component; an ATS key gives Info.plist; the sandbox
    // entitlement gives the entitlements; a missing required key and an issue with no code give no
    // lines; an encoded source gives file, framework and path; text after the marker that is not
    // an encoded source is shown raw as Source.
    const Case cases[] = {
        {"ats_arbitrary_loads", "Payload/Demo.app/Frameworks/Ads.framework/Ads", {QStringLiteral("File: Ads")}},
        {"ats_arbitrary_loads", "NSAllowsArbitraryLoads = true", {QStringLiteral("File: Info.plist")}},
        {"mac_sandbox_missing", "com.apple.security.app-sandbox", {QStringLiteral("File: App entitlements")}},
        {"info_plist_missing_required_key", "CFBundleVersion", {}},
        {std::nullopt, "plain", {}},
        {"binary_private_api_symbols",
         EvidenceCodec::encode("_x", EvidenceCodec::makeSource("Demo", "UIKit", "Demo.app/Demo")),
         {QStringLiteral("File: Demo"), QStringLiteral("Framework: UIKit"), QStringLiteral("Path: Demo.app/Demo")}},
        {"binary_private_api_symbols", "_y" + std::string(EvidenceCodec::marker) + "somewhere else",
         {QStringLiteral("Source: somewhere else")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.evidence);
        IssueRowView row(makeIssue(Severity::warning, "t", c.code, {c.evidence}), language);
        row.setExpanded(true);
        // One evidence string gives one list of source lines, possibly empty.
        ASSERT_EQ(row.evidenceSourceLines().size(), 1u);
        EXPECT_EQ(row.evidenceSourceLines().front(), c.lines);
    }
}

TEST_F(IssueViewsTest, CopyingPutsExactlyTheTextOnTheClipboardAndConfirms)
{
    // The first and third evidence strings hold the same value, once encoded with a source and
    // once plain.
    ScanIssue issue = makeIssue(Severity::critical, "Secret", "hardcoded_secret_detected",
                                {EvidenceCodec::encode("AKIA123", EvidenceCodec::makeSource("Demo", std::nullopt,
                                                                                          std::nullopt)),
                                 "other", "AKIA123"});
    // The details begin with an empty line and a line of spaces, so the confirmation must skip to
    // the first line with text.
    issue.details = "\n  \nsecond line\nthird";
    IssueRowView row(issue, language);
    row.setExpanded(true);
    EXPECT_EQ(row.confirmationText(), QString());
    // Clicking the encoded evidence copies only its value; both entries whose value equals the
    // copied text are marked, giving true, false, true.
    row.clickEvidence(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AKIA123"));
    EXPECT_EQ(row.evidenceChecked(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(row.confirmationText(), QStringLiteral("Copied: AKIA123"));

    row.copyTextWithConfirmation(QString::fromStdString(issue.details));
    EXPECT_EQ(row.confirmationText(), QStringLiteral("Copied: second line"));
    // Copying text that matches no evidence clears every mark.
    EXPECT_EQ(row.evidenceChecked(), (std::vector<bool>{false, false, false}));

    // A card without evidence confirms in its header too.
    IssueRowView bare(makeIssue(Severity::info, "No evidence here"), language);
    // Without evidence, the title copy still sets the header's confirmation.
    bare.copy(IssueRowView::CopyTarget::title);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), bare.titleText());
    EXPECT_EQ(bare.confirmationText(), QStringLiteral("Copied: No evidence here"));
}

TEST_F(IssueViewsTest, ClickingTheHeaderOpensTheCardAndCopyingGoesThroughButtonsAndTheMenu)
{
    ScanIssue issue = makeIssue(Severity::critical, "Secret", std::nullopt, {"AKIA123", "other"});
    IssueRowView row(issue, language);
    // The height the card reports for a 700 pixel width, so the header lies at a known place.
    row.resize(700, row.heightForWidth(700));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // A known clipboard text shows that opening and closing the card copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));

    // The title, and the header beside it, open and close the card; nothing
    // is copied by that.
    row.clickTitle();
    EXPECT_TRUE(row.isExpanded());
    row.clickTitle();
    EXPECT_FALSE(row.isExpanded());
    // A click at mid-width, 14 pixels down, lands in the header beside the title and opens the
    // card as the title does.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() / 2, 14));
    EXPECT_TRUE(row.isExpanded());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));

    // The evidence entry appears in the context menu only when the finding has evidence, as the
    // bare card shows.
    EXPECT_EQ(row.contextMenuTexts(),
              (QStringList{QStringLiteral("Copy Title"), QStringLiteral("Copy Evidence"),
                           QStringLiteral("Copy Finding as Text")}));
    IssueRowView bare(makeIssue(Severity::info, "Bare"), language);
    EXPECT_EQ(bare.contextMenuTexts(),
              (QStringList{QStringLiteral("Copy Title"), QStringLiteral("Copy Finding as Text")}));

    struct Case {
        const char* button;
        IssueRowView::CopyTarget target;
        QString clipboard;
        QString note;
    };
    // The finding text is severity and title, category, then summary, details, recommendation and
    // evidence sections separated by blank lines; its confirmation uses only the first line.
    const Case cases[] = {
        {"Copy Title", IssueRowView::CopyTarget::title, QStringLiteral("Secret"), QStringLiteral("Copied: Secret")},
        {"Copy Evidence", IssueRowView::CopyTarget::evidence, QStringLiteral("AKIA123\nother"),
         QStringLiteral("Copied: AKIA123")},
        {"Copy Finding as Text", IssueRowView::CopyTarget::finding,
         QStringLiteral("[CRITICAL] Secret\nSecurity\n\nA short summary of Secret.\n\nDetails\nWhat was found for "
                        "Secret.\n\nRecommendation\nWhat to change about Secret.\n\nEvidence\n- AKIA123\n- other"),
         QStringLiteral("Copied: [CRITICAL] Secret")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QToolButton* button = nullptr;
        // Finds the button by its English text; if several match, the last one is taken.
        for (QToolButton* b : row.findChildren<QToolButton*>()) {
            if (b->text() == QLatin1String(c.button)) button = b;
        }
        ASSERT_NE(button, nullptr);
        // Clearing first keeps a value left from the previous case from passing the check.
        QGuiApplication::clipboard()->clear();
        button->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        // textFor must build the same text the button put on the clipboard.
        EXPECT_EQ(row.textFor(c.target), c.clipboard);
        EXPECT_EQ(row.confirmationText(), c.note);
    }
    // The note is in the header, so it shows on a closed card too.
    row.setExpanded(false);
    EXPECT_FALSE(row.confirmationText().isEmpty());
}

TEST_F(IssueViewsTest, ListSearchesSortsAndOpensEveryCard)
{
    ScanIssue ats = makeIssue(Severity::warning, "Transport security", std::nullopt, {"NSAllowsArbitraryLoads"});
    ats.category = "Network";
    ScanIssue secret = makeIssue(Severity::critical, "Hard-coded key", std::nullopt, {"AKIA123"});
    secret.category = "Security";
    ScanIssue icon = makeIssue(Severity::info, "App icon", std::nullopt, {});
    icon.category = "Assets";
    icon.summary = "The icon has an alpha channel.";
    ScanIssue privacy = makeIssue(Severity::critical, "Privacy manifest missing", std::nullopt, {});
    privacy.category = "Privacy";
    IssueListView list(language);
    list.resize(1000, 700);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Report order is Network, Security, Assets, Privacy, which the report sort must keep.
    list.setState(makeReport(70, {ats, secret, icon, privacy}), false);
    auto titles = [&list] {
        QStringList shown;
        for (const ScanIssue* issue : list.matchingIssues()) shown.append(QString::fromStdString(issue->title));
        return shown;
    };

    struct SearchCase {
        const char* text;
        QStringList titles;
    };
    const SearchCase searches[] = {
        {"", {"Transport security", "Hard-coded key", "App icon", "Privacy manifest missing"}},
        {"akia", {"Hard-coded key"}},                     // evidence
        {"ALPHA CHANNEL", {"App icon"}},                  // summary, any letter case
        {"manifest", {"Privacy manifest missing"}},       // title
        {"security", {"Transport security"}},             // title only, not the category
        {"nothing like this", {}},
    };
    auto* field = list.findChild<QLineEdit*>(QStringLiteral("issueSearch"));
    ASSERT_NE(field, nullptr);
    // keyClicks types one character at a time, so the list filters on every change of text, not
    // only on the final string.
    for (const SearchCase& c : searches) {
        SCOPED_TRACE(c.text);
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(c.text));
        EXPECT_EQ(titles(), c.titles);
        // The empty message shows exactly when the search leaves no finding.
        EXPECT_EQ(list.filterEmptyText().isEmpty(), !c.titles.isEmpty());
    }
    // The search and the severity filter work together.
    list.setSearchText(QStringLiteral("a"));
    list.setFilter(IssueListView::IssueFilter::critical);
    EXPECT_EQ(titles(), (QStringList{"Hard-coded key", "Privacy manifest missing"}));
    list.setFilter(IssueListView::IssueFilter::all);
    // Clears the search and filter so the sort cases see all four findings.
    list.setSearchText({});

    struct SortCase {
        IssueListView::SortOrder order;
        QStringList titles;
    };
    // Severity puts critical first, and the two critical findings keep report order among
    // themselves; category sorts Assets, Network, Privacy, Security; title sorts alphabetically;
    // report keeps the input order.
    const SortCase sorts[] = {
        {IssueListView::SortOrder::severity,
         {"Hard-coded key", "Privacy manifest missing", "Transport security", "App icon"}},
        {IssueListView::SortOrder::category,
         {"App icon", "Transport security", "Privacy manifest missing", "Hard-coded key"}},
        {IssueListView::SortOrder::title,
         {"App icon", "Hard-coded key", "Privacy manifest missing", "Transport security"}},
        {IssueListView::SortOrder::report,
         {"Transport security", "Hard-coded key", "App icon", "Privacy manifest missing"}},
    };
    auto* sort = list.findChild<QComboBox*>(QStringLiteral("issueSort"));
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->count(), 4);
    for (const SortCase& c : sorts) {
        SCOPED_TRACE(sort->itemText(int(c.order)).toStdString());
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // signal is emitted by hand; the combo indices match the enum values.
        sort->setCurrentIndex(int(c.order));
        emit sort->activated(int(c.order));
        EXPECT_EQ(list.sortOrder(), c.order);
        EXPECT_EQ(titles(), c.titles);
        std::vector<QString> shown;
        for (IssueRowView* row : list.rows()) shown.push_back(row->titleText());
        ASSERT_FALSE(shown.empty());
        // The first card made must agree with the first matching finding after each sort.
        EXPECT_EQ(shown.front(), c.titles.front());
    }

    // Expand All and Collapse All reach every card, also those made later.
    QPushButton* expandAll = nullptr;
    QPushButton* collapseAll = nullptr;
    for (QPushButton* b : list.findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Expand All")) expandAll = b;
        if (b->text() == QLatin1String("Collapse All")) collapseAll = b;
    }
    ASSERT_NE(expandAll, nullptr);
    ASSERT_NE(collapseAll, nullptr);
    expandAll->click();
    // showRow makes cards that did not exist when the button was clicked, so expansion must be
    // stored per finding.
    for (std::size_t i = 0; i < list.matchingCount(); ++i) EXPECT_TRUE(list.showRow(i)->isExpanded()) << i;
    collapseAll->click();
    for (std::size_t i = 0; i < list.matchingCount(); ++i) EXPECT_FALSE(list.showRow(i)->isExpanded()) << i;
}

TEST_F(SmallViewsTest, DropZoneRefusesDropsAndClicksWhileScanning)
{
    DropZoneView zone(language);
    int asked = 0;
    int picks = 0;
    // The drop callback counts its calls and reports success through the comma operator.
    zone.dropAction = [&](const QMimeData*) { return ++asked, true; };
    QObject::connect(&zone, &DropZoneView::pickRequested, [&] { ++picks; });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/A.ipa"))});
    zone.resize(600, 140);

    // The second argument set to true is the scanning state, which locks both drops and clicks.
    zone.setState({}, true, QStringLiteral("dropzone.hint"));
    // A locked zone refuses the drop without calling the callback, and the click emits no pick
    // request.
    EXPECT_FALSE(zone.handleDrop(&data));
    QTest::mouseClick(&zone, Qt::LeftButton);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(zone.hintText(), QStringLiteral("Scanning... input is locked"));

    zone.setState({}, false, QStringLiteral("dropzone.hint"));
    EXPECT_TRUE(zone.handleDrop(&data));
    QTest::mouseClick(&zone, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(picks, 1);
    // The fake callback changes nothing and the state was given an empty first argument, so the
    // input text stays at its placeholder.
    EXPECT_EQ(zone.inputText(), QStringLiteral("No file selected"));
}

TEST_F(SmallViewsTest, DropZoneHighlightsATakenDragAndRefusesOtherTypesDuringIt)
{
    DropZoneView zone(language);
    zone.resize(600, 140);
    // Only .ipa paths are accepted here, so notes.txt is refused.
    zone.acceptsPath = [](const QString& path) { return path.endsWith(QLatin1String(".ipa")); };
    int dropped = 0;
    zone.dropAction = [&](const QMimeData*) { return ++dropped, true; };
    zone.setState({}, false, QStringLiteral("dropzone.hint"));

    struct Case {
        const char* path;
        DropZoneView::DragState state;
        const char* hint;
        bool moveAccepted;
    };
    const Case cases[] = {
        {"/in/Demo.ipa", DropZoneView::DragState::accepted, "Drop to choose Demo.ipa", true},
        {"/in/notes.txt", DropZoneView::DragState::refused,
         "notes.txt cannot be scanned: choose an .xcodeproj, .xcworkspace, .app or .ipa", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromUtf8(c.path))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the drag straight to the zone, without a real drag and drop session.
        QCoreApplication::sendEvent(&zone, &enter);
        EXPECT_TRUE(enter.isAccepted()); // a target either way, to hear the drag leave
        EXPECT_EQ(zone.dragState(), c.state);
        EXPECT_EQ(zone.dragHintText(), QString::fromUtf8(c.hint));
        QDragMoveEvent move(QPoint(60, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &move);
        // Unlike the enter event, the move event is accepted only for a path the zone will take.
        EXPECT_EQ(move.isAccepted(), c.moveAccepted);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&zone, &leave);
        EXPECT_EQ(zone.dragState(), DropZoneView::DragState::none);
        EXPECT_EQ(zone.dragHintText(), QString());
        // After the drag leaves, the hint falls back to the idle text in both cases.
        EXPECT_EQ(zone.hintText(), QStringLiteral("Drop or click to choose .xcodeproj / .xcworkspace / .app / .ipa"));
    }

    // A refused file that is dropped anyway does not reach the view model.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(QStringLiteral("/in/notes.txt"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    // The refused path is dropped anyway; the callback is not reached and the highlight is
    // cleared.
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &drop);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(zone.dragState(), DropZoneView::DragState::none);

    // While scanning a drag is not taken at all.
    zone.setState({}, true, QStringLiteral("dropzone.hint"));
    QMimeData ipa;
    ipa.setUrls({QUrl::fromLocalFile(QStringLiteral("/in/Demo.ipa"))});
    QDragEnterEvent locked(QPoint(50, 50), Qt::CopyAction, &ipa, Qt::LeftButton, Qt::NoModifier);
    // A new QEvent starts accepted, so it is ignored first; isAccepted then reflects only what the
    // locked zone did.
    locked.ignore();
    QCoreApplication::sendEvent(&zone, &locked);
    EXPECT_FALSE(locked.isAccepted());
}

// With nothing recorded the card shows one placeholder line.
TEST_F(SmallViewsTest, ActivityListShowsTheNewestTwelveEvents)
{
    ProgressCard card(language);
    card.setExpanded(true);
    EXPECT_EQ(card.activityLines(), QStringList{QStringLiteral("• No activity yet")});
    QStringList events;
    for (int i = 1; i <= 20; ++i) events.append(QStringLiteral("event %1").arg(i));
    // Twenty events with the scanning flag set; the newest twelve are events 9 to 20, as 20 minus
    // 12 plus 1 is 9.
    card.setState(true, 0.4, QStringLiteral("Running scanning rules"), events, false);
    const QStringList lines = card.activityLines();
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.front(), QStringLiteral("• event 9"));
    EXPECT_EQ(lines.back(), QStringLiteral("• event 20"));
    EXPECT_EQ(card.runButton()->text(), QStringLiteral("Scanning..."));
    // While scanning, the run button reads Scanning and is disabled.
    EXPECT_FALSE(card.runButton()->isEnabled());
}

TEST_F(SmallViewsTest, BuildLogShowsThePlaceholderAndAppendsOnlyWhatIsNew)
{
    BuildLogView view(language);
    EXPECT_EQ(view.shownText(), QStringLiteral("No build logs yet."));
    EXPECT_FALSE(view.saveButton()->isEnabled());

    view.setLog(QStringLiteral("line 1\n"), true);
    EXPECT_TRUE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.shownText(), QStringLiteral("line 1\n"));
    view.setLog(QStringLiteral("line 1\nline 2\n"), true);
    EXPECT_EQ(view.shownText(), QStringLiteral("line 1\nline 2\n"));
    // The new log does not continue the shown text, so it replaces it whole instead of being
    // appended.
    view.setLog(QStringLiteral("[trimmed]\nline 2\nline 3"), true);
    EXPECT_EQ(view.shownText(), QStringLiteral("[trimmed]\nline 2\nline 3"));

    view.textArea()->setFocus();
    // Typing into the log area leaves the text unchanged.
    QTest::keyClicks(view.textArea(), QStringLiteral("typed"));
    EXPECT_EQ(view.shownText(), QStringLiteral("[trimmed]\nline 2\nline 3"));

    // An empty log with the flag false brings back the placeholder and disables saving.
    view.setLog(QString(), false);
    EXPECT_EQ(view.shownText(), QStringLiteral("No build logs yet."));
    EXPECT_FALSE(view.saveButton()->isEnabled());
    language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_EQ(view.shownText(), QString::fromUtf8("Chưa có nhật ký build."));
}

TEST_F(SmallViewsTest, BuildLogColoursMarkedLinesSearchesAndJumpsToTheFirstError)
{
    BuildLogView view(language);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.firstErrorButton()->isEnabled());
    QString log;
    // Two hundred ordinary lines put the warning and the errors well below the first screen, so
    // jumping to the first error must scroll.
    for (int i = 0; i < 200; ++i) log += QStringLiteral("CompileSwift normal arm64 File%1.swift\n").arg(i);
    log += QStringLiteral("/src/A.swift:3:1: warning: unused variable 'x'\n");
    log += QStringLiteral("/src/B.swift:9:5: error: cannot find 'y' in scope\n");
    log += QStringLiteral("ld: error: linker failed\n** BUILD FAILED **\n");
    view.setLog(log, true);
    EXPECT_TRUE(view.firstErrorButton()->isEnabled());

    // The colour of each kind of line, as the highlighter formats it.
    const auto colourOf = [&](const QString& start) {
        for (QTextBlock block = view.textArea()->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().startsWith(start)) continue;
            const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
            return formats.isEmpty() ? QColor() : formats.front().format.foreground().color();
        }
        return QColor(Qt::magenta);
    };
    EXPECT_EQ(colourOf(QStringLiteral("/src/B.swift")), theme::red());
    EXPECT_EQ(colourOf(QStringLiteral("ld: error")), theme::red());
    EXPECT_EQ(colourOf(QStringLiteral("/src/A.swift")), theme::orange());
    EXPECT_EQ(colourOf(QStringLiteral("CompileSwift")), QColor());

    view.firstErrorButton()->click();
    EXPECT_EQ(view.currentLine(), QStringLiteral("/src/B.swift:9:5: error: cannot find 'y' in scope"));
    // The cursor rectangle must overlap the viewport, which shows the error line was scrolled into
    // view.
    EXPECT_TRUE(view.textArea()->cursorRect().intersects(view.textArea()->viewport()->rect()));

    // Typing searches from the top; Return goes on to the next match, then
    // round to the first.
    view.searchField()->setFocus();
    // Searching from the top finds File19 first; the later matches are File190 to File199.
    QTest::keyClicks(view.searchField(), QStringLiteral("File19"));
    EXPECT_EQ(view.currentLine(), QStringLiteral("CompileSwift normal arm64 File19.swift"));
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    EXPECT_EQ(view.currentLine(), QStringLiteral("CompileSwift normal arm64 File190.swift"));
    // Ten more presses pass File191 to File199 and the tenth wraps round to File19.
    for (int i = 0; i < 10; ++i) QTest::keyClick(view.searchField(), Qt::Key_Return);
    EXPECT_EQ(view.currentLine(), QStringLiteral("CompileSwift normal arm64 File19.swift"));
    view.searchField()->clear();
    QTest::keyClicks(view.searchField(), QStringLiteral("no such text"));
    EXPECT_FALSE(view.findNext());

    // A log without error lines disables the jump button again.
    view.setLog(QStringLiteral("all fine\n"), true);
    EXPECT_FALSE(view.firstErrorButton()->isEnabled());
}

TEST(Window, BuildLogSaysThatOnlyProjectsAreBuilt)
{
    WindowHarness h;
    EXPECT_EQ(h.window->buildLog()->shownText(), QStringLiteral("No build logs yet."));
    // The report's input is an .ipa, so the log screen explains that nothing was built.
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity())); // an .ipa
    EXPECT_EQ(h.window->buildLog()->shownText(),
              QStringLiteral("Only projects are built: an .app or .ipa is scanned as it is, so there is no build log."));
    h.language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_TRUE(h.window->buildLog()->shownText().startsWith(QString::fromUtf8("Chỉ project mới được build")));
}

TEST(Window, StartsOnTheDashboardAndShowsExportOnlyWithAReport)
{
    WindowHarness h;
    EXPECT_EQ(h.window->selectedNavigation(), ContentView::NavigationItem::dashboard);
    EXPECT_FALSE(h.window->exportAction()->isVisible());
    // The window keeps a minimum size of 900 by 600.
    EXPECT_EQ(h.window->minimumSize(), QSize(900, 600));
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Korvane"));

    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    EXPECT_TRUE(h.window->exportAction()->isVisible());
    EXPECT_TRUE(h.window->exportAction()->isEnabled());
    // View Issues opens the issues screen filtered to the worst severity present.
    h.window->dashboard()->riskCard()->viewIssuesButton()->click();
    EXPECT_EQ(h.window->selectedNavigation(), ContentView::NavigationItem::issues);
    // At the worst severity present: the two critical findings.
    EXPECT_EQ(h.window->issueList()->filter(), IssueListView::IssueFilter::critical);
    EXPECT_EQ(h.window->issueList()->matchingCount(), 2u);

    // Dropping another input clears the report, so export hides and the list returns to its
    // no-report placeholder.
    ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/work/Other.ipa")}));
    EXPECT_FALSE(h.window->exportAction()->isVisible());
    EXPECT_EQ(h.window->issueList()->content(), IssueListView::Content::noReport);
}

TEST(Window, ExtendedChecksToggleIsStoredAndReachesTheNextScanOnly)
{
    WindowHarness h;
    QAction* toggle = h.window->extendedChecksAction();
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), QStringLiteral("Extended Checks"));
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));

    // The first scan above ran with the toggle off, so the two recorded calls show the change
    // reaching only the next scan.
    toggle->trigger();
    EXPECT_TRUE(h.viewModel().extendedChecks());
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    const auto calls = h.vm.scanner->scanCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].extendedChecks);
    EXPECT_TRUE(calls[1].extendedChecks);

    // The next start of the application finds the choice, and the window shows it.
    AppViewModel restarted(h.vm.scanner, h.vm.panels, h.vm.notifier);
    EXPECT_TRUE(restarted.extendedChecks());
    restarted.setExtendedChecks(false);
    // Turning the choice off in one view model is stored, so yet another new one reads false.
    EXPECT_FALSE(AppViewModel(h.vm.scanner, h.vm.panels, h.vm.notifier).extendedChecks());
    // A change made on the view model must reach the action's checked state.
    h.viewModel().setExtendedChecks(false);
    EXPECT_FALSE(toggle->isChecked());

    h.language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_EQ(toggle->text(), QString::fromUtf8("Kiểm tra mở rộng"));
    EXPECT_TRUE(toggle->toolTip().contains(QStringLiteral("App Store Connect")));
}

TEST(Window, ReviewChecksToggleIsStoredApartFromExtendedChecks)
{
    WindowHarness h;
    QAction* toggle = h.window->reviewChecksAction();
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), QStringLiteral("Review Checks"));

    toggle->trigger();
    EXPECT_TRUE(h.viewModel().reviewChecks());
    // The review choice is stored apart, so turning it on leaves the extended checks off.
    EXPECT_FALSE(h.viewModel().extendedChecks());
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    const auto calls = h.vm.scanner->scanCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].reviewChecks);
    EXPECT_FALSE(calls[0].extendedChecks);

    // After a restart both choices come back as they were stored.
    AppViewModel restarted(h.vm.scanner, h.vm.panels, h.vm.notifier);
    EXPECT_TRUE(restarted.reviewChecks());
    EXPECT_FALSE(restarted.extendedChecks());
    restarted.setReviewChecks(false);
    EXPECT_FALSE(AppViewModel(h.vm.scanner, h.vm.panels, h.vm.notifier).reviewChecks());
    h.viewModel().setReviewChecks(false);
    EXPECT_FALSE(toggle->isChecked());

    h.language.setSelectedLanguage(AppLanguage::vi);
    EXPECT_EQ(toggle->text(), QString::fromUtf8("Kiểm tra xét duyệt"));
}

TEST(Window, ExtendedChecksToggleKeepsWorkingWhenThePreferencesCannotBeWritten)
{
    WindowHarness h;
    // A file where the preferences folder should be: every write fails.
    const std::filesystem::path folder = h.vm.environment.preferencesFile().parent_path();
    // Makes the folder's parent, then a plain file where the folder itself should be, so the
    // preferences folder cannot be created or written.
    std::filesystem::create_directories(folder.parent_path());
    { std::ofstream blocker(folder); }
    // The choice still holds in memory and reaches the next scan even though storing it fails.
    h.window->extendedChecksAction()->trigger();
    EXPECT_TRUE(h.viewModel().extendedChecks());
    ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
    EXPECT_TRUE(h.vm.scanner->scanCalls().back().extendedChecks);
}

TEST(Window, ChoosingALanguageRelabelsEveryScreenAtOnce)
{
    WindowHarness h;
    ASSERT_EQ(h.window->languageActions().size(), 3);
    // Three language entries exist; index 2 is Vietnamese and index 1 English.
    h.window->languageActions()[2]->trigger(); // Vietnamese
    EXPECT_EQ(h.language.selectedLanguage(), AppLanguage::vi);

    EXPECT_EQ(h.window->sidebar()->item(0)->text(), QString::fromUtf8("Tổng quan"));
    EXPECT_EQ(h.window->sidebar()->item(1)->text(), QString::fromUtf8("Vấn đề"));
    EXPECT_EQ(h.window->sidebarTitle(), QStringLiteral("Korvane"));
    EXPECT_EQ(h.window->toolbarUpdateAction()->text(), QString::fromUtf8("Kiểm tra cập nhật"));
    EXPECT_EQ(h.window->menuUpdateAction()->text(), QString::fromUtf8("Kiểm tra cập nhật"));
    // The language button's text comes from the translation key; the window's title stays the same
    // in every language.
    EXPECT_EQ(h.window->languageButton()->text(), h.language.text("language.title"));
    EXPECT_EQ(h.window->languageActions()[2]->text(), QString::fromUtf8("Tiếng Việt"));
    EXPECT_EQ(h.window->dashboard()->progressCard()->runButton()->text(), QString::fromUtf8("Quét"));
    EXPECT_EQ(h.window->issueList()->titleText(), h.language.text("issues.title"));
    EXPECT_NE(h.window->issueList()->titleText(), QStringLiteral("Detected Issues"));
    EXPECT_EQ(h.window->buildLog()->shownText(), QString::fromUtf8("Chưa có nhật ký build."));

    h.window->languageActions()[1]->trigger(); // English
    EXPECT_EQ(h.window->sidebar()->item(2)->text(), QStringLiteral("Build Logs"));
    EXPECT_EQ(h.window->exportAction()->text(), QStringLiteral("Export JSON"));
}

TEST(Window, ANewErrorReplacesTheSheetAndClosingItDismisses)
{
    WindowHarness h;
    h.window->show();
    int failures = 0;
    // Every scan throws with a numbered message, so each failure gives a different text.
    h.vm.scanner->onScan = [&failures](auto&&...) -> ScanReport {
        throw std::runtime_error("failure number " + std::to_string(++failures));
    };
    ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/work/Demo.ipa")}));
    ASSERT_TRUE(h.vm.scanToEnd());
    ScanErrorSheetView* sheet = h.window->errorSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet has a fixed size of 720 by 430.
    EXPECT_EQ(sheet->size(), QSize(720, 430));
    EXPECT_EQ(sheet->presentation().summary, QStringLiteral("failure number 1"));

    // An input refused while the sheet is up: the same sheet shows the new
    // presentation, and again for a second refusal with the same text.
    const QUuid first = sheet->presentation().id;
    // Queues the file picker's answer; a text file is refused as input, which raises a new error
    // while the sheet is still up.
    h.vm.panels->openAnswers.push_back(QStringLiteral("/work/notes.txt"));
    h.viewModel().pickInputFile();
    EXPECT_EQ(h.window->errorSheet(), sheet);
    EXPECT_NE(sheet->presentation().id, first);
    EXPECT_EQ(sheet->titleLabel()->text(), h.viewModel().errorPresentation()->title);
    const QUuid second = sheet->presentation().id;
    h.vm.panels->openAnswers.push_back(QStringLiteral("/work/notes.txt"));
    h.viewModel().pickInputFile();
    EXPECT_EQ(h.window->errorSheet(), sheet);
    // The same text again still yields a new presentation id, so the sheet refreshes rather than
    // treating it as a repeat.
    EXPECT_NE(sheet->presentation().id, second);

    sheet->copyButton()->click();
    // The copy button puts the presentation's details on the clipboard and leaves the sheet open.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet->presentation().details);
    EXPECT_TRUE(sheet->isVisible());

    // Return accepts the sheet, which dismisses the error in the view model and removes the sheet.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(h.viewModel().errorPresentation().has_value());
    EXPECT_EQ(h.window->errorSheet(), nullptr);

    // The scanner still throws, so scanning again brings up a new sheet that reject can dismiss.
    ASSERT_TRUE(h.vm.scanToEnd());
    ASSERT_NE(h.window->errorSheet(), nullptr);
    h.window->errorSheet()->reject(); // Escape or the window's close button
    EXPECT_FALSE(h.viewModel().errorPresentation().has_value());
}

TEST(Window, TheIssuesScreenKeepsItsStateAcrossScreensTheDashboardFoldsItsActivity)
{
    WindowHarness h;
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    std::vector<ScanIssue> issues;
    // Even indexes are info and odd ones warnings, so the warning at index 12 of the filtered list
    // is Finding 25, since 2 times 12 plus 1 is 25.
    for (int i = 0; i < 60; ++i) issues.push_back(makeIssue(i % 2 ? Severity::warning : Severity::info, "Finding " + std::to_string(i)));
    ASSERT_TRUE(h.scanInto(makeReport(50, issues)));
    h.window->dashboard()->progressCard()->setExpanded(true);
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    IssueListView* list = h.window->issueList();
    list->setFilter(IssueListView::IssueFilter::warning);
    list->showRow(12)->setExpanded(true); // "Finding 25"
    // Saves the list position to compare after each round trip through another screen.
    const CardListView::Position place = list->cardList()->position();
    // Leaves for the logs and then the dashboard, each time coming back to issues with the filter,
    // position and open card unchanged.
    for (ContentView::NavigationItem other : {ContentView::NavigationItem::logs, ContentView::NavigationItem::dashboard}) {
        h.window->setSelectedNavigation(other);
        h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
        EXPECT_EQ(list->filter(), IssueListView::IssueFilter::warning);
        EXPECT_EQ(list->cardList()->position().top, place.top);
        ASSERT_FALSE(list->rows().empty());
        EXPECT_EQ(list->rows().front()->titleText(), QStringLiteral("Finding 25"));
        EXPECT_TRUE(list->rows().front()->isExpanded());
    }
    h.window->setSelectedNavigation(ContentView::NavigationItem::dashboard);
    // The progress card was expanded before leaving the dashboard; coming back finds it folded.
    EXPECT_FALSE(h.window->dashboard()->progressCard()->isExpanded());
}

} // namespace
} // namespace korvane
