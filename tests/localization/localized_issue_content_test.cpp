/*
 * Checks how a stored scan issue, a category, a progress stage and an error are shown in the
 * chosen language. storedIssue builds an issue whose texts are fixed English markers, so each test
 * can tell whether localizedIssue swapped a text for a translated row or passed the stored one
 * through. In Vietnamese the four texts are replaced only for codes that have a row, the row is
 * filled from the issue's parameters, and the category is translated on its own regardless of the
 * code. The system choice resolves through the locale held by LocalizationEnvironment.
 */
#include "localization/LanguagePreference.h"
#include "localization/LocalizedIssueContent.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using test::LocalizationEnvironment;

// Category and parameters have defaults so most tests pass only a code; severity is fixed because
// no test in this file checks it.
ScanIssue storedIssue(std::optional<std::string> code, std::string category = "Security",
                      std::vector<std::string> parameters = {})
{
    ScanIssue issue;
    issue.issueCode = std::move(code);
    issue.issueParameters = std::move(parameters);
    issue.category = std::move(category);
    issue.title = "Stored title";
    issue.summary = "Stored summary";
    issue.details = "Stored details";
    issue.recommendation = "Stored recommendation";
    issue.severity = Severity::warning;
    return issue;
}

// No row is used for English: the stored texts already are the English wording, so even a code
// with a Vietnamese row comes back exactly as stored, category included.
TEST(LocalizedIssue, EnglishShowsTheStoredTextsUnchanged)
{
    LocalizationEnvironment env;
    const ScanIssue issue = storedIssue("ats_arbitrary_loads");
    EXPECT_EQ(localizedIssue(issue, AppLanguage::en),
              (LocalizedIssueContent{"Security", "Stored title", "Stored summary", "Stored details",
                                     "Stored recommendation"}));
}

// All five fields change: the four texts come from the code's row and the category from the
// separate category mapping.
TEST(LocalizedIssue, VietnameseRowReplacesTheFourTextsAndTranslatesTheCategory)
{
    LocalizationEnvironment env;
    EXPECT_EQ(localizedIssue(storedIssue("ats_arbitrary_loads"), AppLanguage::vi),
              (LocalizedIssueContent{
                  "Bảo mật", "ATS cho phép tải tùy ý", "`NSAllowsArbitraryLoads` đang được bật.",
                  "Thiết lập nới lỏng ATS diện rộng cần lý do rất mạnh và thường bị soi kỹ khi review.",
                  "Tắt `NSAllowsArbitraryLoads` và chỉ cấu hình ngoại lệ theo từng domain cần thiết."}));
}

