#include "localization/L10n.h"
#include "localization/StringTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

struct Row {
    std::string_view key;
    std::string_view text;
};

// The interface wording: every key the screens, the command line and the
// error descriptions use, with its English text. Changing a text here is a
// change of the product's wording.
constexpr Row expectedEnglish[] = {
    {"app.name", "Korvane"},
    {"language.title", "Language"},
    {"language.system", "System"},
    {"language.english", "English"},
    {"language.vietnamese", "Vietnamese"},
    {"nav.dashboard", "Dashboard"},
    {"nav.issues", "Issues"},
    {"nav.logs", "Build Logs"},
    {"toolbar.export_json", "Export JSON"},
    {"toolbar.extended_checks", "Extended Checks"},
    {"toolbar.extended_checks.help", "Also compare the binaries with the privacy manifests and Info.plist, check listed SDKs and the build SDK, and inspect app extensions, as App Store Connect does after an upload. Applies to the next scan."},
    {"toolbar.review_checks", "Review Checks"},
    {"toolbar.review_checks.help", "Also look for what App Review has rejected apps for under a guideline number: private Settings URLs, install links, hot-patch engines, unused background modes, login SDKs without Sign in with Apple, placeholder purpose strings. Applies to the next scan."},
    {"update.check", "Check for Updates"},
    {"update.up_to_date.title", "You're up to date"},
    {"update.up_to_date.message", "Korvane %@ is the newest version available."},
    {"update.available.title", "A new version of Korvane is available"},
    {"update.available.message", "Korvane %@ is available; you have %@. Download it from:\n%@"},
    {"update.failed.title", "Update check failed"},
    {"update.failed.message", "Could not check for updates. %@"},
    {"dashboard.title", "App Store Rejection Risk Analyzer"},
    {"dropzone.locked", "Scanning... input is locked"},
    {"dropzone.hint", "Drop or click to choose .xcodeproj / .xcworkspace / .app / .ipa"},
    {"dropzone.hint.sandbox", "Drop or click to choose .app / .ipa (TestFlight cannot build projects)"},
    {"dropzone.no_file", "No file selected"},
    {"scheme.title", "Build Scheme"},
    {"scheme.loading", "Loading schemes..."},
    {"scheme.none", "No schemes found"},
    {"scheme.refresh", "Reload"},
    {"progress.title", "Scan Progress"},
    {"progress.scanning", "Scanning..."},
    {"progress.run_scan", "Run Scan"},
    {"progress.activity", "Scan activity"},
    {"progress.no_activity", "• No activity yet"},
    {"risk.title", "Risk Score"},
    {"risk.not_scanned", "Not scanned"},
    {"dropzone.change", "Change…"},
    {"dropzone.rescan", "Scan Again"},
    {"risk.out_of", "/ 100"},
    {"risk.scale_hint", "Higher is riskier"},
    {"risk.top_critical", "Most serious"},
    {"window.title_input", "%@ — Korvane"},
    {"risk.label.excellent", "Excellent"},
    {"risk.label.very_good", "Very good"},
    {"risk.label.good", "Good"},
    {"risk.label.bad", "Bad"},
    {"risk.label.very_bad", "Very bad"},
    {"risk.summary", "Summary"},
    {"risk.critical", "Critical: %@"},
    {"risk.warning", "Warning: %@"},
    {"risk.info", "Info: %@"},
    {"risk.not_scanned_yet", "Not scanned yet"},
    {"risk.ready_upload", "Ready to upload"},
    {"risk.mostly_ready", "Mostly ready"},
    {"risk.upload_caution", "Upload with caution"},
    {"risk.not_ready", "Not ready for upload"},
    {"risk.high_risk", "High rejection risk"},
    {"risk.msg.not_scanned", "Run Scan to evaluate App Store rejection risk and get upload guidance."},
    {"risk.msg.ready_upload", "Risk is low. You can upload to App Store Connect. Do one final manual QA pass before submission."},
    {"risk.msg.mostly_ready", "You can upload a build for internal testing, but resolve warning-level findings before submitting for review."},
    {"risk.msg.upload_caution", "Upload is possible, but rejection chance is meaningful. Fix compliance/security findings first."},
    {"risk.msg.not_ready", "Do not submit yet. Address major issues (ATS, privacy, metadata, hardcoded secrets) before upload."},
    {"risk.msg.high_risk", "Submission is likely to fail review. Block release and fix critical violations before next build."},
    {"risk.action.view_issues", "View Issues"},
    {"risk.action.not_scanned.1", "Drop a .xcodeproj/.xcworkspace/.app/.ipa, then press Run Scan."},
    {"risk.action.not_scanned.2", "Review Issues after scan and iterate until risk is acceptable."},
    {"risk.action.ready_upload.1", "Verify release notes, screenshots, and privacy answers in App Store Connect."},
    {"risk.action.ready_upload.2", "Run final smoke test on production configuration."},
    {"risk.action.mostly_ready.1", "Fix warning findings and re-scan."},
    {"risk.action.mostly_ready.2", "Confirm PrivacyInfo.xcprivacy and ATS exceptions are justified."},
    {"risk.action.upload_caution.1", "Prioritize security/compliance findings before submission."},
    {"risk.action.upload_caution.2", "Rebuild with clean DerivedData and scan again."},
    {"risk.action.not_ready.1", "Resolve all critical issues first."},
    {"risk.action.not_ready.2", "Review linked frameworks, symbols, and transport/encryption declarations."},
    {"risk.action.high_risk.1", "Treat current build as blocked for release."},
    {"risk.action.high_risk.2", "Fix critical issues, regenerate build, then re-scan to target <= 40."},
    {"progress.stage.idle", "Idle"},
    {"progress.stage.starting", "Starting"},
    {"progress.stage.preparing_scan", "Preparing scan"},
    {"progress.stage.preparing_scan_ellipsis", "Preparing scan..."},
    {"progress.stage.resolving_build_settings", "Resolving build settings"},
    {"progress.stage.building_target", "Building target with xcodebuild"},
    {"progress.stage.locating_built_app", "Locating built app bundle"},
    {"progress.stage.build_complete", "Build complete"},
    {"progress.stage.extracting_ipa", "Extracting .ipa"},
    {"progress.stage.reading_bundle_metadata", "Reading bundle metadata"},
    {"progress.stage.running_rules", "Running scanning rules"},
    {"progress.stage.computing_risk_score", "Computing risk score"},
    {"progress.stage.scan_complete", "Scan complete"},
    {"issues.title", "Detected Issues"},
    {"issues.analyzing", "Analyzing rules…"},
    {"issues.empty.title", "No issues found"},
    {"issues.empty.subtitle", "The current scan did not surface App Store rejection risks."},
    {"issues.no_results.title", "No scan results"},
    {"issues.no_results.subtitle", "Run a scan from Dashboard to inspect metadata, binaries, and policy risks."},
    {"issues.filter.label", "Issue Filter"},
    {"issues.filter.all", "All"},
    {"issues.filter.critical", "Critical"},
    {"issues.filter.warning", "Warning"},
    {"issues.filter.info", "Info"},
    {"issues.filter.count", "%@ %d"},
    {"issues.filter.empty", "No findings match this filter."},
    {"issues.count.critical", "Critical %d"},
    {"issues.count.warning", "Warning %d"},
    {"issues.count.info", "Info %d"},
    {"issue.details", "Details"},
    {"issue.recommendation", "Recommendation"},
    {"issue.evidence", "Evidence"},
    {"issue.copied_confirmation", "Copied: %@"},
    {"issue.copy_help", "Click to copy"},
    {"issue.file", "File: %@"},
    {"issue.framework", "Framework: %@"},
    {"issue.path", "Path: %@"},
    {"issue.source", "Source: %@"},
    {"severity.info", "INFO"},
    {"severity.warning", "WARNING"},
    {"severity.critical", "CRITICAL"},
    {"logs.title", "Build Output"},
    {"logs.save", "Save Build Log"},
    {"logs.empty", "No build logs yet."},
    {"error.close", "Close"},
    {"error.copy_details", "Copy Details"},
    {"error.scan_title", "Scan Error"},
    {"error.unsupported_input_title", "Unsupported Input"},
    {"error.unsupported_input_summary", "Please choose a .xcodeproj, .xcworkspace, .app, or .ipa file."},
    {"error.unsupported_input_summary_sandbox", "In TestFlight/App Store builds, please choose only a .app or .ipa file."},
    {"error.unsupported_input_details", "Selected: %@"},
    {"error.sandbox_project_summary", "Project build is unavailable in TestFlight/App Store environment."},
    {"error.sandbox_project_details", "Selected project: %@\n\nApp Sandbox blocks xcodebuild/xcrun in distributed builds. Please choose a .app/.ipa, or use the non-sandbox development build to scan .xcodeproj/.xcworkspace."},
    {"error.core.unsupported_input", "Unsupported input type for %@."},
    {"error.core.missing_info_plist", "Info.plist not found in app bundle: %@."},
    {"error.core.invalid_info_plist", "Info.plist is malformed: %@."},
    {"error.core.build_failed", "Build failed: %@"},
    {"error.core.sandbox_project_restricted", "Project scan is not available in App Sandbox. Use .app/.ipa input, or run the development build outside TestFlight."},
    {"error.core.app_not_found", "Unable to locate built .app bundle. %@"},
    {"error.core.process_failed", "Command failed: %@\n%@"},
    {"error.core.invalid_archive", "Cannot unpack %@: %@"},
    {"file.report_name", "KorvaneReport.json"},
    {"file.log_name", "KorvaneBuildLog.txt"},
    {"notification.scan_complete.title", "Scan Complete"},
    {"notification.scan_complete.body", "The App Store rejection risk scan is finished."},
    {"notification.scan_failed.title", "Scan Failed"},
    {"notification.scan_failed.body", "An error occurred during the scan."},
    {"cli.input", "Input: %@"},
    {"cli.baselined", "baselined"},
    {"cli.scanned_at", "Scanned: %@"},
    // Report files and the desktop app's HTML export.
    {"report.title", "Korvane report"},
    {"report.generated_by", "Generated by Korvane %@"},
    {"report.category", "Category"},
    {"report.findings", "Findings"},
    {"report.more", "Details and evidence"},
    {"report.left_out", "%d more findings are left out to keep this summary under 64 KiB."},
    {"report.full_report", "The full report lists every finding: %@"},
    {"report.full_report_hint", "Write the full report with --format html or --report html=FILE."},
    {"report.cut", "(cut: %d bytes in all)"},
    {"file.report_html_name", "KorvaneReport.html"},
    {"toolbar.export_html", "Export HTML"},
    // The desktop app: cancel, quit, menus, About, accessibility, failures, Qt's own texts.
    {"progress.cancel", "Cancel"},
    {"progress.stage.scan_cancelled", "Scan cancelled"},
    {"progress.stage.cancelling", "Cancelling…"},
    {"quit.confirm.title", "Stop the scan?"},
    {"quit.confirm.message", "A scan is running. Quitting stops it and removes its temporary files."},
    {"quit.confirm.stop", "Stop and Quit"},
    {"quit.confirm.keep", "Keep Scanning"},
    {"menu.quit", "Quit"},
    {"error.unknown", "Unknown error"},
    {"dropzone.drag_accepted", "Drop to choose %@"},
    {"dropzone.drag_refused", "%@ cannot be scanned: choose an .xcodeproj, .xcworkspace, .app or .ipa"},
    {"export.saved", "Saved to %@"},
    {"export.show_in_folder", "Show in Folder"},
    {"export.dismiss", "Close"},
    {"menu.open_recent", "Open Recent"},
    {"menu.clear_recent", "Clear Menu"},
    {"menu.no_recent", "No Recent Inputs"},
    {"menu.help", "Help"},
    {"menu.shortcuts", "Keyboard Shortcuts"},
    {"logs.search", "Search the log"},
    {"logs.first_error", "Jump to First Error"},
    {"logs.not_built", "Only projects are built: an .app or .ipa is scanned as it is, so there is no build log."},
    {"issues.search.placeholder", "Search titles, summaries and evidence"},
    {"issues.sort.label", "Sort:"},
    {"issues.sort.report", "Report order"},
    {"issues.sort.severity", "Severity"},
    {"issues.sort.category", "Category"},
    {"issues.sort.title", "Title"},
    {"issues.expand_all", "Expand All"},
    {"issues.collapse_all", "Collapse All"},
    {"issue.copy_title", "Copy Title"},
    {"issue.copy_evidence", "Copy Evidence"},
    {"issue.show_in_folder", "Show in Folder"},
    {"issue.copy_finding", "Copy Finding as Text"},
    {"error.build_log_note", "The full xcodebuild log is in Build Logs."},
    {"error.build_log_note.last_lines", "The build failed without 'error:' lines; these are the last lines of the build log."},
    {"error.save_title", "Could Not Save"},
    {"error.save_failed", "Could not save %@: %@"},
    {"error.schemes_title", "Could Not List Schemes"},
    {"file.filter.json", "JSON (*.json)"},
    {"file.filter.html", "HTML (*.html *.htm)"},
    {"file.filter.text", "Plain text (*.txt)"},
    {"update.reason.with_feed", "%@\nFeed: %@"},
    {"update.reason.too_large_or_cancelled", "The update feed is larger than %@ bytes or the request was cancelled."},
    {"update.reason.unreadable", "The update feed could not be read: %@"},
    {"update.reason.too_large", "The update feed is larger than %@ bytes."},
    {"update.reason.invalid_xml", "The update feed is not valid XML: %@ (line %@)."},
    {"update.reason.not_rss", "The update feed is not an RSS appcast."},
    {"update.reason.no_version", "The update feed lists no item with a version."},
    {"update.reason.no_link", "The update feed offers version %@ without a usable https download link."},
    {"menu.file", "File"},
    {"menu.view", "View"},
    {"menu.open", "Open…"},
    {"menu.save_log", "Save Build Log…"},
    {"menu.about", "About Korvane"},
    {"about.title", "About Korvane"},
    {"about.version", "Version %@"},
    {"about.licence", "Licence: %@"},
    {"about.libraries", "Built with"},
    {"a11y.sidebar", "Screens"},
    {"a11y.dropzone", "Input: %@"},
    {"a11y.expand", "Show details"},
    {"a11y.collapse", "Hide details"},
    {"a11y.evidence", "Evidence: %@"},
    {"a11y.show_in_folder", "Show %@ in its folder"},
    {"a11y.activity_text", "Scan activity"},
    {"a11y.build_log_text", "Build log"},
    {"a11y.error_details", "Error details"},
    {"qt.QPlatformTheme.OK", "OK"},
    {"qt.QPlatformTheme.Save", "Save"},
    {"qt.QPlatformTheme.Open", "Open"},
    {"qt.QPlatformTheme.Cancel", "Cancel"},
    {"qt.QPlatformTheme.Close", "Close"},
    {"qt.QPlatformTheme.&Yes", "&Yes"},
    {"qt.QPlatformTheme.&No", "&No"},
    {"qt.QPlatformTheme.Apply", "Apply"},
    {"qt.QPlatformTheme.Discard", "Discard"},
    {"qt.QFileDialog.Look in:", "Look in:"},
    {"qt.QFileDialog.File &name:", "File &name:"},
    {"qt.QFileDialog.Files of type:", "Files of type:"},
    {"qt.QFileDialog.&Open", "&Open"},
    {"qt.QFileDialog.&Save", "&Save"},
    {"qt.QFileDialog.&Choose", "&Choose"},
    {"qt.QFileDialog.Open", "Open"},
    {"qt.QFileDialog.Save As", "Save As"},
    {"qt.QFileDialog.Find Directory", "Find Directory"},
    {"qt.QFileDialog.Directory:", "Directory:"},
    {"qt.QFileDialog.Back", "Back"},
    {"qt.QFileDialog.Forward", "Forward"},
    {"qt.QFileDialog.Parent Directory", "Parent Directory"},
    {"qt.QFileDialog.Create New Folder", "Create New Folder"},
    {"qt.QFileDialog.List View", "List View"},
    {"qt.QFileDialog.Detail View", "Detail View"},
    {"qt.QFileDialog.Recent Places", "Recent Places"},
    {"qt.QFileDialog.Show &hidden files", "Show &hidden files"},
    {"qt.QFileDialog.&Rename", "&Rename"},
    {"qt.QFileDialog.&Delete", "&Delete"},
    {"qt.QFileDialog.&New Folder", "&New Folder"},
    {"qt.QFileDialog.New Folder", "New Folder"},
    {"qt.QFileSystemModel.Name", "Name"},
    {"qt.QFileSystemModel.Size", "Size"},
    {"qt.QFileSystemModel.Type", "Type"},
    {"qt.QFileSystemModel.Date Modified", "Date Modified"},
    {"qt.QLineEdit.&Undo", "&Undo"},
    {"qt.QLineEdit.&Redo", "&Redo"},
    {"qt.QLineEdit.Cu&t", "Cu&t"},
    {"qt.QLineEdit.&Copy", "&Copy"},
    {"qt.QLineEdit.&Paste", "&Paste"},
    {"qt.QLineEdit.Delete", "Delete"},
    {"qt.QLineEdit.Select All", "Select All"},
    {"qt.QWidgetTextControl.&Undo", "&Undo"},
    {"qt.QWidgetTextControl.&Redo", "&Redo"},
    {"qt.QWidgetTextControl.Cu&t", "Cu&t"},
    {"qt.QWidgetTextControl.&Copy", "&Copy"},
    {"qt.QWidgetTextControl.Copy &Link Location", "Copy &Link Location"},
    {"qt.QWidgetTextControl.&Paste", "&Paste"},
    {"qt.QWidgetTextControl.Delete", "Delete"},
    {"qt.QWidgetTextControl.Select All", "Select All"},
};

