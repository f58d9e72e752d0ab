/*
 * Converts scan results, progress stages and errors into the interface language. For Vietnamese, a
 * finding's texts come from a table keyed by its issue code, with the issue's first parameter
 * filled into "%@". Categories come from a small name table. Every other case keeps the English
 * texts stored in the issue. Progress stages and error values go through the L10n string tables
 * for both languages. Each entry point resolves system through the messages locale at the time of
 * the call.
 */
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
    // This is compared byte for byte with ScanIssue::issueCode. Lookup is a linear scan, so the
    // first row with a matching code wins.
    std::string_view code;
    // This may contain "%@". Each text column is filled with the same single argument.
    std::string_view title;
    std::string_view summary;
    // When present, this is filled like the other columns; when absent, the issue's details are
    // returned untouched and unfilled.
    std::optional<std::string_view> details; // none: the stored details (tool output)
    // The recommendation is always replaced for a matched row, even when the details are kept.
    std::string_view recommendation;
};

// Used in the details column so that a row visibly keeps the issue's stored text (for example a
// tool's output) rather than a translation.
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
    {"hardcoded_secret_scan_incomplete",
     "Không thể tìm secret hardcoded trong binary",
     "Không đọc được strings của một binary trong bundle.",
     "Binary không đọc được thì không được tìm credentials; nó vẫn có thể chứa secret.",
     "Cho phép đọc mọi binary trong bundle rồi quét lại."},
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
    // The App Review checks; "%@" is what in the bundle triggered the finding.
    {"review_private_settings_url",
     "App chứa URL Settings riêng tư (prefs:root / App-Prefs:)",
     "Guideline 2.5.1: bundle chứa URL scheme riêng tư của Settings (%@).",
     "App Review từng viết: \"Your app uses the \"prefs:root=\" non-public URL scheme, which is a private entity.\" Không sao khi: hằng số công khai UIApplicationOpenSettingsURLString (app-settings:) không bị tính; chỉ chuỗi riêng tư mới tính, kể cả trong code không chạy.",
     "Xóa chuỗi hoặc cập nhật library chứa nó; mở trang cài đặt của app bằng UIApplication.openSettingsURLString."},
    {"review_itms_services",
     "App chứa URL cài đặt itms-services",
     "Guideline 2.5.2: bundle chứa `itms-services` (%@).",
     "App Review từng viết: \"Your app uses the itms-services URL scheme to install an app.\" Không sao khi: bản phân phối enterprise (in-house) dùng itms-services có chủ đích, và link App Store dùng itms-apps://; danh sách scheme hay code tự cập nhật không chạy vẫn bị tính.",
     "Xóa code tự cập nhật hoặc library liệt kê scheme này khỏi bản build App Store."},
    {"review_kids_category_tracking",
     "App có thuộc Kids Category không? App tham chiếu mã định danh quảng cáo hoặc tracking",
     "Guideline 1.3 / 5.1.4: bundle tham chiếu IDFA hoặc App Tracking Transparency (%@).",
     "App Review từng viết: \"We found that your app references the ASIdentifierManager API [...] in the following location(s) in your binary.\" Không sao khi: app không thuộc Kids Category; trong Kids Category, kể cả tham chiếu không dùng cũng bị từ chối. Trả lời rằng app thuộc Kids Category sẽ biến phát hiện này thành critical.",
     "Nếu app thuộc (hoặc sẽ thuộc) Kids Category, xóa mọi tham chiếu ASIdentifierManager, AdSupport, App Tracking Transparency và SDK quảng cáo; nếu không thì không cần làm gì."},
    {"review_kids_category_sdk",
     "App có thuộc Kids Category không? App nhúng SDK phân tích hoặc quảng cáo",
     "Guideline 1.3 / 5.1.4: bundle nhúng SDK phân tích hoặc quảng cáo (%@).",
     "App Review từng viết: \"Your app includes third-party analytics or third-party advertising with the ability to collect, transmit or share identifiable information, including, for example, Device Name and IDFA.\" Không sao khi: app không thuộc Kids Category; trong Kids Category, analytics không gửi IDFA hay dữ liệu định danh được phép trong một số trường hợp, nên chỉ tên framework thì chưa phải bằng chứng, và bộ Facebook giữ lại để đăng nhập không bị tính. Trả lời rằng app thuộc Kids Category sẽ biến phát hiện này thành cảnh báo.",
     "Nếu app thuộc (hoặc sẽ thuộc) Kids Category, gỡ SDK hoặc dùng bản không thu thập mã định danh và nói rõ trong ghi chú review; nếu không thì không cần làm gì."},
    {"review_hot_patch_engine",
     "App chứa engine hot-patch",
     "Guideline 2.5.2: bundle chứa engine hot-patch (%@).",
     "App Review từng viết: \"Your app [...] appears to contain code designed explicitly with the capability to change your app's behavior or functionality after App Review approval.\" Không sao khi: selector lúc biên dịch, swizzling và script chạy bằng WebKit/JavaScriptCore của hệ thống được phép; các engine này do chính App Review nêu tên.",
     "Gỡ engine hot-patch (JSPatch, Wax, Rollout) khỏi bản build."},
    {"review_js_bundle_updater",
     "App chứa SDK cập nhật JavaScript từ xa",
     "Guideline 2.5.2: bundle chứa SDK cập nhật bundle JavaScript (%@).",
     "App Review từng gửi thông báo về code có thể thay đổi hành vi app sau khi được duyệt. Không sao khi: người duy trì SDK cho biết không có từ chối có hệ thống; cập nhật không đổi mục đích chính của app, chạy bằng JavaScriptCore của hệ thống, được xem là hợp lệ.",
     "Chỉ cập nhật JavaScript và asset không đổi mục đích app, và sẵn sàng giải thích cơ chế cập nhật trong ghi chú review."},
    {"review_background_mode_unused",
     "Khai báo background mode nhưng không có code dùng đến",
     "Guideline 2.5.4: %@ được khai báo nhưng không binary nào tham chiếu API dùng được mode đó.",
     "App Review từng viết: \"Your app declares support for audio in the UIBackgroundModes key in your Info.plist but did not include features that require persistent audio.\" Không sao khi: tính năng thật mà reviewer không kích hoạt được (AirPlay, Picture in Picture, cuộc gọi) được chấp nhận sau khi giải thích; danh sách API được tính là suy luận của công cụ này.",
     "Xóa mode khỏi UIBackgroundModes, hoặc mô tả trong ghi chú review cách tới tính năng cần nó."},
    {"review_background_mode_keep_alive",
     "Background mode chỉ được library giữ app chạy nền dùng",
     "Guideline 2.5.4: %@.",
     "App Review từng viết: \"The app uses background audio to keep the app alive in the background and/or for audio alerts.\" Không sao khi: tính năng thật cần mode đó (phát âm thanh người dùng nghe được, cuộc gọi qua CallKit) được chấp nhận sau khi giải thích; mode chỉ để giữ app thức là điều App Review từ chối.",
     "Gỡ library giữ app chạy nền cùng mode nó thêm vào, hoặc mô tả trong ghi chú review tính năng cần mode đó."},
    {"review_healthkit_from_library",
     "HealthKit được kéo vào bởi library quyền truy cập",
     "Guideline 2.5.1: %@, app không dùng HealthKit ở đâu khác.",
     "App Review từng viết: \"We noticed that your app uses HealthKit, but your app does not appear to include any primary features that require health or fitness data.\" Không sao khi: app sức khỏe và thể dục dùng HealthKit hợp lệ, và library chia module tránh được khi chỉ cài module cần thiết.",
     "Cài library quyền truy cập không kèm module HealthKit, hoặc nêu rõ tính năng HealthKit trong giao diện."},
    {"review_health_records_without_access",
     "Tham chiếu hồ sơ sức khỏe lâm sàng mà không có quyền health-records",
     "Guideline 2.5.1: bundle tham chiếu HKClinicalRecord (%@) nhưng chữ ký không có health-records trong `com.apple.developer.healthkit.access`.",
     "App Review từng viết: \"We noticed that your app uses HealthKit, but your app does not appear to include any primary features that require health or fitness data.\" Không sao khi: app đọc hồ sơ lâm sàng khai báo health-records trong com.apple.developer.healthkit.access; library chỉ nhắc tới HKClinicalRecord nên được cài không kèm module đó.",
     "Gỡ phần code hồ sơ lâm sàng (thường là module của library quyền truy cập), hoặc thêm quyền health-records cùng tính năng cần nó."},
    {"review_workout_session_question",
     "App có tính năng tập luyện không? App tham chiếu HKWorkoutSession",
     "Guideline 2.5.1: bundle tham chiếu HKWorkoutSession (%@).",
     "App Review từng viết: \"The app uses HKWorkoutSession, but the app does not appear to include any primary features that require fitness data.\" Không sao khi: app thể dục ghi lại buổi tập dùng nó hợp lệ; điều bị từ chối là library sức khỏe kéo nó vào một app không có buổi tập.",
     "Nếu app không ghi buổi tập, cài library sức khỏe không kèm phần tập luyện hoặc gỡ nó; nếu có, nêu rõ tính năng tập luyện trong giao diện và ghi chú review."},
    {"review_homekit_question",
     "App có tính năng nhà thông minh không? Chỉ library quyền truy cập dùng HomeKit",
     "Guideline 2.5.1: %@, app không dùng HomeKit ở đâu khác.",
     "Guideline yêu cầu: \"Apps should use APIs and frameworks for their intended purposes [...] the HomeKit framework should provide home automation services.\" Không sao khi: app nhà thông minh dùng HomeKit hợp lệ, và library chia module tránh được khi chỉ cài module cần thiết; mới có một trường hợp bị từ chối được biết.",
     "Cài library quyền truy cập không kèm module HomeKit, hoặc nêu rõ tính năng nhà thông minh trong giao diện."},
    {"review_callkit_china",
     "App có phát hành ở Trung Quốc đại lục không? App chứa CallKit",
     "Guideline 5.0: bundle tham chiếu CallKit (%@).",
     "App Review từng viết: \"We found that your app currently includes CallKit functionality and has China listed as an available territory in App Store Connect.\" Không sao khi: app không phát hành ở Trung Quốc, hoặc tắt CallKit ở Trung Quốc lúc chạy và giải thích điều đó. Trả lời rằng Trung Quốc đại lục là một territory sẽ biến phát hiện này thành cảnh báo.",
     "Nếu Trung Quốc đại lục nằm trong các territory, gỡ CallKit (kể cả CXCallObserver), tắt nó ở đó lúc chạy và nói rõ, hoặc bỏ territory này."},
    {"review_login_without_apple",
     "Đăng nhập bên thứ ba mà không có Sign in with Apple",
     "Guideline 4.8: bundle có SDK đăng nhập bên thứ ba (%@) nhưng chữ ký không có entitlement `com.apple.developer.applesignin`.",
     "App Review từng viết: \"The app uses a third-party login service, but does not appear to offer an equivalent login option with the following features.\" Không sao khi (năm trường hợp miễn trừ): app chỉ dùng tài khoản riêng của công ty; app giáo dục, doanh nghiệp cần tài khoản tổ chức có sẵn; định danh công dân của chính phủ hoặc ngành; client của một dịch vụ bên thứ ba cụ thể; đăng nhập của marketplace thay thế; và SDK không dùng cho tài khoản chính.",
     "Thêm Sign in with Apple (hoặc một cách đăng nhập có đủ ba tính năng riêng tư) bên cạnh đăng nhập bên thứ ba, hoặc nêu trường hợp miễn trừ trong ghi chú review."},
    {"review_purpose_string_placeholder",
     "Purpose string là chữ giữ chỗ hoặc không nói gì",
     "Guideline 5.1.1(ii): purpose string %@.",
     "App Review từng viết: \"One or more purpose strings in the app do not sufficiently explain the use of protected resources.\" Không sao khi: một câu ngắn, cụ thể nêu tính năng là đủ; chỉ chữ giữ chỗ và câu chung chung bị tính.",
     "Nói app làm gì với tài nguyên đó, kèm ví dụ; nếu chỉ SDK cần key này, hãy bỏ phần SDK dùng API thay vì viết chuỗi cho nó."},
    {"review_nonpublic_symbol",
     "Symbol không công khai bị nêu khi review",
     "Guideline 2.5.1: bundle tham chiếu symbol không công khai (%@).",
     "App Review từng viết: \"The app uses or references the following non-public or deprecated APIs.\" Không sao khi: chỉ các symbol App Review đã nêu tên được liệt kê; __SwiftValue và selector công khai trong các đợt báo nhầm của Apple thì không.",
     "Cập nhật framework chứa symbol (Flutter 3.24.5 trở lên; flutter_inappwebview mới hơn)."},
    {"review_purpose_string_not_localized",
     "Mọi bản địa hóa đều giải thích purpose string chứ?",
     "Guideline 5.1.1(ii): %@.",
     "App Review yêu cầu purpose string mô tả rõ ràng, đầy đủ cách app dùng dữ liệu. Không sao khi: bản địa hóa không có InfoPlist.strings sẽ hiện ngôn ngữ phát triển, reviewer chấp nhận; chỉ bản địa hóa dịch một số key mà bỏ sót các key này mới bị hỏi.",
     "Thêm các key được liệt kê vào InfoPlist.strings của từng bản địa hóa."},
    {"review_tracking_prompt_question",
     "App có tự hiện hộp thoại tracking không? Chỉ SDK dùng App Tracking Transparency",
     "Guideline 5.1.2(i) / 2.1: %@.",
     "App Review từng viết: \"We noticed that your app uses the AppTrackingTransparency framework, but we haven't been able to locate the relevant AppTrackingTransparency permission requests.\" Không sao khi: app không tracking có thể nói rõ trong ghi chú review và privacy label; app có tracking phải hiện hộp thoại ở chỗ reviewer thấy.",
     "Hiện hộp thoại từ app trước khi bắt đầu tracking, hoặc bỏ phần SDK dùng nó và khai privacy label cho đúng."},
    {"review_other_platform_question",
     "Giao diện có nhắc tới nền tảng khác không?",
     "Guideline 2.3.10: %@.",
     "App Review từng viết: \"We noticed that your app or its metadata includes irrelevant third-party platform information.\" Không sao khi: code và phần chuyển nền tảng không hiện cho người dùng, và tính năng đa nền tảng có thể nêu tên nền tảng khác; chỉ chữ người dùng thấy mới tính.",
     "Xóa tên nền tảng khác khỏi chữ người dùng thấy, hoặc giữ lại nơi tính năng đa nền tảng cần và nói rõ trong ghi chú review."},
    {"review_prerelease_name_question",
     "Đây có phải bản dùng thử? Tên app nói vậy",
     "Guideline 2.2: %@.",
     "App Review từng viết: \"Your app appears to be a pre-release, test, or trial version with a limited feature set.\" Không sao khi: từ thông thường trong nội dung không bị tính và bản TestFlight có thể ghi beta; chỉ tên app được xem xét.",
     "Đặt tên chính thức cho bản build App Store."},
    {"review_placeholder_text_question",
     "Giao diện còn chữ giữ chỗ không?",
     "Guideline 2.1(a): %@.",
     "App Review từng viết: \"Your app must not include placeholder or incomplete information.\" Không sao khi: file giao diện không bao giờ tải (dữ liệu test trong bundle bên thứ ba) không bị tính.",
     "Thay chữ giữ chỗ bằng nội dung chính thức."},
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
    // Privacy manifest validity, provisioning profiles and entitlements.
    {"privacy_manifest_invalid",
     "Privacy manifest không hợp lệ",
     "Privacy manifest `%@` vi phạm quy tắc hợp lệ của Apple (ITMS-91056).",
     "App Store Connect từ chối build khi bất kỳ `PrivacyInfo.xcprivacy` nào, kể cả trong framework và resource bundle, có key, kiểu hoặc giá trị ngoài schema của Apple (ITMS-91056). Bằng chứng liệt kê mọi quy tắc bị vi phạm của file này.",
     "Sửa các key và giá trị được liệt kê, hoặc cập nhật SDK chứa file lên phiên bản có manifest hợp lệ; bỏ hẳn các key không dùng thay vì để trống."},
    {"privacy_tracking_domains_without_tracking",
     "Khai báo tracking domain khi không bật tracking",
     "Privacy manifest `%@` liệt kê `NSPrivacyTrackingDomains` trong khi `NSPrivacyTracking` là false hoặc không có (ITMS-91064).",
     "App Store Connect yêu cầu `NSPrivacyTracking` là true khi `NSPrivacyTrackingDomains` không rỗng; mảng chỉ chứa một chuỗi rỗng vẫn tính là không rỗng (ITMS-91064).",
     "Đặt `NSPrivacyTracking` là true nếu các domain được dùng để tracking; nếu không, xóa `NSPrivacyTrackingDomains`."},
    {"privacy_tracking_without_domains",
     "Bật tracking nhưng không có tracking domain",
     "Privacy manifest `%@` đặt `NSPrivacyTracking` là true nhưng mảng `NSPrivacyTrackingDomains` rỗng.",
     "Apple ghi rõ manifest khai báo tracking mà danh sách domain rỗng là không hợp lệ; App Store Connect báo nó trong nhóm privacy manifest không hợp lệ (ITMS-91056).",
     "Liệt kê các domain mà code dùng để tracking trong `NSPrivacyTrackingDomains`, hoặc đặt `NSPrivacyTracking` là false nếu không tracking."},
    {"privacy_tracking_domains_key_missing",
     "Bật tracking nhưng không có key tracking domain",
     "Privacy manifest `%@` đặt `NSPrivacyTracking` là true nhưng không có key `NSPrivacyTrackingDomains`.",
     "Apple ghi rõ danh sách domain rỗng bên cạnh `NSPrivacyTracking` true là không hợp lệ (ITMS-91056); việc thiếu hẳn key cũng bị từ chối như vậy chỉ là suy luận, chưa có thông báo nào của App Store Connect xác nhận.",
     "Liệt kê các domain mà code dùng để tracking trong `NSPrivacyTrackingDomains`, hoặc đặt `NSPrivacyTracking` là false nếu không tracking."},
    {"privacy_manifest_empty_accessed_api_types",
     "Mảng `NSPrivacyAccessedAPITypes` rỗng",
     "Privacy manifest `%@` có `NSPrivacyAccessedAPITypes` là mảng rỗng.",
     "Technote của Apple khuyên bỏ key thay vì để trống; manifest có mảng rỗng này (Capacitor, thư viện và template app của Cordova, nhiều thư viện React Native) nằm trong các app App Store Connect đã chấp nhận, và chưa thấy lần từ chối nào vì nó.",
     "Xóa key `NSPrivacyAccessedAPITypes` rỗng, hoặc liệt kê các required-reason API mà code dùng."},
    {"provisioning_profile_missing",
     "Thiếu provisioning profile",
     "Bundle đã ký thiếu `%@`, hoặc bản build dành cho simulator hay ký ad hoc nên không có profile để kiểm tra.",
     "App Store Connect từ chối bản upload iOS khi bundle đã ký thiếu profile (\"Missing Provisioning Profile\"). Bản build simulator và ad hoc không upload được.",
     "Archive app cho thiết bị với profile phân phối App Store, hoặc export từ archive để mỗi bundle có profile riêng."},
    {"provisioning_profile_unreadable",
     "Không đọc được provisioning profile",
     "`%@` không phải chữ ký CMS bọc property list, hoặc không phải file thường nằm trong bundle.",
     "Profile được đọc bằng bộ phân tích CMS của OpenSSL, không xác minh chữ ký. Profile không đọc được bị App Store Connect coi là không hợp lệ (ITMS-90161).",
     "Tải lại profile từ tài khoản developer và export lại archive."},
    {"provisioning_profile_not_distribution",
     "Provisioning profile dạng development hoặc ad hoc",
     "Profile `%@` liệt kê thiết bị hoặc cho phép `get-task-allow`: đây không phải profile phân phối App Store (ITMS-90161).",
     "App Store Connect chỉ chấp nhận profile phân phối App Store, không liệt kê thiết bị và không cho phép debug (ITMS-90161). Bằng chứng chỉ nêu team và số lượng, không bao giờ nêu chứng chỉ hay thiết bị.",
     "Export archive bằng phương thức phân phối App Store Connect với profile App Store."},
    {"provisioning_profile_expired",
     "Provisioning profile đã hết hạn",
     "Ngày hết hạn của profile `%@` trước ngày quét.",
     "Build ký bằng profile đã hết hạn không cài đặt và không upload được.",
     "Gia hạn profile trong tài khoản developer, tải về và export lại archive."},
    {"provisioning_profile_mismatch",
     "Chữ ký không khớp provisioning profile",
     "Chữ ký trong `%@` khai báo entitlement hoặc giá trị mà profile không cho phép, hoặc thuộc team khác (ITMS-90164, ITMS-90159).",
     "Mọi entitlement trong chữ ký phải được profile của bundle cho phép (giá trị profile kết thúc bằng \"*\" cho phép mọi giá trị có cùng tiền tố), và team của chữ ký và profile phải giống nhau (ITMS-90164, ITMS-90159).",
     "Bật capability cho App ID và tạo lại profile, hoặc bỏ entitlement khỏi file entitlements của target; ký mọi bundle bằng profile cùng team."},
    {"get_task_allow_enabled",
     "Chữ ký có entitlement debug",
     "Chữ ký của `%@` khai báo `get-task-allow` là true: bản build được ký cho development (ITMS-90164).",
     "Bản build App Store không được cho phép debugger gắn vào; App Store Connect từ chối chữ ký có `get-task-allow` là true (ITMS-90164).",
     "Archive app và export để phân phối App Store, cách này ký không kèm `get-task-allow`."},
    {"aps_environment_development",
     "Môi trường push đặt là development",
     "Chữ ký của `%@` khai báo `aps-environment` là \"development\" (ITMS-90046).",
     "Bản build App Store phải dùng môi trường push production; App Store Connect từ chối giá trị development (ITMS-90046).",
     "Ký bằng profile phân phối App Store, profile này đặt `aps-environment` là production."},
    {"push_entitlement_missing",
     "Đăng ký push nhưng thiếu entitlement push",
     "App hoặc framework tham chiếu API đăng ký remote notification nhưng chữ ký của app không có entitlement `aps-environment` (ITMS-90078).",
     "App Store Connect gửi cảnh báo khi có API đăng ký mà thiếu entitlement, kể cả khi code đến từ thư viện và không bao giờ chạy (ITMS-90078).",
     "Nếu app dùng push notification, bật capability và ký bằng profile có `aps-environment`; nếu không, có thể bỏ qua cảnh báo này."},
    {"background_processing_identifiers_missing",
     "Background processing thiếu task identifier",
     "`UIBackgroundModes` có \"processing\" nhưng `BGTaskSchedulerPermittedIdentifiers` thiếu hoặc rỗng (ITMS-90771).",
     "App Store Connect từ chối bản upload: khi bật mode processing, key này phải liệt kê các identifier dùng để gửi và xử lý background task (ITMS-90771).",
     "Thêm `BGTaskSchedulerPermittedIdentifiers` với các identifier app đăng ký, hoặc bỏ mode processing."},
    {"background_mode_unknown",
     "Background mode không xác định",
     "`UIBackgroundModes` có giá trị `%@` ngoài danh sách mode đã biết (ITMS-90112).",
     "App Store Connect từng từ chối bản upload vì background mode không tồn tại (ITMS-90112). Hệ điều hành mới có thể thêm mode, nên danh sách có thể chưa cập nhật; hãy đối chiếu với tài liệu hiện hành.",
     "Xóa giá trị hoặc thay bằng mode được ghi trong tài liệu (ví dụ Picture in Picture dùng \"audio\")."},
    {"associated_domains_wildcard_only",
     "Entitlement associated domains chỉ là ký tự đại diện",
     "Chữ ký của `%@` khai báo `com.apple.developer.associated-domains` với giá trị chỉ là \"*\" (ITMS-90046).",
     "Công cụ ký lại sao chép entitlement từ profile sẽ ghi \"*\" của profile vào chữ ký; App Store Connect từ chối giá trị này (ITMS-90046).",
     "Ký bằng file entitlements của chính target, liệt kê domain thật (applinks:example.com)."},
    // Extended checks: bundle structure, embedded binaries, versions, iPad
    // launch and orientation, icons. The ITMS numbers are in the details.
    {"embedded_binary_unsupported_slices",
     "Binary nhúng có slice cho simulator hoặc Intel",
     "Binary `%@` chứa slice dành cho simulator hoặc máy Mac Intel.",
     "App Store Connect từ chối bản upload iOS có slice x86_64, i386 hoặc slice arm64 build cho simulator (ITMS-90087).",
     "Nhúng bản build cho thiết bị của từng framework (dùng .xcframework) hoặc bỏ các slice thừa bằng lipo trước khi archive."},
    {"embedded_binary_bitcode",
     "Binary nhúng vẫn chứa bitcode",
     "Binary `%@` còn segment bitcode `__LLVM`.",
     "Từ Xcode 14 App Store Connect không còn nhận bitcode và đánh lỗi khi xử lý bản build (ITMS-90482). Bitcode marker cũng được báo.",
     "Build lại framework không có bitcode (ENABLE_BITCODE = NO) hoặc gỡ bằng `bitcode_strip -r`."},
    {"framework_minimum_os_mismatch",
     "Binary của framework cần OS mới hơn Info.plist khai báo",
     "Binary của `%@` được build cho OS tối thiểu cao hơn `MinimumOSVersion` trong Info.plist của chính nó.",
     "App Store Connect so deployment target trong binary với `MinimumOSVersion` của framework và từ chối bản upload (ITMS-90208).",
     "Đặt `MinimumOSVersion` của framework bằng deployment target của nó, hoặc build lại cho phiên bản đã khai báo."},
    {"stray_binary_file",
     "File binary không phải executable của bundle nào",
     "App chứa file thực thi, thư viện hoặc object `%@` nằm ngoài `CFBundleExecutable` của các bundle.",
     "App iOS không được chứa executable hay thư viện độc lập ngoài executable của các bundle (ITMS-90171).",
     "Gỡ executable phụ, thư viện tĩnh và file object khỏi resource, hoặc đóng gói thư viện thành framework."},
    {"uiwebview_referenced",
     "Binary tham chiếu UIWebView",
     "Binary `%@` tham chiếu class UIWebView.",
     "App Store Connect không còn chấp nhận app dùng UIWebView (ITMS-90809).",
     "Chuyển sang WKWebView và cập nhật các SDK còn tham chiếu UIWebView."},
    {"nested_bundle_disallowed",
     "Bundle hoặc thư mục Frameworks nằm trong framework hay extension",
     "`%@` chứa một code bundle khác hoặc thư mục `Frameworks` riêng.",
     "Trên iOS chỉ app (và watch app, App Clip) được chứa framework; App Store Connect từ chối (ITMS-90205, ITMS-90206).",
     "Nhúng mỗi framework một lần trong thư mục Frameworks của app và tắt embed (cả \"Always Embed Swift Standard Libraries\") ở target framework và extension."},
    {"framework_outside_frameworks_folder",
     "Framework nằm ngoài thư mục Frameworks",
     "`%@` không nằm trong thư mục Frameworks của app.",
     "App Store Connect yêu cầu mọi framework nằm trực tiếp trong thư mục Frameworks của app (ITMS-90680).",
     "Chuyển framework vào thư mục Frameworks của app (build phase Embed Frameworks làm việc này)."},
    {"bundle_identifier_duplicate",
     "Hai bundle dùng chung bundle identifier",
     "Nhiều bundle trong app có cùng `CFBundleIdentifier` `%@`.",
     "Mỗi bundle trong app cần identifier riêng (không phân biệt hoa thường); App Store Connect từ chối bản upload (ITMS-90685).",
     "Chỉ nhúng mỗi framework một lần (trong app, không lặp trong extension) và đặt identifier riêng cho framework được sinh ra."},
    {"bundle_identifier_invalid",
     "Bundle identifier chứa ký tự không hợp lệ",
     "`CFBundleIdentifier` `%@` có ký tự ngoài chữ, số, gạch nối và dấu chấm, hoặc kết thúc bằng dấu chấm.",
     "App Store Connect từ chối identifier như vậy; dấu gạch dưới từ tên module là nguyên nhân thường gặp (ITMS-90049).",
     "Chỉ dùng A-Z, a-z, 0-9, '-' và '.' trong identifier của mọi bundle (thay gạch dưới bằng gạch nối)."},
    {"bundle_executable_missing",
     "Info.plist khai báo executable không tồn tại",
     "Info.plist của `%@` có `CFBundleExecutable` nhưng bundle không chứa file đó.",
     "App Store Connect từ chối bundle khai báo executable mà không có; resource bundle không được có key này (ITMS-90535).",
     "Xóa `CFBundleExecutable` khỏi resource bundle (dùng `CFBundlePackageType` BNDL) hoặc nhúng executable được khai báo."},
    {"supported_platforms_simulator",
     "CFBundleSupportedPlatforms chứa nền tảng simulator",
     "Info.plist của `%@` liệt kê simulator trong `CFBundleSupportedPlatforms`.",
     "Info.plist của bản build simulator đã bị chép vào sản phẩm cho thiết bị; App Store Connect từ chối (ITMS-90542).",
     "Dùng bản build cho thiết bị của bundle, hoặc xóa `CFBundleSupportedPlatforms` khỏi Info.plist."},
    {"ipa_disallowed_path",
     "Archive chứa đường dẫn App Store Connect không chấp nhận",
     "File .ipa có đường dẫn cấp cao nhất `%@` không được phép.",
     "App Store Connect đánh lỗi khi xử lý archive có các đường dẫn này; `._Symbols` do một số script đóng gói trên macOS 15.4 trở lên để lại (ITMS-90048).",
     "Đóng gói lại .ipa không có các đường dẫn đã liệt kê (export từ Xcode, hoặc nén với AppleDouble tắt)."},
    {"swift_support_missing",
     "Nhúng Swift runtime mà thiếu thư mục SwiftSupport",
     "App nhúng thư viện Swift runtime nhưng file .ipa không có thư mục SwiftSupport.",
     "App Store Connect cần bản sao của toolchain cho các thư viện Swift đã nhúng trong SwiftSupport cạnh Payload (ITMS-90426).",
     "Export .ipa từ Xcode archive, hoặc thêm SwiftSupport/iphoneos với bản sao của toolchain cho các thư viện đã liệt kê."},
    {"nested_bundle_value_missing",
     "Thiếu giá trị bắt buộc trong Info.plist của bundle lồng",
     "Framework hoặc app extension thiếu giá trị bắt buộc, ví dụ `%@`.",
     "App Store Connect kiểm tra Info.plist của mọi framework và extension nhúng và từ chối khi thiếu hoặc rỗng `MinimumOSVersion`, `CFBundleVersion`, `CFBundleShortVersionString` hay (extension) `CFBundleDisplayName` (ITMS-90360, ITMS-90530, ITMS-90056, ITMS-90057).",
     "Thêm các key đã liệt kê với giá trị thật, hoặc cập nhật framework lên bản có đủ các key."},
    {"bundle_version_format_invalid",
     "Chuỗi phiên bản App Store Connect không chấp nhận",
     "Giá trị phiên bản `%@` không đúng định dạng.",
     "`CFBundleShortVersionString` phải gồm một đến ba số nguyên cách nhau bằng dấu chấm; `CFBundleVersion` chỉ gồm số và dấu chấm (ITMS-90060, ITMS-90058).",
     "Dùng số thuần: '1.2.3' cho `CFBundleShortVersionString` và số với dấu chấm cho `CFBundleVersion`."},
    {"extension_version_mismatch",
     "Phiên bản extension khác với app",
     "Phiên bản của `%@` không trùng với app chứa nó.",
     "Bản upload vẫn được nhận nhưng App Store Connect gửi cảnh báo cho từng giá trị khác nhau (ITMS-90473).",
     "Đặt các key phiên bản của extension bằng của app (dùng chung $(MARKETING_VERSION) và $(CURRENT_PROJECT_VERSION))."},
    {"bundle_name_missing",
     "Thiếu hoặc rỗng CFBundleName",
     "Info.plist của `%@` không có giá trị `CFBundleName`.",
     "App Store Connect từ chối app không có bundle name (ITMS-90784).",
     "Thêm `CFBundleName` (mặc định của Xcode là $(PRODUCT_NAME))."},
    {"document_types_opening_mode_missing",
     "Khai báo document types mà thiếu chế độ mở tài liệu",
     "App khai báo `CFBundleDocumentTypes` nhưng không có `LSSupportsOpeningDocumentsInPlace` hay `UISupportsDocumentBrowser`.",
     "Bản upload vẫn được nhận nhưng App Store Connect cảnh báo app phải cho biết có mở tài liệu tại chỗ hay không (ITMS-90737).",
     "Thêm `LSSupportsOpeningDocumentsInPlace` (true nếu sửa tài liệu tại chỗ, false nếu sao chép) hoặc `UISupportsDocumentBrowser`."},
    {"ipad_orientations_incomplete",
     "iPad multitasking mà không hỗ trợ đủ bốn hướng màn hình",
     "App chạy trên iPad có multitasking nhưng thiếu hướng `%@`.",
     "App Store Connect từ chối app iPad cho phép multitasking (không có `UIRequiresFullScreen`) trừ khi liệt kê đủ bốn hướng (ITMS-90474).",
     "Liệt kê đủ bốn hướng trong `UISupportedInterfaceOrientations~ipad`, hoặc đặt `UIRequiresFullScreen` (đã deprecated từ iPadOS 26)."},
    {"launch_storyboard_missing",
     "iPad multitasking mà không có launch storyboard",
     "App chạy trên iPad có multitasking nhưng không khai báo launch storyboard.",
     "App Store Connect từ chối bản upload như vậy; `UILaunchScreen` được chấp nhận khi deployment target từ iOS 14 (ITMS-90475).",
     "Thêm launch storyboard và khai báo trong `UILaunchStoryboardName`, hoặc dùng `UILaunchScreen` với deployment target từ iOS 14."},
    {"launch_storyboard_not_found",
     "Không tìm thấy launch storyboard trong bundle",
     "`UILaunchStoryboardName` khai báo `%@` nhưng bundle không chứa storyboard đó.",
     "App Store Connect tìm file đã biên dịch <tên>.storyboardc (hoặc <tên>.nib của launch XIB) và từ chối khi không có; giá trị kèm '.storyboard' là nguyên nhân thường gặp (ITMS-90476).",
     "Khai báo tên storyboard không kèm phần mở rộng và đảm bảo storyboard thuộc target của app."},
    {"launch_screen_missing",
     "Không khai báo launch screen",
     "App được build bằng iOS SDK %@ trở lên mà không khai báo launch screen.",
     "Từ SDK này App Store Connect từ chối app iPhone và iPad không có `UILaunchStoryboardName`, `UILaunchStoryboards`, `UILaunchScreen` hay `UILaunchScreens` (ITMS-90870).",
     "Thêm launch storyboard hoặc dictionary `UILaunchScreen` vào Info.plist."},
    {"app_icon_name_missing",
     "Info.plist không khai báo bộ icon của app",
     "Info.plist của app không có `CFBundleIconName`, cả ở cấp cao nhất lẫn trong `CFBundleIcons.CFBundlePrimaryIcon`.",
     "Từ iOS 11 SDK App Store Connect yêu cầu icon lấy từ asset catalog và được khai báo trong Info.plist (ITMS-90713).",
     "Đưa app icon vào asset catalog và đặt `CFBundleIconName` (Xcode ghi từ build setting App Icon Set Name)."},
    {"app_icon_file_missing",
     "Thiếu file icon được khai báo trong Info.plist",
     "Icon `%@` trong `CFBundleIconFiles` không có ảnh tương ứng trong bundle.",
     "App Store Connect tìm tên kèm hậu tố tỉ lệ và thiết bị (@2x, ~ipad, .png) và từ chối khi không có file nào (ITMS-90032).",
     "Thêm ảnh còn thiếu hoặc xóa tên khỏi `CFBundleIconFiles`."},
};

