// Upload-validation facts compiled from Apple's published lists (required-reason
// APIs, usage-description keys, the third-party SDK list and the minimum SDK
// cut-offs), as of 2026-12-13. Update this one file when Apple updates a list.
//
// Symbol forms, read with llvm-nm -g -arch all and strings (the tools the
// rules run) on iOS binaries shipped in npm packages; platform from
// LC_BUILD_VERSION (ios) or LC_VERSION_MIN_IPHONEOS:
//   [N] nodejs-mobile-react-native@18.20.4 ios/NodeMobile.xcframework/
//       ios-arm64/NodeMobile.framework/NodeMobile (dylib, arm64, iOS 13.0,
//       SDK 17.2; C/C++) and its ios-arm64_x86_64-simulator slice
//   [W] cordova-plugin-iosrtc@8.0.4 lib/WebRTC.xcframework/ios-arm64_armv7/
//       WebRTC.framework/WebRTC (dylib, arm64 + armv7, iOS 10.0; ObjC/C++)
//   [S] cordova-plugin-smartlook@2.0.2 src/ios/SmartlookAnalytics.xcframework/
//       ios-arm64/SmartlookAnalytics.framework/SmartlookAnalytics (dylib,
//       arm64, iOS 13.0, SDK 16.4; Swift)
//   [T] tns-ios@6.5.6 framework/internal/NativeScript.framework/NativeScript
//       (dylib, armv7/arm64/i386/x86_64, iOS 8.0; ObjC++)
//   Static frameworks (universal ar archives, armv7/arm64/i386/x86_64,
//   iOS 6.0-8.0, Objective-C): [F] cordova-plugin-facebook4@4.2.1
//   src/ios/FBSDK{Core,Share}Kit.framework, [G] cordova-plugin-firebase@2.0.6
//   src/ios/Firebase/*/*.framework and src/ios/Crashlytics/*.framework,
//   [A] com.adjust.sdk@4.23.0 src/ios/AdjustSdk.framework/AdjustSdk.
//
// Confirmed. C functions are undefined externals with a leading underscore:
// _stat [N W G T], _fstat [N G], _lstat [N], _statfs [N G],
// _mach_absolute_time [N W F G T]. No "$INODE64" variant in any iOS slice,
// device or simulator (arm64, armv7, armv7s, i386, x86_64); those exist only
// in macOS x86_64 binaries (hermes-engine@0.11.0 osx-bin/hermesc) and stay in
// the table for Mac apps. Foundation constants are undefined externals:
// _NSFileCreationDate [G Crashlytics, A], _NSFileModificationDate [A, G
// FirebasePerformance], _NSURLContentModificationDateKey [G Performance],
// _NSURLCreationDateKey [G GoogleUtilities, S], _NSFileSystemFreeSize
// [F G S A], _NSFileSystemSize [F G A]. Classes are undefined
// _OBJC_CLASS_$_<Name> references, from Objective-C and Swift alike (Swift's
// UserDefaults and ProcessInfo are the Objective-C classes: [S] references
// _OBJC_CLASS_$_NSUserDefaults and _OBJC_CLASS_$_NSProcessInfo and has no
// Swift type symbol for them): NSUserDefaults [F G S A], NSProcessInfo
// [F G S W A T], AVCaptureSession and AVCaptureDeviceInput [W], PHPhotoLibrary,
// PHAsset and PHImageManager [F ShareKit]. Selector names, from Objective-C
// and Swift calls alike, are lines of the strings output: systemUptime in
// __TEXT,__objc_methname of [A]'s arm64 members, beside its NSProcessInfo
// reference; processInfo, standardUserDefaults and
// attributesOfFileSystemForPath:error: in [S]. The class alone is no use of a
// method: [W], [S], [F] and [T] reference NSProcessInfo without systemUptime,
// and nearly every Objective-C binary references NSDictionary. Swift's
// URLResourceValues.creationDate adds the accessor
// _$s10Foundation17URLResourceValuesV12creationDate... beside the key [S].
// [A] asks for tracking permission through the selector
// requestTrackingAuthorizationWithCompletionHandler: with the class looked up
// by name (no _OBJC_CLASS_$_ATTrackingManager), which the class triggers of
// the usage-key table do not see.
//
// Not seen in a real iOS binary yet (same conventions assumed): the other
// stat/statvfs/getattrlist functions, the NSURLVolume...Key constants, the
// selectors activeInputModes and fileModificationDate, and the usage-key
// triggers other than the classes named above.
#include "core/rules/support/UploadValidationData.h"