// Vietnamese texts that are fixed wording rather than free translation
// (product names kept in English, export file names, severity badges).
constexpr Row expectedVietnamese[] = {
    {"app.name", "Korvane"},
    {"dashboard.title", "App Store Rejection Risk Analyzer"},
    {"scheme.title", "Scheme để build"},
    {"language.system", "Theo hệ thống"},
    {"language.english", "Tiếng Anh"},
    {"language.vietnamese", "Tiếng Việt"},
    {"nav.dashboard", "Tổng quan"},
    {"nav.issues", "Vấn đề"},
    {"nav.logs", "Nhật ký build"},
    {"logs.title", "Nhật ký build"},
    {"logs.save", "Lưu nhật ký build"},
    {"logs.empty", "Chưa có nhật ký build."},
    {"menu.save_log", "Lưu nhật ký build…"},
    {"a11y.build_log_text", "Nhật ký build"},
    {"progress.run_scan", "Quét"},
    {"progress.stage.idle", "Sẵn sàng"},
    {"risk.label.excellent", "Rất tốt"},
    {"risk.label.very_good", "Khá tốt"},
    {"risk.label.good", "Ổn"},
    {"risk.label.bad", "Không ổn"},
    {"risk.label.very_bad", "Rất tệ"},
    {"risk.ready_upload", "Sẵn sàng tải lên"},
    {"risk.high_risk", "Rủi ro bị từ chối cao"},
    {"risk.critical", "Nghiêm trọng: %@"},
    {"issues.count.critical", "Nghiêm trọng %d"},
    {"issue.copied_confirmation", "Đã sao chép: %@"},
    {"issue.file", "Tệp: %@"},
    {"issue.framework", "Thư viện: %@"},
    {"issue.path", "Đường dẫn: %@"},
    {"severity.info", "THÔNG TIN"},
    {"severity.warning", "CẢNH BÁO"},
    {"severity.critical", "NGHIÊM TRỌNG"},
    {"error.core.unsupported_input", "Loại đầu vào không được hỗ trợ: %@."},
    {"error.core.process_failed", "Lệnh thất bại: %@\n%@"},
    {"error.core.invalid_archive", "Không thể giải nén %@: %@"},
    {"file.report_name", "BaoCao_Korvane.json"},
    {"file.log_name", "BuildLog_Korvane.txt"},
    {"risk.title", "Điểm rủi ro"},
    {"risk.upload_caution", "Tải lên nhưng cần thận trọng"},
};

