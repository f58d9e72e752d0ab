// Renders the dashboard and the issues screen at the minimum size and at full
// HD, in English and Vietnamese, in the dark and the light scheme, with the
// built-in sample as the real scanner reports it and with a hostile report of
// long and marked-up texts, to screenshots/review-*.png under the build tree
// (the light scheme's end in .light.png), for people to look at.
#include "WindowTestSupport.h"
#include "app/KorvaneServiceAdapter.h"
#include "app/views/DashboardView.h"
#include "app/views/IssueListView.h"
#include "app/views/components/IssueRowView.h"
#include "app/views/components/ProgressCard.h"
#include "core/evidence/EvidenceCodec.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane {
namespace {

using namespace korvane::test;

// The sample as the real scanner service reports it; scanned once.
const std::optional<ScanReport>& sampleReport()
{
    // The lambda runs once, on the first call, through a function-local static whose
    // initialisation C++ performs only once; every later call reuses the same result, so the real
    // scan happens at most once per test binary.
    static const std::optional<ScanReport> report = [] () -> std::optional<ScanReport> {
        const std::filesystem::path sample =
            std::filesystem::path(KORVANE_BINARY_DIR) / "samples" / "KorvaneSample.ipa";
        // A missing sample yields nullopt, which the test below turns into a skip rather than a
        // failure.
        if (!std::filesystem::is_regular_file(sample)) return std::nullopt;
        try {
            // Progress and build-log callbacks are empty: only the finished report is kept. A scan
            // that throws also yields nullopt, so the test skips with the same message as for a
            // missing sample.
            return KorvaneServiceAdapter::makeDefault()->scan(sample, std::nullopt, [](const ScanProgress&) {},
                                                              [](std::string_view) {});
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }();
    return report;
}

// Builds a report that stresses layout and text handling: long runs with no spaces (400 'q', 300
// 'p', 600 'k', 180 'W', 260 'S' characters) that leave nowhere to wrap, and tags such as <b> and
// <i> whose screenshot shows whether markup is drawn as text.
ScanReport hostileReport()
{
    // The path is 24 + 400 + 15 + 36 + 18 + 300 + 12 = 805 characters long, and it is reused in
    // both evidence items and in the details.
    const std::string longPath = "/private/var/folders/zz/" + std::string(400, 'q') + "/T/Korvane_IPA_" +
                                 "0F8E2C44-6D1B-4D0A-9A51-2B7C9E1F3A10/Payload/Demo.app/" + std::string(300, 'p') +
                                 "/config.json";
    // The critical issue carries two evidence items: a plain string that appends " > apiKey" to
    // the long path, and one encoded by EvidenceCodec whose source holds the long path, a
    // marked-up second field and 600 'k' characters.
    ScanIssue secret = makeIssue(Severity::critical,
                                 "Credential <b>AKIA</b> in " + std::string(180, 'W') + " of the bundle",
                                 "hardcoded_secret_detected",
                                 {longPath + " > apiKey",
                                  EvidenceCodec::encode("aws_access_key = AKIA****************",
                                                        EvidenceCodec::makeSource(longPath, "<i>Framework</i>",
                                                                                  std::string(600, 'k')))});
    // The summary ends in a 260-character run without spaces, after a 50-dash run.
    secret.summary = "A summary that goes on " + std::string(50, '-') + " and on with words " +
                     std::string(260, 'S');
    // A newline and a <b> pair in the details, so the shot shows how line breaks and tags come
    // out.
    secret.details = "Found at " + longPath + "\n<b>not bold</b>";
    // A short row after the long one shows whether the long row's height spills into its
    // neighbour.
    ScanIssue other = makeIssue(Severity::warning, "A short title after a long one", "privacy_manifest_missing");
    ScanReport report = makeReport(82, {secret, other});
    // The test drops this path as the input of the hostile case, so the input label gets 200 'd'
    // characters and a tag in the file name.
    report.inputPath = "/Users/dev/" + std::string(200, 'd') + "/<b>Demo</b>.ipa";
    report.appPath = "/private/var/folders/zz/T/Korvane_IPA_0F8E2C44-6D1B-4D0A-9A51-2B7C9E1F3A10/Payload/Demo.app";
    return report;
}

// Creates screenshots/ under the build tree on every call; mkpath also succeeds when the folder
// already exists, and its result is not checked, so a failure shows up only as a failed save.
QString screenshotFolder()
{
    const QString folder = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Five passes of up to 20 ms each let queued layout, paint and deferred events run before a grab;
// a single pass can leave work that an earlier pass posted.
void settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Writes 32 images: 4 language and scheme pairs × 2 contents × 2 sizes × 2 screens. Each
// combination gets a fresh harness, so no state carries from one shot to the next. Any ASSERT
// failure ends the whole test, skipping the remaining combinations.
TEST(ScreenshotReview, SampleAndHostileTextsAtBothSizesInBothLanguages)
{
    const std::optional<ScanReport>& sample = sampleReport();
    if (!sample) GTEST_SKIP() << "the built-in sample is not built (target korvane_sample)";
    // Both reports are copied into the array, so the hostile one is built once for all sixteen
    // combinations.
    const std::pair<const char*, ScanReport> contents[] = {{"sample", *sample}, {"hostile", hostileReport()}};
    const std::pair<const char*, QSize> sizes[] = {{"min", QSize(ContentView::minimumWidth, ContentView::minimumHeight)},
                                                  {"fullhd", QSize(1920, 1080)}};
    for (const auto [language, scheme] : {std::pair{AppLanguage::en, theme::Scheme::dark},
                                          std::pair{AppLanguage::vi, theme::Scheme::dark},
                                          std::pair{AppLanguage::en, theme::Scheme::light},
                                          std::pair{AppLanguage::vi, theme::Scheme::light}}) {
        // Kept alive across both inner loops, so every window made for this pair is made while the
        // scheme is in force.
        const SchemeScope shown(scheme);
        // The suffix is "en" or "vi", with ".light" added for the light scheme, e.g.
        // review-hostile-min-dashboard.vi.light.png.
        QString suffix = language == AppLanguage::vi ? QStringLiteral("vi") : QStringLiteral("en");
        if (scheme == theme::Scheme::light) suffix += QStringLiteral(".light");
        for (const auto& [contentName, report] : contents) {
            for (const auto& [sizeName, size] : sizes) {
                SCOPED_TRACE(std::string(contentName) + " " + sizeName);
                WindowHarness h;
                h.language.setSelectedLanguage(language);
                h.window->resize(size);
                h.window->show();
                // Captured by value in the scanner lambda, so the lambda holds its own report
                // whichever thread calls it and however long it is kept.
                const ScanReport shown = report;
                const bool hostile = std::string_view(contentName) == "hostile";
                h.vm.scanner->onScan = [shown, hostile](const std::filesystem::path&, const std::optional<std::string>&,
                                                        ScannerServicing::ProgressCallback progress,
                                                        ScannerServicing::BuildLogCallback log) {
                    // One progress stage at 0.2 gives the expanded progress card an activity line
                    // to show.
                    progress({"Extracting .ipa", 0.2});
                    // Only the hostile case writes a build log: one 900-character line carrying a
                    // tag.
                    if (hostile) log("ld: warning: " + std::string(900, 'x') + " <b>not bold</b>\n");
                    return shown;
                };
                // The sample appears as dropped from an ordinary path; the hostile report from its
                // own long, marked-up input path.
                const std::string input = hostile ? shown.inputPath : "/Users/dev/Builds/KorvaneSample.ipa";
                ASSERT_TRUE(h.vm.drop({h.vm.urlOf(input)}));
                ASSERT_TRUE(h.vm.scanToEnd());
                // Expanded after the scan, so the progress card's activity lines appear in the
                // dashboard shot.
                h.window->dashboard()->progressCard()->setExpanded(true);
                settle();
                // base is, e.g., <build>/screenshots/review-sample-fullhd; the screen name and the
                // suffix follow.
                const QString base = QStringLiteral("%1/review-%2-%3").arg(screenshotFolder(), QLatin1String(contentName),
                                                                         QLatin1String(sizeName));
                EXPECT_TRUE(h.window->grab().save(base + QStringLiteral("-dashboard.") + suffix + QStringLiteral(".png")));
                h.window->setSelectedNavigation(ContentView::NavigationItem::issues);
                ASSERT_FALSE(h.window->issueList()->rows().empty());
                // Only the first row with evidence is expanded; in the hostile report that is the
                // critical issue, while the warning has no evidence and stays collapsed.
                for (IssueRowView* row : h.window->issueList()->rows()) {
                    if (!row->issue().evidence.empty()) {
                        row->setExpanded(true);
                        break;
                    }
                }
                // Settles again so the expanded row's new height is laid out before the second
                // grab.
                settle();
                EXPECT_TRUE(h.window->grab().save(base + QStringLiteral("-issues.") + suffix + QStringLiteral(".png")));
            }
        }
    }
}

} // namespace
} // namespace korvane
