#include "localization/LocalizedIssueContent.h"

#include "localization/L10n.h"
#include "localization/PlaceholderFormat.h"

#include <array>
#include <type_traits>
#include <variant>

namespace korvane {

namespace {

// A row's "%@" is the issue's first parameter (the missing Info.plist key).
struct VietnameseFinding {
    std::string_view code;
    std::string_view title;
    std::string_view summary;
    std::optional<std::string_view> details; // none: the stored details (tool output)
    std::string_view recommendation;
};

constexpr std::optional<std::string_view> keepStored = std::nullopt;

// binary_suspicious_symbols is produced by no rule; the binary symbols rule's
// own codes are deliberately left out and keep their English texts.
constexpr VietnameseFinding vietnameseFindings[] = {
    {"ats_arbitrary_loads",
     "ATS cho phép tải tùy ý",
     "`NSAllowsArbitraryLoads` đang được bật.",
     "Thiết lập nới lỏng ATS diện rộng cần lý do rất mạnh và thường bị soi kỹ khi review.",
     "Tắt `NSAllowsArbitraryLoads` và chỉ cấu hình ngoại lệ theo từng domain cần thiết."},
    {"ats_exception_domains",
     "Đã cấu hình ATS exception domains",
     "Phát hiện các domain được cấu hình ngoại lệ ATS.",
     "App Review có thể yêu cầu giải trình về truyền tải không an toàn hoặc thiết lập TLS nới lỏng.",
     "Rà soát từng exception domain và loại bỏ những domain không còn cần thiết."},
    {"privacy_manifest_missing",
     "Thiếu privacy manifest",
     "Không tìm thấy `PrivacyInfo.xcprivacy` trong app bundle.",
     "App/SDK sử dụng required reason APIs nên cung cấp privacy manifest.",
     "Thêm `PrivacyInfo.xcprivacy` và khai báo dữ liệu thu thập cùng required reason API usage."},
    {"privacy_manifest_invalid_format",
     "Định dạng privacy manifest không hợp lệ",
     "`PrivacyInfo.xcprivacy` bị sai định dạng.",
     "Không thể parse manifest dưới dạng property list dictionary.",
     "Kiểm tra lại manifest trong Xcode và sửa cấu trúc plist."},
    {"privacy_manifest_missing_collected_data",
     "Privacy manifest thiếu khai báo dữ liệu thu thập",
     "Thiếu key `NSPrivacyCollectedDataTypes`.",
     "Nếu app có thu thập dữ liệu, manifest cần mô tả loại dữ liệu và trạng thái tracking.",
     "Bổ sung `NSPrivacyCollectedDataTypes` với khai báo chính xác."},
    {"info_plist_missing_required_key",
     "Thiếu key bắt buộc trong Info.plist: %@",
     "Thiếu metadata bundle bắt buộc.",
     "Key %@ là bắt buộc cho định danh runtime và nộp App Store.",
     "Thêm %@ vào Info.plist với giá trị hợp lệ."},
    {"info_plist_placeholder_bundle_identifier",
     "Bundle identifier dạng placeholder",
     "Bundle identifier có vẻ đang dùng giá trị mẫu.",
     "Dùng identifier mẫu có thể gây reject hoặc xung đột provisioning.",
     "Đổi sang bundle identifier chuẩn production theo dạng reverse-DNS."},
    {"hardcoded_secret_detected",
     "Có thể có secret hardcoded trong binary",
     "Phát hiện dấu hiệu credentials nằm trong binary đã biên dịch.",
     "Secret hardcoded có thể lộ tài nguyên backend và tăng rủi ro bị soi khi review.",
     "Chuyển secret sang cơ chế trao đổi phía server và rotate các key đã lộ."},
    {"linked_frameworks_inspection_failed",
     "Không thể phân tích linked frameworks",
     "Lệnh `otool -L` trả về lỗi.",
     keepStored,
     "Xác minh binary hợp lệ cho target platform rồi quét lại."},
    {"linked_frameworks_risky_reference",
     "Phát hiện linked framework/reference rủi ro",
     "Dependencies liên kết có thể chứa thành phần private/không được phép.",
     "Private frameworks hoặc dynamic loader reference đáng ngờ có thể vi phạm policy App Store.",
     "Loại bỏ private frameworks và chỉ liên kết API public/SDK được chấp thuận."},
    {"encryption_executable_missing",
     "Không tìm thấy executable để kiểm tra encryption",
     "Không thể phân tích executable của app.",
     "Khi thiếu phân tích executable, khai báo encryption compliance có thể chưa đầy đủ.",
     "Đảm bảo `CFBundleExecutable` được thiết lập đúng và trỏ đến binary hợp lệ."},
    {"encryption_missing_declaration",
     "Phát hiện encryption usage nhưng thiếu khai báo",
     "Có symbol liên quan encryption nhưng thiếu `ITSAppUsesNonExemptEncryption`.",
     "App Store Connect yêu cầu khai báo metadata encryption cho export compliance.",
     "Thiết lập `ITSAppUsesNonExemptEncryption` = true/false đúng theo implementation."},
    {"binary_suspicious_symbols",
     "Phát hiện symbol/signature đáng ngờ",
     "Binary chứa signature có thể khiến App Review chú ý.",
     "Một số private API reference hoặc chuỗi anti-analysis thường bị gắn cờ.",
     "Rà soát library liên kết và source để loại bỏ private/suspicious API."},
};

constexpr std::string_view unknownKey = "UnknownKey";

struct CategoryRow {
    std::string_view stored;
    std::string_view vietnamese;
};

constexpr CategoryRow vietnameseCategories[] = {
    {"Security", "Bảo mật"},
    {"Privacy", "Quyền riêng tư"},
    {"Metadata", "Metadata"},
    {"Binary", "Binary"},
    {"Compliance", "Tuân thủ"},
};

struct StageRow {
    std::string_view stage;
    std::string_view key;
};

constexpr StageRow stages[] = {
    {"Idle", "progress.stage.idle"},
    {"Starting", "progress.stage.starting"},
    {"Preparing scan", "progress.stage.preparing_scan"},
    {"Preparing scan...", "progress.stage.preparing_scan_ellipsis"},
    {"Resolving build settings", "progress.stage.resolving_build_settings"},
    {"Building target with xcodebuild", "progress.stage.building_target"},
    {"Locating built app bundle", "progress.stage.locating_built_app"},
    {"Build complete", "progress.stage.build_complete"},
    {"Extracting .ipa", "progress.stage.extracting_ipa"},
    {"Reading bundle metadata", "progress.stage.reading_bundle_metadata"},
    {"Running scanning rules", "progress.stage.running_rules"},
    {"Computing risk score", "progress.stage.computing_risk_score"},
    {"Scan complete", "progress.stage.scan_complete"},
};

const VietnameseFinding* vietnameseFinding(const std::optional<std::string>& code)
{
    if (!code) return nullptr;
    for (const VietnameseFinding& row : vietnameseFindings) {
        if (row.code == *code) return &row;
    }
    return nullptr;
}

} // namespace

bool isVietnamese(AppLanguage language) { return L10n::resolvedLanguageCode(language) == "vi"; }

LocalizedIssueContent localizedIssue(const ScanIssue& issue, AppLanguage language)
{
    if (!isVietnamese(language)) {
        return {issue.category, issue.title, issue.summary, issue.details, issue.recommendation};
    }
    std::string category = localizedCategory(issue.category, language);
    const VietnameseFinding* row = vietnameseFinding(issue.issueCode);
    if (!row) {
        return {std::move(category), issue.title, issue.summary, issue.details, issue.recommendation};
    }
    const std::vector<FormatArgument> key{
        issue.issueParameters.empty() ? std::string(unknownKey) : issue.issueParameters.front()};
    return {std::move(category), fillPlaceholders(row->title, key), fillPlaceholders(row->summary, key),
            row->details ? fillPlaceholders(*row->details, key) : issue.details,
            fillPlaceholders(row->recommendation, key)};
}

std::string localizedCategory(std::string_view category, AppLanguage language)
{
    if (isVietnamese(language)) {
        for (const CategoryRow& row : vietnameseCategories) {
            if (row.stored == category) return std::string(row.vietnamese);
        }
    }
    return std::string(category);
}

std::string localizedProgressStage(std::string_view stage, AppLanguage language)
{
    for (const StageRow& row : stages) {
        if (row.stage == stage) return L10n::text(row.key, language);
    }
    return std::string(stage);
}

std::string errorDescription(const KorvaneError& error, std::optional<AppLanguage> language)
{
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, KorvaneError::UnsupportedInput>) {
                return L10n::format("error.core.unsupported_input", language, c.url.string());
            } else if constexpr (std::is_same_v<T, KorvaneError::MissingInfoPlist>) {
                return L10n::format("error.core.missing_info_plist", language, c.url.string());
            } else if constexpr (std::is_same_v<T, KorvaneError::InvalidInfoPlist>) {
                return L10n::format("error.core.invalid_info_plist", language, c.url.string());
            } else if constexpr (std::is_same_v<T, KorvaneError::BuildFailed>) {
                return L10n::format("error.core.build_failed", language, c.message);
            } else if constexpr (std::is_same_v<T, KorvaneError::AppNotFound>) {
                return L10n::format("error.core.app_not_found", language, c.explanation);
            } else if constexpr (std::is_same_v<T, KorvaneError::ProcessFailed>) {
                return L10n::format("error.core.process_failed", language, c.command, c.output);
            } else {
                static_assert(std::is_same_v<T, KorvaneError::InvalidArchive>);
                return L10n::format("error.core.invalid_archive", language, c.url.string(), c.reason);
            }
        },
        error.value());
}

} // namespace korvane