// Keys whose Vietnamese text is deliberately the English one.
const std::set<std::string_view> sameInBothLanguages{
    "app.name", "dashboard.title", "file.filter.json", "risk.out_of", "window.title_input", "issues.filter.count"};

std::vector<std::string> placeholders(std::string_view text)
{
    static const std::regex placeholder("%[@d]");
    std::vector<std::string> found;
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    return found;
}

std::vector<std::string_view> keysOf(std::span<const StringEntry> entries)
{
    std::vector<std::string_view> keys;
    for (const StringEntry& e : entries) keys.push_back(e.key);
    return keys;
}

std::string_view textOf(std::span<const StringEntry> entries, std::string_view key)
{
    for (const StringEntry& e : entries) {
        if (e.key == key) return e.text;
    }
    return {};
}

TEST(StringTables, BothTablesHoldTheSameKeysOnceEach)
{
    auto english = keysOf(englishStringEntries());
    auto vietnamese = keysOf(vietnameseStringEntries());
    std::sort(english.begin(), english.end());
    std::sort(vietnamese.begin(), vietnamese.end());
    EXPECT_EQ(std::adjacent_find(english.begin(), english.end()), english.end()) << "duplicate English key";
    EXPECT_EQ(std::adjacent_find(vietnamese.begin(), vietnamese.end()), vietnamese.end())
        << "duplicate Vietnamese key";
    EXPECT_EQ(english, vietnamese);
}