// Every listed code must have a row that replaces title, summary and recommendation and leaves no
// unfilled %@ in the title. Details are not compared because at least one row keeps the stored
// details.
TEST(LocalizedIssue, EveryTranslatedCodeGetsVietnameseTexts)
{
    LocalizationEnvironment env;
    const char* codes[] = {"ats_arbitrary_loads",
                           "ats_exception_domains",
                           "privacy_manifest_missing",
                           "privacy_manifest_invalid_format",
                           "privacy_manifest_missing_collected_data",
                           "info_plist_missing_required_key",
                           "info_plist_placeholder_bundle_identifier",
                           "hardcoded_secret_detected",
                           "linked_frameworks_inspection_failed",
                           "linked_frameworks_risky_reference",
                           "encryption_executable_missing",
                           "encryption_missing_declaration",
                           "binary_suspicious_symbols",
                           "required_reason_api_undeclared",
                           "required_reason_api_invalid_reason",
                           "required_reason_api_sdk_reason_in_app",
                           "purpose_string_missing",
                           "purpose_string_empty",
                           "third_party_sdk_manifest_missing",
                           "sdk_minimum_not_met",
                           "sdk_build_keys_missing",
                           "privacy_manifest_invalid",
                           "privacy_tracking_domains_without_tracking",
                           "privacy_tracking_without_domains",
                           "privacy_tracking_domains_key_missing",
                           "privacy_manifest_empty_accessed_api_types",
                           "provisioning_profile_missing",
                           "provisioning_profile_unreadable",
                           "provisioning_profile_not_distribution",
                           "provisioning_profile_expired",
                           "provisioning_profile_mismatch",
                           "get_task_allow_enabled",
                           "aps_environment_development",
                           "push_entitlement_missing",
                           "background_processing_identifiers_missing",
                           "background_mode_unknown",
                           "associated_domains_wildcard_only",
                           "embedded_binary_unsupported_slices",
                           "embedded_binary_bitcode",
                           "framework_minimum_os_mismatch",
                           "stray_binary_file",
                           "uiwebview_referenced",
                           "nested_bundle_disallowed",
                           "framework_outside_frameworks_folder",
                           "bundle_identifier_duplicate",
                           "bundle_identifier_invalid",
                           "bundle_executable_missing",
                           "supported_platforms_simulator",
                           "ipa_disallowed_path",
                           "swift_support_missing",
                           "nested_bundle_value_missing",
                           "bundle_version_format_invalid",
                           "extension_version_mismatch",
                           "bundle_name_missing",
                           "document_types_opening_mode_missing",
                           "ipad_orientations_incomplete",
                           "launch_storyboard_missing",
                           "launch_storyboard_not_found",
                           "launch_screen_missing",
                           "app_icon_name_missing",
                           "app_icon_file_missing"};
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        // The single parameter K gives rows that name a key something to insert, and the Privacy
        // category checks category translation on every row.
        const LocalizedIssueContent content = localizedIssue(storedIssue(code, "Privacy", {"K"}), AppLanguage::vi);
        EXPECT_EQ(content.category, "Quyền riêng tư");
        EXPECT_NE(content.title, "Stored title");
        EXPECT_NE(content.summary, "Stored summary");
        EXPECT_NE(content.recommendation, "Stored recommendation");
        // A leftover %@ would mean the title's placeholder was not filled even though a parameter
        // was supplied.
        EXPECT_EQ(content.title.find("%@"), std::string::npos);
    }
    // Exact wording for one row, which the loop only checks for being different from the stored
    // text.
    EXPECT_EQ(localizedIssue(storedIssue("binary_suspicious_symbols"), AppLanguage::vi).title,
              "Phát hiện symbol/signature đáng ngờ");
    // The extended checks name their key, category or SDK.
    EXPECT_EQ(localizedIssue(storedIssue("purpose_string_missing", "Privacy", {"NSCameraUsageDescription"}),
                             AppLanguage::vi)
                  .summary,
              "Binary tham chiếu class hoặc hàm cần `NSCameraUsageDescription` nhưng Info.plist của bundle chưa có "
              "key đó (ITMS-90683).");
}

// Only the first parameter is inserted and extras are ignored; with no parameters the row inserts
// UnknownKey instead.
TEST(LocalizedIssue, MissingInfoPlistKeyNamesTheParameterOrUnknownKey)
{
    LocalizationEnvironment env;
    const LocalizedIssueContent named = localizedIssue(
        storedIssue("info_plist_missing_required_key", "Metadata", {"CFBundleVersion", "ignored"}), AppLanguage::vi);
    // Metadata has the same text in both languages, so this equality does not mean the category
    // was skipped.
    EXPECT_EQ(named.category, "Metadata");
    EXPECT_EQ(named.title, "Thiếu key bắt buộc trong Info.plist: CFBundleVersion");
    EXPECT_EQ(named.summary, "Thiếu metadata bundle bắt buộc.");
    EXPECT_EQ(named.details, "Key CFBundleVersion là bắt buộc cho định danh runtime và nộp App Store.");
    EXPECT_EQ(named.recommendation, "Thêm CFBundleVersion vào Info.plist với giá trị hợp lệ.");

    const LocalizedIssueContent unnamed =
        localizedIssue(storedIssue("info_plist_missing_required_key", "Metadata"), AppLanguage::vi);
    EXPECT_EQ(unnamed.title, "Thiếu key bắt buộc trong Info.plist: UnknownKey");
    EXPECT_EQ(unnamed.details, "Key UnknownKey là bắt buộc cho định danh runtime và nộp App Store.");

    // A parameter is inserted as written, never read as a format.
    EXPECT_EQ(localizedIssue(storedIssue("info_plist_missing_required_key", "Metadata", {"100%@%d"}), AppLanguage::vi)
                  .title,
              "Thiếu key bắt buộc trong Info.plist: 100%@%d");
}

