// Texts from the input, the build, the report and the file system in the
// window: shown as they are (never as markup), and never wider than the
// screen that holds them.
#include "app/AppViewModel.h"
#include "app/views/ContentView.h"
#include "app/views/DashboardView.h"
#include "app/views/IssueListView.h"
#include "app/views/components/CardListView.h"
#include "app/views/components/IssueRowView.h"
#include "app/views/components/ProgressCard.h"
#include "core/evidence/EvidenceCodec.h"

#include "WindowTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::makeIssue;
using test::makeReport;
using test::WindowHarness;
using test::waitUntil;

// The same markup is appended to every text the tests feed in, so one substring check finds it
// wherever it lands. The search in findMarkup looks only for the bold opening tag.
const std::string markup = "<b>Bold</b> <i>tag</i>";
const QString markupText = QString::fromStdString(markup);

// Every label under the widget that shows the markup, and whether it shows
// it as plain text; every tooltip that would render it.
struct MarkupFindings {
    // Holds texts of QLabels that contain the bold tag and use Qt::PlainText, which shows the tags
    // literally.
    QStringList plain;
    // Holds texts of QLabels that contain the bold tag but use any other text format, where Qt may
    // render the tags; any entry here fails the tests.
    QStringList styled;
    // Tooltips are taken from every widget, not just labels, because a tooltip has no text-format
    // setting of its own.
    QStringList styledToolTips;
};

// Walks root and all its descendants in one flat pass. A label whose text lacks the bold tag is
// skipped, so the result lists only the places the markup reached.
MarkupFindings findMarkup(const QWidget* root)
{
    MarkupFindings found;
    // Root is added first because findChildren returns descendants only. Without it, a root that
    // is itself a label or has a tooltip would be missed.
    QList<const QWidget*> widgets{root};
    // findChildren searches recursively by default, so widgets nested inside layouts, cards and
    // scroll areas are included.
    for (const QWidget* child : root->findChildren<const QWidget*>()) widgets.append(child);
    for (const QWidget* widget : widgets) {
        if (widget->toolTip().contains(QStringLiteral("<b>"))) found.styledToolTips.append(widget->toolTip());
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (!label || !label->text().contains(QStringLiteral("<b>"))) continue;
        (label->textFormat() == Qt::PlainText ? found.plain : found.styled).append(label->text());
    }
    return found;
}

// Builds a one-issue report in which every text the issue row shows carries the markup: title,
// category, summary, details, recommendation, a plain evidence value, and an encoded entry whose
// key, source file and frame include it.
ScanReport markupReport()
{
    ScanIssue issue = makeIssue(
        Severity::critical, "Title " + markup, "ats_custom_markup",
        {"value " + markup, EvidenceCodec::encode("key " + markup, EvidenceCodec::makeSource("Info " + markup + ".plist",
                                                                                            "Frame" + markup, std::nullopt))});
    issue.category = "Category " + markup;
    issue.summary = "Summary " + markup;
    issue.details = "Details " + markup;
    issue.recommendation = "Fix " + markup;
    return makeReport(40, {issue});
}