TEST(StringTables, EnglishTableIsExactlyTheInterfaceWording)
{
    const auto entries = englishStringEntries();
    EXPECT_EQ(entries.size(), std::size(expectedEnglish)) << "a key was added or removed";
    for (const Row& row : expectedEnglish) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_EQ(textOf(entries, row.key), row.text);
        EXPECT_EQ(L10n::text(row.key, AppLanguage::en), row.text);
    }
}

TEST(StringTables, FixedVietnameseWording)
{
    for (const Row& row : expectedVietnamese) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_EQ(textOf(vietnameseStringEntries(), row.key), row.text);
        EXPECT_EQ(L10n::text(row.key, AppLanguage::vi), row.text);
    }
}

TEST(StringTables, EveryVietnameseTextIsTranslatedAndKeepsThePlaceholders)
{
    for (const StringEntry& english : englishStringEntries()) {
        SCOPED_TRACE(std::string(english.key));
        const std::string_view vietnamese = textOf(vietnameseStringEntries(), english.key);
        ASSERT_FALSE(vietnamese.empty());
        EXPECT_EQ(placeholders(vietnamese), placeholders(english.text)) << vietnamese;
        if (!sameInBothLanguages.contains(english.key)) {
            EXPECT_NE(vietnamese, english.text) << "left untranslated";
        }
    }
}