namespace korvane::UploadValidationData {

const std::vector<ReasonCategory>& reasonCategories()
{
    static const std::vector<ReasonCategory> table{
        {"NSPrivacyAccessedAPICategoryFileTimestamp", {
             {"DDA9.1", "show file timestamps to the user; data stays on device", false},
             {"C617.1", "timestamps/size/metadata of files in the app's own, app-group or CloudKit container", false},
             {"3B52.1", "metadata of files or folders the user explicitly granted (e.g. document picker)", false},
             {"0A2A.1", "third-party SDK wrapper used only when the app calls it; SDKs only, not for the SDK's own use", true},
         }},
        {"NSPrivacyAccessedAPICategorySystemBootTime", {
             {"35F9.1", "measure elapsed time between in-app events or drive timers; only elapsed-time values may leave the device", false},
             {"8FFB.1", "compute absolute timestamps of in-app events (e.g. UIKit or AVFAudio event times)", false},
             {"3D61.1", "include boot time in an optional, user-initiated bug report shown to the user", false},
         }},
        {"NSPrivacyAccessedAPICategoryDiskSpace", {
             {"85F4.1", "show disk space to the user (bytes or media-time units); stays on device", false},
             {"E174.1", "check there is room before writing, or free space when low", false},
             {"7D9E.1", "include disk space in an optional, user-initiated bug report", false},
             {"B728.1", "health research app warning participants that low space affects data collection", false},
         }},
        {"NSPrivacyAccessedAPICategoryActiveKeyboards", {
             {"3EC4.1", "app is a custom keyboard and needs the list of active keyboards", false},
             {"54BD.1", "pick the right customised UI for the active keyboard(s)", false},
         }},
        {"NSPrivacyAccessedAPICategoryUserDefaults", {
             {"CA92.1", "app's own defaults only (not other apps' or system-written values)", false},
             {"1C8F.1", "defaults shared only within the app's own App Group (apps, extensions, App Clips)", false},
             {"C56D.1", "third-party SDK wrapper used only when the app calls it; SDKs only", true},
             {"AC6B.1", "read MDM managed app configuration (key com.apple.configuration.managed)", false},
         }},
    };
    return table;
}

const std::vector<RequiredReasonApi>& requiredReasonApis()
{
    static const std::vector<RequiredReasonApi> table{
        {"NSFileCreationDate", {"_NSFileCreationDate"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"NSFileModificationDate", {"_NSFileModificationDate"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"NSDictionary.fileModificationDate", {}, {"fileModificationDate"}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"NSURLContentModificationDateKey", {"_NSURLContentModificationDateKey"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"NSURLCreationDateKey", {"_NSURLCreationDateKey", "_$s10Foundation17URLResourceValuesV12creationDateAA0E0VSgvg"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"getattrlist", {"_getattrlist"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp", "NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"getattrlistbulk", {"_getattrlistbulk"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"fgetattrlist", {"_fgetattrlist"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp", "NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"stat", {"_stat", "_stat$INODE64"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"fstat", {"_fstat", "_fstat$INODE64"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"fstatat", {"_fstatat", "_fstatat$INODE64"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"lstat", {"_lstat", "_lstat$INODE64"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp"}},
        {"getattrlistat", {"_getattrlistat"}, {}, {"NSPrivacyAccessedAPICategoryFileTimestamp", "NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"NSProcessInfo.systemUptime", {"_OBJC_CLASS_$_NSProcessInfo"}, {"systemUptime"}, {"NSPrivacyAccessedAPICategorySystemBootTime"}},
        {"mach_absolute_time", {"_mach_absolute_time"}, {}, {"NSPrivacyAccessedAPICategorySystemBootTime"}},
        {"NSURLVolumeAvailableCapacityKey", {"_NSURLVolumeAvailableCapacityKey"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"NSURLVolumeAvailableCapacityForImportantUsageKey", {"_NSURLVolumeAvailableCapacityForImportantUsageKey"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"NSURLVolumeAvailableCapacityForOpportunisticUsageKey", {"_NSURLVolumeAvailableCapacityForOpportunisticUsageKey"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"NSURLVolumeTotalCapacityKey", {"_NSURLVolumeTotalCapacityKey"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"NSFileSystemFreeSize", {"_NSFileSystemFreeSize"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"NSFileSystemSize", {"_NSFileSystemSize"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"statfs", {"_statfs", "_statfs$INODE64"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"statvfs", {"_statvfs"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"fstatfs", {"_fstatfs", "_fstatfs$INODE64"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"fstatvfs", {"_fstatvfs"}, {}, {"NSPrivacyAccessedAPICategoryDiskSpace"}},
        {"UITextInputMode.activeInputModes", {"_OBJC_CLASS_$_UITextInputMode"}, {"activeInputModes"}, {"NSPrivacyAccessedAPICategoryActiveKeyboards"}},
        {"NSUserDefaults", {"_OBJC_CLASS_$_NSUserDefaults"}, {}, {"NSPrivacyAccessedAPICategoryUserDefaults"}},
    };
    return table;
}

const std::vector<UsageKey>& usageKeys()
{
    // One row per prompt. Classes shared by several prompts count for the one
    // they are most often asked for; general audio and map classes are left
    // out, they appear in apps that never prompt.
    static const std::vector<UsageKey> table{
        {"NSCameraUsageDescription", {}, "camera",
         {"_OBJC_CLASS_$_AVCaptureDevice", "_OBJC_CLASS_$_AVCaptureSession", "_OBJC_CLASS_$_AVCaptureDeviceInput",
          "_OBJC_CLASS_$_AVCapturePhotoOutput", "_OBJC_CLASS_$_UIImagePickerController",
          "_OBJC_CLASS_$_VNDocumentCameraViewController", "_OBJC_CLASS_$_DataScannerViewController"}},
        {"NSMicrophoneUsageDescription", {}, "microphone", {"_OBJC_CLASS_$_AVAudioRecorder", "_OBJC_CLASS_$_AVCaptureDevice"}},
        {"NSPhotoLibraryUsageDescription", {}, "photo library",
         {"_OBJC_CLASS_$_PHPhotoLibrary", "_OBJC_CLASS_$_PHAsset", "_OBJC_CLASS_$_PHImageManager",
          "_OBJC_CLASS_$_PHAssetCollection", "_OBJC_CLASS_$_ALAssetsLibrary"}},
        {"NSPhotoLibraryAddUsageDescription", {"NSPhotoLibraryUsageDescription"}, "photo library (add only)",
         {"_UIImageWriteToSavedPhotosAlbum", "_UISaveVideoAtPathToSavedPhotosAlbum"}},
        {"NSLocationWhenInUseUsageDescription", {"NSLocationAlwaysAndWhenInUseUsageDescription", "NSLocationUsageDescription"},
         "location", {"_OBJC_CLASS_$_CLLocationManager"}},
        {"NSContactsUsageDescription", {}, "contacts",
         {"_OBJC_CLASS_$_CNContactStore", "_ABAddressBookCreateWithOptions", "_ABAddressBookRequestAccessWithCompletion"}},
        {"NSCalendarsFullAccessUsageDescription", {"NSCalendarsWriteOnlyAccessUsageDescription", "NSCalendarsUsageDescription"},
         "calendars", {"_OBJC_CLASS_$_EKEventStore"}},
        {"NSBluetoothAlwaysUsageDescription", {"NSBluetoothPeripheralUsageDescription"}, "Bluetooth",
         {"_OBJC_CLASS_$_CBCentralManager", "_OBJC_CLASS_$_CBPeripheralManager"}},
        {"NSHealthShareUsageDescription", {"NSHealthUpdateUsageDescription"}, "health data", {"_OBJC_CLASS_$_HKHealthStore"}},
        {"NSFaceIDUsageDescription", {}, "Face ID", {"_OBJC_CLASS_$_LAContext"}},
        {"NSUserTrackingUsageDescription", {}, "tracking", {"_OBJC_CLASS_$_ATTrackingManager"}},
        {"NSSpeechRecognitionUsageDescription", {}, "speech recognition", {"_OBJC_CLASS_$_SFSpeechRecognizer"}},
        {"NSMotionUsageDescription", {}, "motion and fitness",
         {"_OBJC_CLASS_$_CMMotionActivityManager", "_OBJC_CLASS_$_CMPedometer", "_OBJC_CLASS_$_CMSensorRecorder"}},
        {"NSLocalNetworkUsageDescription", {}, "local network",
         {"_OBJC_CLASS_$_NSNetServiceBrowser", "_nw_browser_create"}},
        {"NFCReaderUsageDescription", {}, "NFC tag reading",
         {"_OBJC_CLASS_$_NFCNDEFReaderSession", "_OBJC_CLASS_$_NFCTagReaderSession", "_OBJC_CLASS_$_NFCVASReaderSession"}},
        {"NSAppleMusicUsageDescription", {}, "media library",
         {"_OBJC_CLASS_$_MPMediaLibrary", "_OBJC_CLASS_$_MPMediaQuery", "_OBJC_CLASS_$_MPMediaPickerController",
          "_OBJC_CLASS_$_SKCloudServiceController"}},
        {"NSSiriUsageDescription", {}, "Siri", {"_OBJC_CLASS_$_INPreferences"}},
        {"NSHomeKitUsageDescription", {}, "HomeKit", {"_OBJC_CLASS_$_HMHomeManager"}},
        {"NSFocusStatusUsageDescription", {}, "Focus status", {"_OBJC_CLASS_$_INFocusStatusCenter"}},
        {"NSNearbyInteractionUsageDescription", {}, "Nearby Interaction", {"_OBJC_CLASS_$_NISession"}},
        {"NSSensorKitUsageDescription", {}, "SensorKit", {"_OBJC_CLASS_$_SRSensorReader"}},
        {"NSVideoSubscriberAccountUsageDescription", {}, "TV provider account", {"_OBJC_CLASS_$_VSAccountManager"}},
        {"NSAppleEventsUsageDescription", {}, "Apple Events",
         {"_OBJC_CLASS_$_NSAppleScript", "_AESendMessage", "_AEDeterminePermissionToAutomateTarget"}},
    };
    return table;
}

// Framework names seen as shipped (no PrivacyInfo.xcprivacy in any of these
// older builds): FBSDKCoreKit, FBSDKLoginKit, FBSDKShareKit [F];
// FirebaseABTesting, FirebaseAuth, FirebaseCore, FirebaseCoreDiagnostics,
// FirebaseMessaging, FirebaseRemoteConfig, GoogleToolboxForMac,
// GoogleUtilities, GTMSessionFetcher, Protobuf, nanopb [G]. The rest follow
// each SDK's module name.
const std::vector<ListedSdk>& listedSdks()
{
    static const std::vector<ListedSdk> table{
        {"Abseil", {"absl"}},
        {"AFNetworking", {"AFNetworking"}},
        {"Alamofire", {"Alamofire"}},
        {"AppAuth", {"AppAuth"}},
        {"BoringSSL / openssl_grpc", {"OpenSSL", "openssl_grpc"}},
        {"Capacitor", {"Capacitor"}},
        {"Charts", {"Charts", "DGCharts"}},
        {"connectivity_plus", {"connectivity_plus"}},
        {"Cordova", {"Cordova"}},
        {"device_info_plus", {"device_info_plus"}},
        {"DKImagePickerController", {"DKImagePickerController"}},
        {"DKPhotoGallery", {"DKPhotoGallery"}},
        {"FBAEMKit", {"FBAEMKit"}},
        {"FBLPromises", {"FBLPromises"}},
        {"FBSDKCoreKit", {"FBSDKCoreKit"}},
        {"FBSDKCoreKit_Basics", {"FBSDKCoreKit_Basics"}},
        {"FBSDKLoginKit", {"FBSDKLoginKit"}},
        {"FBSDKShareKit", {"FBSDKShareKit"}},
        {"file_picker", {"file_picker"}},
        {"FirebaseABTesting", {"FirebaseABTesting"}},
        {"FirebaseAuth", {"FirebaseAuth"}},
        {"FirebaseCore", {"FirebaseCore"}},
        {"FirebaseCoreDiagnostics", {"FirebaseCoreDiagnostics"}},
        {"FirebaseCoreExtension", {"FirebaseCoreExtension"}},
        {"FirebaseCoreInternal", {"FirebaseCoreInternal"}},
        {"FirebaseCrashlytics", {"FirebaseCrashlytics"}},
        {"FirebaseDynamicLinks", {"FirebaseDynamicLinks"}},
        {"FirebaseFirestore", {"FirebaseFirestore", "FirebaseFirestoreInternal"}},
        {"FirebaseInstallations", {"FirebaseInstallations"}},
        {"FirebaseMessaging", {"FirebaseMessaging"}},
        {"FirebaseRemoteConfig", {"FirebaseRemoteConfig"}},
        {"Flutter", {"Flutter"}},
        {"flutter_inappwebview", {"flutter_inappwebview", "flutter_inappwebview_ios"}},
        {"flutter_local_notifications", {"flutter_local_notifications"}},
        {"fluttertoast", {"fluttertoast"}},
        {"FMDB", {"FMDB"}},
        {"geolocator_apple", {"geolocator_apple"}},
        {"GoogleDataTransport", {"GoogleDataTransport"}},
        {"GoogleSignIn", {"GoogleSignIn"}},
        {"GoogleToolboxForMac", {"GoogleToolboxForMac"}},
        {"GoogleUtilities", {"GoogleUtilities"}},
        {"grpcpp", {"grpcpp"}},
        {"GTMAppAuth", {"GTMAppAuth"}},
        {"GTMSessionFetcher", {"GTMSessionFetcher"}},
        {"hermes", {"hermes"}},
        {"image_picker_ios", {"image_picker_ios"}},
        {"IQKeyboardManager", {"IQKeyboardManager"}},
        {"IQKeyboardManagerSwift", {"IQKeyboardManagerSwift"}},
        {"Kingfisher", {"Kingfisher"}},
        {"leveldb", {"leveldb"}},
        {"Lottie", {"Lottie"}},
        {"MBProgressHUD", {"MBProgressHUD"}},
        {"nanopb", {"nanopb"}},
        {"OneSignal", {"OneSignal", "OneSignalFramework"}},
        {"OneSignalCore", {"OneSignalCore"}},
        {"OneSignalExtension", {"OneSignalExtension"}},
        {"OneSignalOutcomes", {"OneSignalOutcomes"}},
        {"OpenSSL", {"OpenSSL"}},
        {"OrderedSet", {"OrderedSet"}},
        {"package_info", {"package_info"}},
        {"package_info_plus", {"package_info_plus"}},
        {"path_provider", {"path_provider"}},
        {"path_provider_ios", {"path_provider_ios"}},
        {"Promises", {"Promises"}},
        {"Protobuf", {"Protobuf"}},
        {"Reachability", {"Reachability"}},
        {"RealmSwift", {"RealmSwift", "Realm"}},
        {"RxCocoa", {"RxCocoa"}},
        {"RxRelay", {"RxRelay"}},
        {"RxSwift", {"RxSwift"}},
        {"SDWebImage", {"SDWebImage"}},
        {"share_plus", {"share_plus"}},
        {"shared_preferences_ios", {"shared_preferences_ios"}},
        {"SnapKit", {"SnapKit"}},
        {"sqflite", {"sqflite", "sqflite_darwin"}},
        {"Starscream", {"Starscream"}},
        {"SVProgressHUD", {"SVProgressHUD"}},
        {"SwiftyGif", {"SwiftyGif"}},
        {"SwiftyJSON", {"SwiftyJSON"}},
        {"Toast", {"Toast", "Toast_Swift"}},
        {"UnityFramework", {"UnityFramework"}},
        {"url_launcher", {"url_launcher"}},
        {"url_launcher_ios", {"url_launcher_ios"}},
        {"video_player_avfoundation", {"video_player_avfoundation"}},
        {"wakelock", {"wakelock"}},
        {"webview_flutter_wkwebview", {"webview_flutter_wkwebview"}},
    };
    return table;
}

const std::vector<SdkCutoff>& sdkCutoffs()
{
    static const std::vector<SdkCutoff> table{
        {"2018-04-01", "11.0", "9"},
        {"2018-07-01", "11.0", "9"},
        {"2019-03-27", "12.1", "10.1"},
        {"2020-06-30", "13.0", "11"},
        {"2021-04-26", "14.0", "12"},
        {"2022-04-25", "15.0", "13"},
        {"2023-04-25", "16.1", "14.1"},
        {"2024-04-29", "17.0", "15"},
        {"2025-04-24", "18.0", "16"},
        {"2026-04-28", "26.0", "26"},
    };
    return table;
}

} // namespace korvane::UploadValidationData
