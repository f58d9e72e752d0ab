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
    // The extended checks; "%@" is the first category, key or SDK named.
    {"required_reason_api_undeclared",
     "Dùng required reason API nhưng chưa khai báo",
     "Binary dùng API thuộc danh sách required-reason (ví dụ nhóm `%@`) nhưng privacy manifest tương ứng chưa khai báo nhóm đó (ITMS-91053).",
     "App Store Connect từ chối bản upload khi code của app, framework hoặc extension gọi required-reason API mà `PrivacyInfo.xcprivacy` của bundle đó không có mục `NSPrivacyAccessedAPITypes` phù hợp. Bằng chứng nêu API, nhóm và binary.",
     "Thêm mục `NSPrivacyAccessedAPITypes` cho từng nhóm vào manifest của bundle chứa binary, kèm mã lý do đúng với cách dùng."},
    {"required_reason_api_invalid_reason",
     "Required reason API khai báo thiếu lý do hợp lệ",
     "Privacy manifest khai báo nhóm `%@` không có lý do, có mã lý do không thuộc nhóm, hoặc tên nhóm không tồn tại (ITMS-91054, ITMS-91055).",
     "Mỗi mục `NSPrivacyAccessedAPITypes` cần một nhóm hợp lệ và ít nhất một mã lý do của chính nhóm đó.",
     "Thay các mục được liệt kê bằng mã lý do hợp lệ cho nhóm của chúng."},
    {"required_reason_api_sdk_reason_in_app",
     "App khai báo lý do chỉ dành cho SDK",
     "Privacy manifest của app khai báo lý do chỉ SDK bên thứ ba được dùng (0A2A.1, C56D.1).",
     "Các lý do này dành cho lớp bọc API của SDK, chỉ chạy khi app gọi; code của chính app không dùng được.",
     "Chuyển khai báo sang manifest của SDK, hoặc khai báo lý do mô tả đúng cách app dùng API."},
    {"purpose_string_missing",
     "Thiếu usage description cho API được tham chiếu",
     "Binary tham chiếu class hoặc hàm cần `%@` nhưng Info.plist của bundle chưa có key đó (ITMS-90683).",
     "App Store Connect kiểm tra tĩnh: chỉ cần tham chiếu API, kể cả code SDK không bao giờ chạy. Bằng chứng nêu key, tài nguyên và binary tham chiếu.",
     "Thêm các key được liệt kê vào Info.plist với câu giải thích vì sao app cần quyền, hoặc gỡ code tham chiếu API."},
    {"purpose_string_empty",
     "Usage description đang rỗng",
     "Key `%@` mà binary cần có trong Info.plist nhưng giá trị rỗng (ITMS-90738).",
     "Purpose string rỗng bị coi là không hợp lệ và không cho người dùng biết lý do khi hỏi quyền.",
     "Viết một câu cụ thể cho từng key được liệt kê."},
    {"third_party_sdk_manifest_missing",
     "SDK bên thứ ba trong danh sách thiếu privacy manifest",
     "Framework nhúng `%@` thuộc danh sách SDK phổ biến của Apple nhưng không có `PrivacyInfo.xcprivacy` riêng (ITMS-91061).",
     "Từ tháng 2/2025 App Store Connect từ chối bản gửi thêm SDK trong danh sách mà thiếu privacy manifest. Bản sao liên kết tĩnh trong binary khác không được kiểm tra ở đây.",
     "Cập nhật từng SDK được liệt kê lên phiên bản có `PrivacyInfo.xcprivacy` trong framework."},
    {"sdk_minimum_not_met",
     "Build bằng SDK cũ hơn mức App Store Connect chấp nhận",
     "Bản upload phải được build bằng iOS SDK %@ (và Xcode tương ứng) trở lên (ITMS-90725).",
     "Các key build trong Info.plist cho thấy SDK hoặc Xcode cũ hơn; App Store Connect từ chối bản upload như vậy.",
     "Build lại app bằng Xcode và iOS SDK mới theo yêu cầu; deployment target có thể giữ nguyên."},
    {"sdk_build_keys_missing",
     "Info.plist thiếu các key SDK khi build",
     "Info.plist không có `DTSDKName`, `DTPlatformVersion` và `DTXcode`.",
     "Công cụ build của nền tảng ghi các key này; thiếu chúng nghĩa là bundle được đóng gói cách khác và không thể đối chiếu SDK với mức tối thiểu.",
     "Build và archive app bằng Xcode, hoặc đảm bảo quy trình build ghi các key DT*."},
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
    {"Scan cancelled", "progress.stage.scan_cancelled"},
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