// This row replaces title, summary and recommendation but keeps the stored details, which hold the
// tool's own error output recorded by the scan.
TEST(LocalizedIssue, InspectionFailureKeepsTheStoredToolOutput)
{
    LocalizationEnvironment env;
    ScanIssue issue = storedIssue("linked_frameworks_inspection_failed", "Binary");
    // Set to recognizable tool output so the test can see it pass through unchanged.
    issue.details = "llvm-otool: error: truncated file";
    EXPECT_EQ(localizedIssue(issue, AppLanguage::vi),
              (LocalizedIssueContent{"Binary", "Không thể phân tích linked frameworks", "Lệnh `otool -L` trả về lỗi.",
                                     "llvm-otool: error: truncated file",
                                     "Xác minh binary hợp lệ cho target platform rồi quét lại."}));
}

// Codes without a Vietnamese row keep all four English texts. These include near misses in letter
// case, a trailing space, an empty code and no code at all. The category is still translated,
// because it is looked up separately from the code.
TEST(LocalizedIssue, UntranslatedCodesKeepTheirEnglishTextsButNotTheirCategory)
{
    LocalizationEnvironment env;
    const std::optional<std::string> codes[] = {
        std::nullopt, "binary_private_api_symbols", "binary_suspicious_strings", "ATS_ARBITRARY_LOADS",
        "ats_arbitrary_loads ", "", "appstore_debug_build"};
    for (const auto& code : codes) {
        SCOPED_TRACE(code.value_or("<no code>"));
        EXPECT_EQ(localizedIssue(storedIssue(code, "Compliance"), AppLanguage::vi),
                  (LocalizedIssueContent{"Tuân thủ", "Stored title", "Stored summary", "Stored details",
                                         "Stored recommendation"}));
    }
}

// Under system, a Vietnamese locale picks the row, while a French locale falls back to English and
// therefore to the stored title.
TEST(LocalizedIssue, SystemLanguageFollowsTheLocale)
{
    LocalizationEnvironment env;
    env.setLocale(std::nullopt, std::nullopt, "vi_VN.UTF-8");
    EXPECT_EQ(localizedIssue(storedIssue("ats_arbitrary_loads"), AppLanguage::system).title, "ATS cho phép tải tùy ý");
    env.setLocale(std::nullopt, std::nullopt, "fr_FR");
    EXPECT_EQ(localizedIssue(storedIssue("ats_arbitrary_loads"), AppLanguage::system).title, "Stored title");
}