// Runs one scan through the whole window with markup in the dropped file name, progress stage,
// build log and report fields, and then in a thrown error. It checks that each label holding the
// markup is plain text and that no tooltip carries it.
TEST(WindowText, MarkupFromInputBuildReportAndErrorsIsShownAsPlainText)
{
    test::TemporaryDirectory folder{"korvane-markup-"};
    // A name with a tag in it (a closing tag would be a folder): the
    // compact drop zone shows the name alone.
    const fs::path input = folder / "<b>App.ipa";
    // Creates the file so the dropped URL names a real file on disk.
    std::ofstream(input) << "PK";

    WindowHarness h;
    h.window->show();
    // The fake scanner reports one progress stage and one build-log line, each with the markup,
    // before returning the report.
    h.vm.scanner->onScan = [](const fs::path&, const std::optional<std::string>&,
                              ScannerServicing::ProgressCallback progress,
                              ScannerServicing::BuildLogCallback log) {
        progress({"Stage " + markup, 0.5});
        log("build line " + markup + "\n");
        return markupReport();
    };
    ASSERT_TRUE(h.vm.drop({QUrl::fromLocalFile(QString::fromStdString(input.string()))}));
    ASSERT_TRUE(h.vm.scanToEnd());
    // Opens the progress card and the first issue row, so the search below covers them in their
    // expanded state.
    h.window->dashboard()->progressCard()->setExpanded(true);
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    ASSERT_FALSE(h.window->issueList()->rows().empty());
    h.window->issueList()->rows().front()->setExpanded(true);

    // The activity is a plain-text view: the tags are there as typed.
    auto* activity = h.window->dashboard()->progressCard()->findChild<QTextEdit*>(QStringLiteral("activity"));
    ASSERT_NE(activity, nullptr);
    // The dashboard redraws on a zero timer after the scan's last event.
    waitUntil([&] { return activity->toPlainText().contains(QStringLiteral("Stage ") + markupText); });
    // The failure message adds the view model's scan events, which shows whether the line reached
    // the model but not the view.
    EXPECT_TRUE(activity->toPlainText().contains(QStringLiteral("build line ") + markupText))
        << activity->toPlainText().toStdString() << " | " << h.viewModel().scanEvents().join(QStringLiteral(" / ")).toStdString();
    // The waitUntil result above is not asserted, so this check records a failure if the wait
    // timed out.
    EXPECT_TRUE(activity->toPlainText().contains(QStringLiteral("Stage ") + markupText));

    MarkupFindings found = findMarkup(h.window.get());
    EXPECT_TRUE(found.styled.isEmpty()) << found.styled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(found.styledToolTips.isEmpty()) << found.styledToolTips.join(QStringLiteral(" | ")).toStdString();
    // The drop zone's file name, the category, title, summary, details,
    // recommendation and the evidence's source lines.
    for (const QString& expected : {QStringLiteral("<b>App.ipa"), QStringLiteral("Category ") + markupText,
                                    QStringLiteral("Title ") + markupText, QStringLiteral("Summary ") + markupText,
                                    QStringLiteral("Details ") + markupText, QStringLiteral("Fix ") + markupText}) {
        // A substring match lets the field appear inside a longer label text.
        const bool shown = std::any_of(found.plain.begin(), found.plain.end(),
                                       [&](const QString& text) { return text.contains(expected); });
        EXPECT_TRUE(shown) << expected.toStdString() << " in " << found.plain.join(QStringLiteral(" | ")).toStdString();
    }

    // The evidence's source lines: elided labels, plain text.
    IssueRowView* row = h.window->issueList()->rows().front();
    // There is one source list per evidence entry. Index 1 is the encoded entry, whose source file
    // name carries the markup.
    const std::vector<QStringList> sources = row->evidenceSourceLines();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_TRUE(sources[1].join(QLatin1Char('\n')).contains(QStringLiteral("Info ") + markupText));
    // Every eliding label in the row must be plain text, not only those holding markup.
    for (const ElidingLabel* line : row->findChildren<ElidingLabel*>()) EXPECT_EQ(line->textFormat(), Qt::PlainText);

    // An error whose message is markup.
    h.vm.scanner->onScan = [](auto&&...) -> ScanReport { throw std::runtime_error("failed " + markup); };
    ASSERT_TRUE(h.vm.scanToEnd());
    ASSERT_NE(h.window->errorSheet(), nullptr);
    // Only the sheet is searched now, so plain labels in the main window cannot satisfy the
    // non-empty check below.
    found = findMarkup(h.window->errorSheet());
    EXPECT_TRUE(found.styled.isEmpty()) << found.styled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(found.styledToolTips.isEmpty());
    // Requires the error text to reach at least one plain label, so an empty sheet does not pass
    // trivially.
    EXPECT_FALSE(found.plain.isEmpty());
    h.window->errorSheet()->reject();
}