// Every dotted lower-case literal in the desktop app's sources is either a
// string key or the name of a bundled icon; a key has to be in both tables,
// or the interface shows the key (or English) in that language.
TEST(StringTables, EveryKeyTheDesktopAppUsesIsInBothTables)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(KORVANE_SOURCE_DIR);
    std::set<std::string> icons;
    for (const auto& entry : fs::directory_iterator(root / "resources" / "icons")) {
        if (entry.path().extension() == ".svg") icons.insert(entry.path().stem().string());
    }
    ASSERT_FALSE(icons.empty());

    std::set<std::string_view> english;
    std::set<std::string_view> vietnamese;
    for (const StringEntry& e : englishStringEntries()) english.insert(e.key);
    for (const StringEntry& e : vietnameseStringEntries()) vietnamese.insert(e.key);

    static const std::regex literal(R"re("([a-z][a-z0-9_]*(?:\.[a-z0-9_]+)+)")re");
    std::size_t keysSeen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src" / "app")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string source = buffer.str();
        for (auto it = std::sregex_iterator(source.begin(), source.end(), literal); it != std::sregex_iterator();
             ++it) {
            const std::string key = (*it)[1].str();
            if (icons.contains(key)) continue;
            ++keysSeen;
            SCOPED_TRACE(entry.path().filename().string() + ": " + key);
            EXPECT_TRUE(english.contains(key)) << "not in the English table";
            EXPECT_TRUE(vietnamese.contains(key)) << "not in the Vietnamese table";
        }
    }
    EXPECT_GT(keysSeen, 100u) << "the scan found too few keys to be reading the sources";
}