// Only the five exact stored names are mapped. A change of case, a trailing space, an unknown name
// or the empty string passes through unchanged, and English returns the input in every case.
TEST(LocalizedCategory, ExactStoredCategoriesOnlyAndOnlyInVietnamese)
{
    LocalizationEnvironment env;
    struct Case {
        const char* stored;
        const char* vietnamese;
    };
    const Case cases[] = {
        {"Security", "Bảo mật"}, {"Privacy", "Quyền riêng tư"}, {"Metadata", "Metadata"},
        {"Binary", "Binary"},    {"Compliance", "Tuân thủ"},    {"security", "security"},
        {"SECURITY", "SECURITY"}, {"Security ", "Security "},    {"Networking", "Networking"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(localizedCategory(c.stored, AppLanguage::vi), c.vietnamese);
        EXPECT_EQ(localizedCategory(c.stored, AppLanguage::en), c.stored);
    }
}

// Stage texts are matched only as whole strings, so a suffix other than the three dots, a change
// of case or raw tool output passes through untouched in both languages.
TEST(LocalizedProgressStage, OnlyWholeStageTextsAreTranslated)
{
    LocalizationEnvironment env;
    struct Case {
        const char* stage;
        const char* vietnamese;
    };
    const Case cases[] = {
        {"Idle", "Sẵn sàng"},
        {"Preparing scan", "Đang chuẩn bị quét"},
        {"Preparing scan...", "Đang chuẩn bị quét..."},
        {"Building target with xcodebuild", "Đang build target bằng xcodebuild"},
        {"Scan complete", "Quét hoàn tất"},
        {"Preparing scan (attempt 2)", "Preparing scan (attempt 2)"},
        {"preparing scan", "preparing scan"},
        {"** BUILD SUCCEEDED **", "** BUILD SUCCEEDED **"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(localizedProgressStage(c.stage, AppLanguage::vi), c.vietnamese);
        EXPECT_EQ(localizedProgressStage(c.stage, AppLanguage::en), c.stage);
    }
}

// Each error kind is worded from its own parameters in the requested language, and its English
// wording equals what(), so code that prints what() gets the English description.
TEST(ErrorDescription, EveryCaseInBothLanguages)
{
    LocalizationEnvironment env;
    struct Case {
        KorvaneError error;
        const char* english;
        const char* vietnamese;
    };
    // Paths, commands and tool output are inserted verbatim in both languages; only the fixed
    // wording around them changes.
    const Case cases[] = {
        {KorvaneError::unsupportedInput("/in/App.zip"), "Unsupported input type for /in/App.zip.",
         "Loại đầu vào không được hỗ trợ: /in/App.zip."},
        {KorvaneError::missingInfoPlist("/in/A.app"), "Info.plist not found in app bundle: /in/A.app.",
         "Không tìm thấy Info.plist trong app bundle: /in/A.app."},
        {KorvaneError::invalidInfoPlist("/in/A.app/Info.plist"), "Info.plist is malformed: /in/A.app/Info.plist.",
         "Info.plist sai định dạng: /in/A.app/Info.plist."},
        {KorvaneError::buildFailed("exit 65"), "Build failed: exit 65", "Build thất bại: exit 65"},
        {KorvaneError::appNotFound("No products."), "Unable to locate built .app bundle. No products.",
         "Không tìm thấy app bundle .app đã build. No products."},
        {KorvaneError::processFailed("/usr/bin/unzip -q a.ipa", "bad zip"), "Command failed: /usr/bin/unzip -q a.ipa\nbad zip",
         "Lệnh thất bại: /usr/bin/unzip -q a.ipa\nbad zip"},
        // Outside text with "%" is data, not a format.
        {KorvaneError::buildFailed("100% %@ %d"), "Build failed: 100% %@ %d", "Build thất bại: 100% %@ %d"},
        // Worded here, in the language asked for, not where it was raised.
        {KorvaneError::sandboxRestricted(),
         "Build failed: Project scan is not available in App Sandbox. Use .app/.ipa input, or run the development "
         "build outside TestFlight.",
         "Build thất bại: Không thể quét project trong App Sandbox. Hãy dùng đầu vào .app/.ipa, hoặc chạy bản build "
         "phát triển bên ngoài TestFlight."},
    };
    // The trace uses the English text since the error values carry no case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(errorDescription(c.error, AppLanguage::en), c.english);
        EXPECT_EQ(errorDescription(c.error, AppLanguage::vi), c.vietnamese);
        // The English description is the error's own fixed text.
        EXPECT_EQ(errorDescription(c.error, AppLanguage::en), c.error.what());
    }
}

// Without a language argument the stored choice is read at each call, and a stored system choice
// defers to the locale, here through LC_ALL.
TEST(ErrorDescription, WithoutALanguageUsesThePersistedChoiceAtTheTimeOfTheCall)
{
    LocalizationEnvironment env;
    const KorvaneError error = KorvaneError::processFailed("/usr/bin/nm -u X", "no symbols");
    EXPECT_EQ(errorDescription(error), "Command failed: /usr/bin/nm -u X\nno symbols");
    storeLanguage(AppLanguage::vi);
    EXPECT_EQ(errorDescription(error), "Lệnh thất bại: /usr/bin/nm -u X\nno symbols");
    // Back to system so that the LC_ALL set next decides the language.
    storeLanguage(AppLanguage::system);
    env.setLocale("vi_VN.UTF-8", std::nullopt, std::nullopt);
    // Only the prefix is checked; the rest is the same verbatim command and output.
    EXPECT_TRUE(errorDescription(error).starts_with("Lệnh thất bại: "));
}

} // namespace
} // namespace korvane