// A folder ending in .xcodeproj is dropped, and the fake scanner returns one scheme whose name
// carries markup. The picker must list that name exactly as typed.
TEST(WindowText, SchemeNamesWithMarkupAreListedAsTyped)
{
    test::TemporaryDirectory folder{"korvane-markup-"};
    fs::create_directories(folder / "Demo.xcodeproj");
    WindowHarness h;
    h.vm.scanner->onSchemes = [](const fs::path&) { return std::vector<std::string>{"Scheme " + markup}; };
    ASSERT_TRUE(h.vm.drop({QUrl::fromLocalFile(QString::fromStdString((folder / "Demo.xcodeproj").string()))}));
    // Scheme loading may finish after drop returns, so the test waits for the loading flag to
    // clear before reading the picker.
    ASSERT_TRUE(waitUntil([&h] { return !h.viewModel().isLoadingSchemes(); }));
    auto* picker = h.window->dashboard()->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Scheme ") + markupText);
    // findMarkup sees only labels and tooltips. The combo box text is checked through currentText
    // above.
    EXPECT_TRUE(findMarkup(h.window.get()).styled.isEmpty());
}

// A card and its arrow lie inside the list's viewport.
void expectInsideViewport(const IssueRowView* row, const QWidget* viewport)
{
    const QRect area = viewport->rect();
    // Mapping the row's origin into the viewport puts card and area in one frame. QRect::right()
    // is left plus width minus one, so a card exactly as wide as the viewport passes.
    const QRect card(row->mapTo(viewport, QPoint(0, 0)), row->size());
    EXPECT_GE(card.left(), area.left()) << row->titleText().left(40).toStdString();
    EXPECT_LE(card.right(), area.right()) << row->titleText().left(40).toStdString();
    // The arrow is checked on its own, because a child's geometry is not bounded by its parent's,
    // so a card inside the viewport does not prove its arrow is.
    const auto* arrow = row->findChild<QToolButton*>(QStringLiteral("disclosure"));
    ASSERT_NE(arrow, nullptr);
    const QRect arrowBox(arrow->mapTo(viewport, QPoint(0, 0)), arrow->size());
    EXPECT_GE(arrowBox.left(), area.left());
    EXPECT_LE(arrowBox.right(), area.right());
}

