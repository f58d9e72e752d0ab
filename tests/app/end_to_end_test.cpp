// The window over the real scanner service, on the built-in sample archive.
#include "WindowTestSupport.h"

#include "app/KorvaneServiceAdapter.h"
#include "app/views/IssueListView.h"
#include "app/views/components/IssueRowView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace korvane {
namespace {

using namespace korvane::test;

TEST(EndToEnd, TheSampleArchiveShowsItsFindingsOnTheIssuesScreen)
{
    const std::filesystem::path sample = std::filesystem::path(KORVANE_BINARY_DIR) / "samples" / "KorvaneSample.ipa";
    ASSERT_TRUE(std::filesystem::is_regular_file(sample)) << sample;

    LocalizationEnvironment environment;
    auto panels = std::make_shared<ScriptedPanels>();
    auto notifier = std::make_shared<RecordingNotifier>();
    AppViewModel viewModel(KorvaneServiceAdapter::makeDefault(), panels, notifier);
    TemporaryDirectory settings{"korvane-updater-"};
    AppUpdater updater(QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")), QStringLiteral("1.0.0"),
                       QString::fromStdString((settings.path() / "updates.ini").string()));
    LanguageSettings language;
    language.setSelectedLanguage(AppLanguage::en);
    ContentView window(viewModel, updater, language);

    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(sample.string()))});
    ASSERT_TRUE(viewModel.acceptDroppedItems(&drop));
    viewModel.startScan();
    ASSERT_TRUE(waitUntil([&] { return !viewModel.isScanning(); }, 180000));
    ASSERT_FALSE(viewModel.errorPresentation().has_value()) << viewModel.errorPresentation()->details.toStdString();
    ASSERT_TRUE(viewModel.report().has_value());

    window.setSelectedNavigation(ContentView::NavigationItem::issues);
    IssueListView* list = window.issueList();
    ASSERT_EQ(list->content(), IssueListView::Content::list);
    std::set<std::string> codes;
    for (const ScanIssue* issue : list->matchingIssues()) codes.insert(issue->issueCode.value_or(""));
    for (const char* expected : {"ats_arbitrary_loads", "hardcoded_secret_detected"})
        EXPECT_TRUE(codes.contains(expected)) << expected;

    const ReportSummary& summary = viewModel.report()->summary;
    EXPECT_EQ(list->pillTexts().front(), QStringLiteral("Critical %1").arg(summary.criticalCount));

    for (std::size_t i = 0; i < list->matchingCount(); ++i) {
        if (list->matchingIssues()[i]->issueCode != "ats_arbitrary_loads") continue;
        IssueRowView* row = list->showRow(i);
        row->setExpanded(true);
        ASSERT_FALSE(row->evidenceSourceLines().empty());
        EXPECT_TRUE(row->evidenceSourceLines().front().contains(QStringLiteral("File: Info.plist")));
    }
    // The masked credential, never the key in clear.
    for (std::size_t i = 0; i < list->matchingCount(); ++i) {
        if (list->matchingIssues()[i]->issueCode != "hardcoded_secret_detected") continue;
        IssueRowView* row = list->showRow(i);
        row->setExpanded(true);
        EXPECT_FALSE(row->evidenceValues().join(QLatin1Char('\n')).contains(QStringLiteral("AKIAIOSFODNN7EXAMPLE")));
    }

    // The toolbar's extended checks add their findings to the next scan.
    const char* extendedCodes[] = {"required_reason_api_undeclared", "purpose_string_missing",
                                   "third_party_sdk_manifest_missing"};
    for (const char* code : extendedCodes) EXPECT_FALSE(codes.contains(code)) << code;
    window.extendedChecksAction()->trigger();
    viewModel.startScan();
    ASSERT_TRUE(waitUntil([&] { return !viewModel.isScanning(); }, 180000));
    ASSERT_TRUE(viewModel.report().has_value());
    codes.clear();
    for (const ScanIssue* issue : list->matchingIssues()) codes.insert(issue->issueCode.value_or(""));
    for (const char* code : extendedCodes) EXPECT_TRUE(codes.contains(code)) << code;
}

} // namespace
} // namespace korvane