// Used as the argument when an issue has no parameters, so each row still gets exactly one value
// for its "%@".
constexpr std::string_view unknownKey = "UnknownKey";

// Maps a stored English category name to its Vietnamese form. Matching is exact and
// case-sensitive.
struct CategoryRow {
    // The category string as stored in the issue.
    std::string_view stored;
    // Some rows map a name to itself. These still count as matches and return the same text.
    std::string_view vietnamese;
};

// The names are distinct, so the row order does not change any result.
constexpr CategoryRow vietnameseCategories[] = {
    {"Security", "Bảo mật"},
    {"Privacy", "Quyền riêng tư"},
    {"Metadata", "Metadata"},
    {"Binary", "Binary"},
    {"Compliance", "Tuân thủ"},
    {"Review", "Xét duyệt"},
};

// Maps a progress stage string, as reported during a scan, to its key in the string tables.
struct StageRow {
    // Matching is byte-exact, so "Preparing scan" and "Preparing scan..." are separate rows, each
    // with its own key. "Cancelling…" ends in a single ellipsis character, so a stage reported
    // with three dots would not match it.
    std::string_view stage;
    // This is looked up through L10n::text, so both languages come from the string tables.
    std::string_view key;
};

// A stage not listed here is shown exactly as reported.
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
    {"Cancelling…", "progress.stage.cancelling"},
};

