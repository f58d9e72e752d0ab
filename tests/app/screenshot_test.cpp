// Renders the window in each of its main states, in English and Vietnamese,
// in the dark and the light scheme, to PNG files under the build tree
// (screenshots/; the light scheme's end in .light.png), for people to look at.
#include "WindowTestSupport.h"

#include "app/views/DashboardView.h"
#include "app/views/IssueListView.h"
#include "app/views/ScanErrorSheetView.h"
#include "app/views/components/IssueRowView.h"
#include "app/views/components/ProgressCard.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace korvane {
namespace {

using namespace korvane::test;

// Creates screenshots/ under the build tree on every call; mkpath also succeeds when the folder
// exists, and a failure shows only as a failed save.
QString screenshotFolder()
{
    const QString folder = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Five passes of up to 20 ms let layout, paint and deferred events queued by the scene run before
// the grab.
void settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Settles first so the scene's last changes are painted; grab() captures only the main window, so
// a separate sheet window is composited by hand.
QImage render(WindowHarness& h)
{
    settle();
    QImage image = h.window->grab().toImage();
    if (ScanErrorSheetView* sheet = h.window->errorSheet()) {
        // The sheet is its own window: draw it over the dimmed window.
        QPainter painter(&image);
        // Black at alpha 120 of 255 darkens the whole window by a little under half, as behind a
        // modal sheet.
        painter.fillRect(image.rect(), QColor(0, 0, 0, 120));
        const QImage sheetImage = sheet->grab().toImage();
        // The grab is in device pixels; dividing by devicePixelRatio gives the logical size used
        // for centring. With a 600-wide sheet at ratio 2, the image is 1200 pixels wide, logical
        // width is 600, and on an 800-wide window it is drawn at x = 100, 60 logical pixels from
        // the top.
        const QSizeF logical = QSizeF(sheetImage.size()) / sheetImage.devicePixelRatio();
        painter.drawImage(QPointF((h.window->width() - logical.width()) / 2, 60), sheetImage);
    }
    return image;
}

// prepare brings a fresh harness into the state to capture; finish runs after the image is saved
// and by default does nothing; only the scanning scene needs it, to release its blocked scanner.
struct Scene {
    const char* name;
    std::function<void(WindowHarness&)> prepare;
    std::function<void(WindowHarness&)> finish = [](WindowHarness&) {};
};

// Parameterised over language and scheme; the instantiation at the end makes all four
// combinations.
class Screenshots : public ::testing::TestWithParam<std::tuple<AppLanguage, theme::Scheme>> {};

TEST_P(Screenshots, EveryMainState)
{
    // Shared by the scanning scene's prepare, its finish and the scanner closure, so it stays
    // alive for as long as any of them holds it.
    auto gate = std::make_shared<Gate>();
    const Scene scenes[] = {
        {"no-input", [](WindowHarness&) {}},
        {"project-schemes",
         [](WindowHarness& h) {
             // Three scheme names are reported for the dropped project; the wait below lets their
             // loading finish before the shot.
             h.vm.scanner->onSchemes = [](const std::filesystem::path&) {
                 return std::vector<std::string>{"KorvaneSample", "KorvaneSample Widgets", "KorvaneSampleTests"};
             };
             ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/Users/dev/Projects/KorvaneSample/KorvaneSample.xcodeproj")}));
             ASSERT_TRUE(waitUntil([&] { return !h.viewModel().isLoadingSchemes(); }));
         }},
        {"scanning",
         [gate](WindowHarness& h) {
             // Reports four stages and then blocks on the gate, so the scan is still running, with
             // every stage shown, when the picture is taken.
             h.vm.scanner->onScan = [gate](const std::filesystem::path&, const std::optional<std::string>&,
                                           ScannerServicing::ProgressCallback progress,
                                           ScannerServicing::BuildLogCallback) -> ScanReport {
                 const std::pair<const char*, double> stages[] = {
                     {"Preparing scan", 0.05},         {"Extracting .ipa", 0.15},
                     {"Reading bundle metadata", 0.3}, {"Running scanning rules", 0.55}};
                 for (const auto& [stage, fraction] : stages) progress({stage, fraction});
                 gate->wait();
                 return makeReport(0);
             };
             ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/Users/dev/Builds/KorvaneSample.ipa")}));
             h.viewModel().startScan();
             // 0.55 is the last stage's fraction, so all four stages have reached the view model
             // once this holds.
             ASSERT_TRUE(waitUntil([&] { return h.viewModel().progress() >= 0.55; }));
             h.window->dashboard()->progressCard()->setExpanded(true);
         },
         [gate](WindowHarness& h) {
             // Releases the blocked scanner and waits for the scan to end, so the harness is torn
             // down with no scan running.
             gate->open();
             ASSERT_TRUE(waitUntil([&] { return !h.viewModel().isScanning(); }));
         }},
        {"report-dashboard", [](WindowHarness& h) { ASSERT_TRUE(h.scanInto(reportWithEverySeverity())); }},
        {"issues",
         [](WindowHarness& h) {
             ASSERT_TRUE(h.scanInto(reportWithEverySeverity()));
             h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
             // The first row of the report with every severity is expanded and its evidence item
             // at index 1, the second, is clicked.
             IssueRowView* row = h.window->issueList()->rows().front();
             row->setExpanded(true);
             row->clickEvidence(1);
         }},
        {"evidence-on-disk",
         [](WindowHarness& h) {
             // A bundle scanned where it lies: its files are still there, and
             // their evidence offers Show in Folder.
             static const TemporaryDirectory folder{"korvane-screenshot-"};
             // The folder is static, so it lasts until the program ends and serves every parameter
             // instance; writeFile rewrites the same Info.plist each time.
             const std::filesystem::path bundle = folder / "KorvaneSample.app";
             writeFile(bundle / "Info.plist", "<plist/>");
             // One encoded evidence item whose source names the Info.plist that really exists, and
             // one plain string with no source.
             ScanReport report = makeReport(
                 30, {makeIssue(Severity::critical, "App Transport Security allows arbitrary loads",
                                "ats_arbitrary_loads",
                                {EvidenceCodec::encode("NSAllowsArbitraryLoads = true",
                                                       EvidenceCodec::makeSource("Info.plist", std::nullopt,
                                                                                 (bundle / "Info.plist").string())),
                                 "NSAllowsArbitraryLoadsInWebContent = false"})});
             report.appPath = bundle.string();
             ASSERT_TRUE(h.scanInto(report));
             h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
             h.window->issueList()->rows().front()->setExpanded(true);
         }},
        {"error-sheet",
         [](WindowHarness& h) {
             // A three-line message, so the sheet shows wrapping and several lines.
             h.vm.scanner->onScan = [](auto&&...) -> ScanReport {
                 throw std::runtime_error("Cannot unpack /Users/dev/Builds/Broken.ipa: the archive ends inside the "
                                          "central directory\nzip: entry 14 of 32 is truncated\nat offset 0x3f21a");
             };
             ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/Users/dev/Builds/Broken.ipa")}));
             ASSERT_TRUE(h.vm.scanToEnd());
             // Without a sheet, render would draw only the window, and the shot would not show the
             // error state.
             ASSERT_NE(h.window->errorSheet(), nullptr);
         }},
        {"build-log",
         [](WindowHarness& h) {
             h.vm.scanner->onScan = [](const std::filesystem::path&, const std::optional<std::string>&,
                                       ScannerServicing::ProgressCallback,
                                       ScannerServicing::BuildLogCallback log) -> ScanReport {
                 // 32 log lines in all: the invocation, 30 compile lines and the success line,
                 // enough to fill and scroll the log view.
                 log("Command line invocation:\n    /usr/bin/xcodebuild -project KorvaneSample.xcodeproj "
                     "-scheme KorvaneSample -configuration Release build\n\n");
                 for (int i = 1; i <= 30; ++i)
                     log("CompileSwift normal arm64 /Users/dev/KorvaneSample/Sources/File" + std::to_string(i) +
                         ".swift (in target 'KorvaneSample' from project 'KorvaneSample')\n");
                 log("** BUILD SUCCEEDED **\n");
                 return makeReport(12);
             };
             ASSERT_TRUE(h.vm.drop({h.vm.urlOf("/Users/dev/Projects/KorvaneSample/KorvaneSample.xcodeproj")}));
             ASSERT_TRUE(waitUntil([&] { return !h.viewModel().isLoadingSchemes(); }));
             ASSERT_TRUE(h.vm.scanToEnd());
             // The log may reach the view model after the scan reports its end, so the test waits
             // for the last line before switching to the logs screen.
             ASSERT_TRUE(waitUntil([&] { return h.viewModel().buildLog().contains(QStringLiteral("SUCCEEDED")); }));
             h.window->setSelectedNavigation(ContentView::NavigationItem::logs);
         }},
    };

    const auto [language, scheme] = GetParam();
    const SchemeScope shown(scheme);
    QString suffix = language == AppLanguage::vi ? QStringLiteral("vi") : QStringLiteral("en");
    if (scheme == theme::Scheme::light) suffix += QStringLiteral(".light");
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        WindowHarness h;
        h.language.setSelectedLanguage(language);
        h.window->show();
        scene.prepare(h);
        const QImage image = render(h);
        // Every shot must be the window's minimum size in logical pixels; dividing by
        // devicePixelRatio keeps the check true on high-density screens.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(ContentView::minimumWidth, ContentView::minimumHeight));
        // e.g. <build>/screenshots/issues.vi.light.png.
        const QString file = QStringLiteral("%1/%2.%3.png").arg(screenshotFolder(), QLatin1String(scene.name), suffix);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // Runs only after the save, so the scanning scene is captured while its scan is still
        // blocked.
        scene.finish(h);
    }
}

// Test names join "en" or "vi" to the scheme's name from schemeName with an underscore.
INSTANTIATE_TEST_SUITE_P(Languages, Screenshots,
                         ::testing::Combine(::testing::Values(AppLanguage::en, AppLanguage::vi),
                                            ::testing::Values(theme::Scheme::dark, theme::Scheme::light)),
                         [](const auto& info) {
                             // The name generator must return a string made only of letters,
                             // digits and underscores, which is why the parts are joined with "_".
                             return std::string(std::get<0>(info.param) == AppLanguage::vi ? "vi" : "en") + "_" +
                                    schemeName(std::get<1>(info.param));
                         });

} // namespace
} // namespace korvane