// The build log has one Vietnamese name wherever it is mentioned.
TEST(StringTables, VietnameseNamesTheBuildLogOneWay)
{
    for (const StringEntry& e : vietnameseStringEntries()) {
        const std::string text(e.text);
        if (std::string(e.key).starts_with("qt.")) continue;
        SCOPED_TRACE(std::string(e.key) + ": " + text);
        for (const char* other : {"log build", "Log build", "Kết quả build", "Build Logs", "Build Output"}) {
            EXPECT_EQ(text.find(other), std::string::npos) << other;
        }
    }
}

TEST(Translations, FallsBackToEnglishThenToTheKey)
{
    constexpr StringEntry english[] = {{"only.english", "Only English"}, {"both", "Both"}};
    constexpr StringEntry vietnamese[] = {{"both", "Cả hai"}, {"only.vietnamese", "Chỉ tiếng Việt"}};
    const Translations translations(english, vietnamese);

    EXPECT_EQ(translations.text("both", "vi"), "Cả hai");
    EXPECT_EQ(translations.text("both", "en"), "Both");
    EXPECT_EQ(translations.text("only.english", "vi"), "Only English");
    EXPECT_EQ(translations.text("only.vietnamese", "vi"), "Chỉ tiếng Việt");
    EXPECT_EQ(translations.text("only.vietnamese", "en"), "only.vietnamese");
    EXPECT_EQ(translations.text("missing.key", "vi"), "missing.key");
    EXPECT_EQ(translations.text("missing.key", "en"), "missing.key");
}

TEST(Translations, KeyInNeitherBuiltInTableComesBackUnchanged)
{
    for (AppLanguage language : allAppLanguages) {
        EXPECT_EQ(L10n::text("no.such.key", language), "no.such.key");
    }
}

} // namespace
} // namespace korvane