// Returns a pointer into the static table, which stays valid for the whole program. It returns
// null when the issue has no code or its code has no row.
const VietnameseFinding* vietnameseFinding(const std::optional<std::string>& code)
{
    // An issue without a code cannot have a Vietnamese row.
    if (!code) return nullptr;
    // This is a linear scan over the whole table, which is small enough for one lookup per
    // displayed issue.
    for (const VietnameseFinding& row : vietnameseFindings) {
        if (row.code == *code) return &row;
    }
    // The code is unknown to the table, so the caller keeps the English texts.
    return nullptr;
}

} // namespace

// For system, the result depends on LC_ALL, LC_MESSAGES or LANG at the moment of the call, so it
// can change between calls.
bool isVietnamese(AppLanguage language) { return L10n::resolvedLanguageCode(language) == "vi"; }

// Returns the five display texts of an issue in the given language. The issue itself is never
// modified, and every text is copied into the result.
LocalizedIssueContent localizedIssue(const ScanIssue& issue, AppLanguage language)
{
    // English, and any locale that does not resolve to "vi", shows the issue's stored fields
    // exactly as the scan produced them.
    if (!isVietnamese(language)) {
        // The stored category is returned untranslated here. localizedCategory would return the
        // same text for a non-Vietnamese language.
        return {issue.category, issue.title, issue.summary, issue.details, issue.recommendation};
    }
    // The category is translated even when the issue code has no row, so that the category column
    // stays Vietnamese for every issue.
    std::string category = localizedCategory(issue.category, language);
    const VietnameseFinding* row = vietnameseFinding(issue.issueCode);
    // An issue with no row mixes a Vietnamese category with its stored English title, summary,
    // details and recommendation.
    if (!row) {
        return {std::move(category), issue.title, issue.summary, issue.details, issue.recommendation};
    }
    // Only the first parameter is used. For example, info_plist_missing_required_key with
    // parameters {"CFBundleVersion"} gets a title ending in "Info.plist: CFBundleVersion". The
    // same issue with no parameters shows "UnknownKey" there instead.
    const std::vector<FormatArgument> key{
        issue.issueParameters.empty() ? std::string(unknownKey) : issue.issueParameters.front()};
    // The fields are built in the same order as the English branch: category, title, summary,
    // details, recommendation. Texts without "%@" are given the argument too.
    return {std::move(category), fillPlaceholders(row->title, key), fillPlaceholders(row->summary, key),
            row->details ? fillPlaceholders(*row->details, key) : issue.details,
            fillPlaceholders(row->recommendation, key)};
}