TEST(WindowText, LongTextsKeepEveryCardAndArrowInsideTheListAtTheMinimumSize)
{
    // The path contains a 2000-character run with no spaces, so it cannot wrap at word boundaries.
    // longWords, "word0 word1 … word119 ", can wrap only at spaces.
    const std::string longPath = "/var/folders/" + std::string(2000, 'x') + "/Korvane_IPA_1/Payload/Demo.app/Demo";
    const std::string longWords = [] {
        std::string text;
        for (int i = 0; i < 120; ++i) text += "word" + std::to_string(i) + " ";
        return text;
    }();
    ScanIssue secret = makeIssue(Severity::critical, "Secret in " + longPath, "hardcoded_secrets",
                                 {longPath, EvidenceCodec::encode(longPath, EvidenceCodec::makeSource(longPath, longPath,
                                                                                                     longPath))});
    secret.summary = longWords;
    secret.details = "Found in " + longPath + "\n" + longWords;
    ScanIssue plain = makeIssue(Severity::warning, "A short title");

    WindowHarness h;
    // Resizing before show means the first layout already happens at the smallest allowed size.
    h.window->resize(ContentView::minimumWidth, ContentView::minimumHeight);
    h.window->show();
    // Waits until the window is on screen, so the geometry read later comes from a real layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    ASSERT_TRUE(h.scanInto(makeReport(70, {secret, plain})));
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    IssueListView* list = h.window->issueList();
    ASSERT_EQ(list->matchingCount(), 2u);
    const auto* scroll = list->cardList();
    ASSERT_NE(scroll, nullptr);
    // Each row comes from showRow and is checked for null, rather than assuming both rows already
    // exist. processEvents lets the expansion's layout apply before measuring.
    for (std::size_t i = 0; i < 2; ++i) {
        IssueRowView* row = list->showRow(i);
        ASSERT_NE(row, nullptr);
        row->setExpanded(true);
        QCoreApplication::processEvents();
        expectInsideViewport(row, scroll->viewport());
    }
    IssueRowView* first = list->showRow(0);
    IssueRowView* second = list->showRow(1);

    // The whole title is there, wrapped, not cut: the card is taller than
    // a line.
    EXPECT_EQ(first->titleText(), QString::fromStdString("Secret in " + longPath));
    EXPECT_GT(first->height(), second->height());

    // The open card closes with its arrow.
    list->showRow(0);
    // The row was shown again just before this, so the arrow is in view. mouseClick sends a press
    // and release at the arrow's centre.
    auto* arrow = first->findChild<QToolButton*>(QStringLiteral("disclosure"));
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_FALSE(first->isExpanded());

    // The error sheet wraps long lines.
    h.vm.scanner->onScan = [longPath](auto&&...) -> ScanReport { throw std::runtime_error("cannot read " + longPath); };
    ASSERT_TRUE(h.vm.scanToEnd());
    ASSERT_NE(h.window->errorSheet(), nullptr);
    auto* details = h.window->errorSheet()->findChild<QPlainTextEdit*>();
    ASSERT_NE(details, nullptr);
    // Any wrap mode other than NoWrap passes. WrapAtWordBoundaryOrAnywhere is required because the
    // path has long runs with no spaces to break at.
    EXPECT_NE(details->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(details->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    h.window->errorSheet()->reject();
}

// Evidence paths under the scratch extraction folder are shown relative to the input archive name.
// The report held by the model keeps the stored strings unchanged.
TEST(WindowText, EvidencePathsAreShownAsReadersFindThemAndExportedAsStored)
{
    const std::string uuid = "0F8E2C44-6D1B-4D0A-9A51-2B7C9E1F3A10";
    // The scratch folder name joins a prefix and an identifier. Neither must reach the displayed
    // text.
    const std::string scratch = "/tmp/Korvane_IPA_" + uuid;
    const std::string plist = scratch + "/Payload/Demo.app/Info.plist";
    ScanReport report = makeReport(
        30, {makeIssue(Severity::warning, "Secret found", "hardcoded_secrets",
                       {plist + " > APIKey",
                        EvidenceCodec::encode("key", EvidenceCodec::makeSource(scratch + "/Payload/Demo.app/Demo",
                                                                               std::nullopt, std::nullopt))})});
    report.inputPath = "/work/Demo.ipa";
    report.appPath = scratch + "/Payload/Demo.app";

    WindowHarness h;
    ASSERT_TRUE(h.scanInto(report));
    h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
    ASSERT_EQ(h.window->issueList()->rows().size(), 1u);
    IssueRowView* row = h.window->issueList()->rows().front();
    row->setExpanded(true);
    // The plist evidence, "/tmp/Korvane_IPA_…/Payload/Demo.app/Info.plist > APIKey", starts under
    // appPath and becomes "Demo.ipa:Payload/Demo.app/Info.plist > APIKey" using the input's file
    // name. The second value, "key", holds no path and is shown unchanged.
    EXPECT_EQ(row->evidenceValues(),
              (QStringList{QStringLiteral("Demo.ipa:Payload/Demo.app/Info.plist > APIKey"), QStringLiteral("key")}));
    const std::vector<QStringList> sources = row->evidenceSourceLines();
    ASSERT_EQ(sources.size(), 2u);
    // The encoded source gives a file but no frame or third part, so its list holds a single line.
    ASSERT_EQ(sources[1].size(), 1);
    EXPECT_TRUE(sources[1].front().contains(QStringLiteral("Demo.ipa:Payload/Demo.app/Demo"))) << sources[1].front().toStdString();
    // Checks that no trace of the scratch folder prefix remains in the shown line.
    EXPECT_FALSE(sources[1].front().contains(QStringLiteral("Korvane_IPA_")));

    // The model, and with it the JSON export, keeps the stored paths.
    EXPECT_EQ(h.viewModel().report()->issues.front().evidence.front(), plist + " > APIKey");
}

} // namespace
} // namespace korvane