// Translates a stored category name for Vietnamese. Any other language, or a name missing from the
// table, returns the input unchanged as a new string.
std::string localizedCategory(std::string_view category, AppLanguage language)
{
    // For English the stored names are already the display names, so no table is searched.
    if (isVietnamese(language)) {
        for (const CategoryRow& row : vietnameseCategories) {
            if (row.stored == category) return std::string(row.vietnamese);
        }
    }
    // An unknown category, for example one spelled with different case, is returned unchanged in
    // both languages.
    return std::string(category);
}

// Unlike the issue texts, the English stage text also comes from the string tables, so a listed
// stage can read differently from the string that was reported.
std::string localizedProgressStage(std::string_view stage, AppLanguage language)
{
    for (const StageRow& row : stages) {
        // The first matching row decides the key. The language is passed as given, so system
        // resolves through the locale.
        if (row.stage == stage) return L10n::text(row.key, language);
    }
    // Unlisted stages, such as free-form progress messages, pass through untranslated in every
    // language.
    return std::string(stage);
}

// Builds the user-facing text for each kind of error value by picking a string-table key and its
// placeholder arguments. When no language is given, L10n reads the persisted choice.
std::string errorDescription(const KorvaneError& error, std::optional<AppLanguage> language)
{
    // The lambda is instantiated once for each alternative of the error variant, and the if
    // constexpr chain selects that alternative's key at compile time.
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            // The location-based errors pass the path text as their single "%@" argument.
            if constexpr (std::is_same_v<T, KorvaneError::UnsupportedInput>) {
                return L10n::format("error.core.unsupported_input", language, c.url.string());
            } else if constexpr (std::is_same_v<T, KorvaneError::MissingInfoPlist>) {
                return L10n::format("error.core.missing_info_plist", language, c.url.string());
            } else if constexpr (std::is_same_v<T, KorvaneError::InvalidInfoPlist>) {
                return L10n::format("error.core.invalid_info_plist", language, c.url.string());
            } else if constexpr (std::is_same_v<T, KorvaneError::BuildFailed>) {
                // The build message is passed through as it is and is not translated. Only the
                // text around it comes from the table.
                return L10n::format("error.core.build_failed", language, c.message);
            } else if constexpr (std::is_same_v<T, KorvaneError::AppNotFound>) {
                // The explanation is inserted untranslated, like the build message.
                return L10n::format("error.core.app_not_found", language, c.explanation);
            } else if constexpr (std::is_same_v<T, KorvaneError::ProcessFailed>) {
                // There are two arguments, in this order: the command fills the first placeholder
                // and its output fills the second.
                return L10n::format("error.core.process_failed", language, c.command, c.output);
            } else if constexpr (std::is_same_v<T, KorvaneError::SandboxRestricted>) {
                // Shown as a build failure, as every refusal of a project build is.
                return L10n::format("error.core.build_failed", language,
                                    L10n::text("error.core.sandbox_project_restricted", language));
            } else {
                // Reached only by the one remaining alternative. If a new alternative is added to
                // the error variant, this assertion stops the build until it gets its own branch.
                static_assert(std::is_same_v<T, KorvaneError::InvalidArchive>);
                // Both the location and the reason are inserted into the invalid-archive text, in
                // that order.
                return L10n::format("error.core.invalid_archive", language, c.url.string(), c.reason);
            }
        },
        error.value());
}

} // namespace korvane
