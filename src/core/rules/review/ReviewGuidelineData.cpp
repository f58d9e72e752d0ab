/*
 * Holds the fixed data behind the App Review checks: one table with a row of facts per check, plus
 * the lists of class names, linker symbols, file paths and texts that are searched for in a
 * bundle. Each accessor builds its container once, as a function-local static initialised on first
 * call (thread-safe since C++11), and returns a const reference that stays valid for the whole
 * program, so callers may keep it. check() is the only function with logic: a linear search over
 * checks() that throws on an unknown code. The accessors share no state beyond check() reading
 * checks(), so they may be called in any order.
 */
#include "core/rules/review/ReviewGuidelineData.h"

#include <stdexcept>
#include <string>

// The App Review facts: which guideline a rejection was given under, the
// wording reviewers used (shortened), the static signal and the cases where
// that signal is fine. Severities follow the confidence of the link from
// bundle evidence to rejection: "critical" only where reviewers named exactly
// this evidence many times, a warning for likely rejections, info (asked as a
// question) for links that are only inferred or that depend on answers which
// live in App Store Connect.

namespace korvane {
namespace ReviewGuidelineData {

// Returns the table in declaration order; check() depends on that order when several rows share a
// code.
const std::vector<ReviewCheckFacts>& checks()
{
    // Each row is positional: a code such as "RG01", a finding id, the guideline number, a
    // severity, how well the rejection is sourced ("confirmed by multiple sources" or "single
    // source"), a title, the reviewers' wording, the cases where the signal is fine, and what to
    // do. Every info row's title is phrased as a question, because its outcome depends on an
    // answer the bundle cannot give. Several codes (RG03, RG04, RG05, RG06, RG09) span more than
    // one row.
    static const std::vector<ReviewCheckFacts> rows{
        {"RG01", "review_private_settings_url", "2.5.1", Severity::warning, "confirmed by multiple sources",
         "Private Settings URL (prefs:root / App-Prefs:) in the app",
         "Your app uses the \"prefs:root=\" non-public URL scheme, which is a private entity.",
         "The public UIApplicationOpenSettingsURLString (app-settings:) is fine; only the literal private "
         "prefixes count, even in code that never runs.",
         "Remove the string or update the library that holds it; open the app's own settings with "
         "UIApplication.openSettingsURLString."},
        {"RG02", "review_itms_services", "2.5.2", Severity::warning, "confirmed by multiple sources",
         "itms-services install URL in the app",
         "Your app uses the itms-services URL scheme to install an app.",
         "Enterprise (in-house) builds use itms-services on purpose and App Store links use itms-apps://, "
         "which is fine; a scheme list or dead self-update code still counts.",
         "Remove the self-update code or the library that lists the scheme from the App Store build."},
        {"RG03", "review_kids_category_tracking", "1.3 / 5.1.4", Severity::info, "confirmed by multiple sources",
         "Is the app in the Kids Category? It references the advertising identifier or tracking",
         "We found that your app references the ASIdentifierManager API, which provides access to a user's "
         "IDFA, in the following location(s) in your binary.",
         "Outside the Kids Category this is allowed; inside it, even unused references are rejected, while "
         "some analytics without identifiers are allowed in limited cases.",
         "If the app is (or will be) in the Kids Category, remove every ASIdentifierManager reference, "
         "AdSupport, App Tracking Transparency and ad SDKs; otherwise nothing to do."},
        {"RG03", "review_kids_category_sdk", "1.3 / 5.1.4", Severity::info, "confirmed by multiple sources",
         "Is the app in the Kids Category? It embeds an analytics or ad SDK",
         "Your app includes third-party analytics or third-party advertising with the ability to collect, transmit "
         "or share identifiable information, including, for example, Device Name and IDFA.",
         "Outside the Kids Category this is allowed; inside it, analytics that send no IDFA or identifying data are "
         "allowed in limited cases, so the framework's name alone is no proof, and a Facebook kit kept for login "
         "is not counted.",
         "If the app is (or will be) in the Kids Category, remove the SDK or use a build of it that collects no "
         "identifiers and say so in the review notes; otherwise nothing to do."},
        {"RG04", "review_hot_patch_engine", "2.5.2", Severity::critical, "confirmed by multiple sources",
         "Hot-patch engine in the app",
         "Your app, extension, and/or linked framework appears to contain code designed explicitly with the "
         "capability to change your app's behavior or functionality after App Review approval.",
         "Compile-time selectors, swizzling and scripts run by the system WebKit/JavaScriptCore are allowed; "
         "these engines are named by App Review itself.",
         "Remove the hot-patch engine (JSPatch, Wax, Rollout) from the build."},
        {"RG04", "review_js_bundle_updater", "2.5.2", Severity::warning, "confirmed by multiple sources",
         "JavaScript push-update SDK in the app",
         "Your app [...] appears to contain code designed explicitly with the capability to change your app's "
         "behavior or functionality after App Review approval.",
         "Its maintainers report no systematic rejections: updates that do not change the app's primary "
         "purpose, run by the system JavaScriptCore, are read as allowed.",
         "Keep updates to JavaScript and assets that do not change the app's purpose, and be ready to explain "
         "the update mechanism in the review notes."},
        {"RG05", "review_background_mode_unused", "2.5.4", Severity::warning, "confirmed by multiple sources",
         "Background mode declared with no code that uses it",
         "Your app declares support for audio in the UIBackgroundModes key in your Info.plist but did not "
         "include features that require persistent audio.",
         "A real feature the reviewer could not trigger (AirPlay, Picture in Picture, calls) is fine once "
         "explained; which APIs count as use is this tool's inference.",
         "Remove the mode from UIBackgroundModes, or describe in the review notes how to reach the feature "
         "that needs it."},
        {"RG05", "review_background_mode_keep_alive", "2.5.4", Severity::warning, "confirmed by multiple sources",
         "Background mode used only by a keep-alive library",
         "The app uses background audio to keep the app alive in the background and/or for audio alerts.",
         "A real feature that needs the mode (playback the user hears, calls through CallKit) is fine once "
         "explained; a mode that only keeps the app awake is what App Review rejects.",
         "Remove the keep-alive library and the mode it added, or describe in the review notes the feature that "
         "needs the mode."},
        {"RG06", "review_healthkit_from_library", "2.5.1", Severity::warning, "confirmed by multiple sources",
         "HealthKit pulled in by a permissions library",
         "We noticed that your app uses HealthKit, but your app does not appear to include any primary "
         "features that require health or fitness data.",
         "Health and fitness apps use HealthKit legitimately, and modular permission libraries avoid it when "
         "only the needed modules are installed.",
         "Install the permission library without its HealthKit module, or name the HealthKit feature in the "
         "app's interface."},
        {"RG06", "review_health_records_without_access", "2.5.1", Severity::warning, "confirmed by multiple sources",
         "Clinical health records referenced without the health-records access",
         "We noticed that your app uses HealthKit, but your app does not appear to include any primary features "
         "that require health or fitness data.",
         "Apps that read clinical records declare health-records in com.apple.developer.healthkit.access; a "
         "library that only mentions HKClinicalRecord should be installed without that module.",
         "Remove the clinical-records code (often a permissions library's module), or add the health-records "
         "access and the feature that needs it."},
        {"RG06", "review_workout_session_question", "2.5.1", Severity::info, "confirmed by multiple sources",
         "Does the app offer workouts? It references HKWorkoutSession",
         "The app uses HKWorkoutSession, but the app does not appear to include any primary features that require "
         "fitness data.",
         "Fitness apps that record workouts use it legitimately; a health library that brings it along for an app "
         "without workouts is what was rejected.",
         "If the app records no workouts, install the health library without its workout part or remove it; "
         "otherwise name the workout feature in the interface and the review notes."},
        {"RG06", "review_homekit_question", "2.5.1", Severity::info, "single source",
         "Does the app offer home automation? Only a permissions library uses HomeKit",
         "Apps should use APIs and frameworks for their intended purposes [...] the HomeKit framework should "
         "provide home automation services.",
         "Home automation apps use HomeKit legitimately, and modular permission libraries avoid it when only the "
         "needed modules are installed; one rejection is known.",
         "Install the permission library without its HomeKit module, or name the home feature in the interface."},
        {"RG07", "review_callkit_china", "5.0", Severity::info, "confirmed by multiple sources",
         "Is the app available in China mainland? It includes CallKit",
         "We found that your app currently includes CallKit functionality and has China listed as an "
         "available territory in App Store Connect.",
         "Apps not offered in China are not affected, and apps that turn CallKit off in China at run time can "
         "explain that instead of removing it.",
         "If China mainland is among the territories, remove CallKit (even CXCallObserver), turn it off there "
         "at run time and say so, or drop the territory."},
        {"RG08", "review_login_without_apple", "4.8", Severity::warning, "confirmed by multiple sources",
         "Third-party login without Sign in with Apple",
         "The app uses a third-party login service, but does not appear to offer an equivalent login option "
         "with the following features.",
         "Exempt: apps using only the company's own accounts; education, enterprise or business apps with "
         "existing org accounts; government or industry citizen ID; clients of a specific third-party "
         "service; alternative-marketplace logins; and SDKs not used for the primary account.",
         "Offer Sign in with Apple (or another login with the three privacy features) beside the third-party "
         "login, or name the exemption in the review notes."},
        {"RG09", "review_purpose_string_placeholder", "5.1.1(ii)", Severity::warning,
         "confirmed by multiple sources", "Purpose string is a placeholder or says nothing",
         "One or more purpose strings in the app do not sufficiently explain the use of protected resources.",
         "A short, concrete sentence naming the feature is fine; only placeholder and generic texts count.",
         "Say what the app does with the resource, with an example; if only an SDK needs the key, remove the "
         "SDK's use instead of writing a string for it."},
        {"RG10", "review_nonpublic_symbol", "2.5.1", Severity::warning, "confirmed by multiple sources",
         "Non-public symbol reported at review",
         "The app uses or references the following non-public or deprecated APIs.",
         "Only the symbols App Review has named are listed; __SwiftValue and public selectors from Apple's "
         "false-positive waves are not.",
         "Update the framework that holds the symbol (Flutter 3.24.5 or later; a newer flutter_inappwebview)."},
        {"RG09", "review_purpose_string_not_localized", "5.1.1(ii)", Severity::info, "confirmed by multiple sources",
         "Does every localization explain the purpose strings?",
         "Purpose strings must clearly and completely describe the app's use of data.",
         "A localization without InfoPlist.strings shows the development language, which reviewers accept; only "
         "localizations that translate some keys and not these are asked about.",
         "Add the listed keys to each localization's InfoPlist.strings."},
        // The medium and low entries, asked as questions where the bundle
        // shows something concrete.
        {"RG11", "review_tracking_prompt_question", "5.1.2(i) / 2.1", Severity::info, "confirmed by multiple sources",
         "Does the app itself show the tracking prompt? Only an SDK uses App Tracking Transparency",
         "We noticed that your app uses the AppTrackingTransparency framework, but we haven't been able to locate "
         "the relevant AppTrackingTransparency permission requests.",
         "An app that never tracks can say so in the review notes and its privacy labels; an app that tracks must "
         "show the prompt where the reviewer sees it.",
         "Show the prompt from the app before tracking starts, or remove the SDK's use and answer the privacy labels "
         "accordingly."},
        {"RG12", "review_other_platform_question", "2.3.10", Severity::info, "confirmed by multiple sources",
         "Is another platform named in the interface?",
         "We noticed that your app or its metadata includes irrelevant third-party platform information.",
         "Code and platform switches are not shown to users, and cross-platform features may name other platforms; "
         "only user-visible text counts.",
         "Remove the other platform's name from the text users see, or keep it where a cross-platform feature "
         "needs it and say so in the review notes."},
        {"RG14", "review_prerelease_name_question", "2.2", Severity::info, "single source",
         "Is this a pre-release build? Its name says so",
         "Your app appears to be a pre-release, test, or trial version with a limited feature set.",
         "Ordinary words in content are fine and TestFlight builds may say beta; only the app's name is looked at.",
         "Give the App Store build its final name."},
        {"RG15", "review_placeholder_text_question", "2.1(a)", Severity::info, "confirmed by multiple sources",
         "Is filler text left in the interface?",
         "Your app must not include placeholder or incomplete information.",
         "Files the interface never loads (test fixtures inside third-party bundles) do not count.",
         "Replace the filler text with the final content."},
    };
    // The reference points into the static vector, so check() can hand out references to single
    // rows without copying them.
    return rows;
}

// Looks up one row of checks(). The returned reference is valid for the life of the program.
const ReviewCheckFacts& check(std::string_view code)
{
    for (const ReviewCheckFacts& row : checks()) {
        // Rows are compared in table order and the first equal code wins. Where several rows share
        // a value, only the earliest of them can be reached through this lookup.
        if (row.code == code) return row;
    }
    // No row matched, so the lookup throws instead of returning a default row. For example,
    // check("RG99") throws std::out_of_range with the message "unknown review check RG99".
    throw std::out_of_range("unknown review check " + std::string(code));
}

// Prefixes of the private Settings URLs named under RG01.
const std::vector<std::string_view>& privateSettingsUrls()
{
    // Both entries are written in lower case, so a binary that holds "App-Prefs:" matches only
    // where the comparison ignores case.
    static const std::vector<std::string_view> v{"prefs:root", "app-prefs:"};
    return v;
}

const std::vector<std::string_view>& hotPatchNames()
{
    // Plain names as they appear in a binary's strings: the JSPatch engine class, its script file
    // name, and the Wax start functions. The Mach-O symbol forms of the same names are kept in
    // hotPatchSymbols().
    static const std::vector<std::string_view> v{"JPEngine", "JSPatch.js", "wax_start", "wax_startWithExtensions"};
    return v;
}

const std::vector<std::string_view>& hotPatchSymbols()
{
    // Linker symbol forms of hotPatchNames(). "_OBJC_CLASS_$_" prefixes an Objective-C class and a
    // leading underscore marks a C function, so these can only match symbol-table entries, not
    // ordinary text.
    static const std::vector<std::string_view> v{"_OBJC_CLASS_$_JPEngine", "_wax_start", "_wax_startWithExtensions"};
    return v;
}

const std::vector<std::string_view>& codePushNames()
{
    // A selector and a class name of a JavaScript push-update SDK, the evidence for the RG04
    // warning row rather than the critical hot-patch row.
    static const std::vector<std::string_view> v{"downloadAndReplaceCurrentBundle:", "CodePushPackage"};
    return v;
}

// String-level names of the Rollout SDK for the RG04 hot-patch check.
const std::vector<std::string_view>& rolloutNames()
{
    // The SDK's class names and its switch selector; "Rollout" alone is an
    // ordinary word (feature-flag SDKs and Firebase speak of rollouts).
    static const std::vector<std::string_view> v{"RolloutOptions", "setRolloutDisabled:"};
    // Requiring the full selector, trailing colon included, keeps method names that merely begin
    // with "setRollout" from matching.
    return v;
}

const std::vector<std::string_view>& rolloutSymbols()
{
    // Symbol forms of the SDK's classes. Here the bare "Rollout" is safe, because a whole class
    // symbol must equal "_OBJC_CLASS_$_Rollout" rather than merely contain the word.
    static const std::vector<std::string_view> v{"_OBJC_CLASS_$_Rollout", "_OBJC_CLASS_$_RolloutOptions"};
    return v;
}

const std::vector<std::string_view>& nonPublicSymbols()
{
    // The only symbols the RG10 row stands behind. Its facts say no other names are to be listed,
    // so new entries belong here only once App Review has named them.
    static const std::vector<std::string_view> v{"_kCTFontPaletteAttribute", "_kCTFontPaletteColorsAttribute"};
    return v;
}

const std::vector<std::string_view>& nonPublicClasses()
{
    // Objective-C class names, as opposed to the linker symbols in nonPublicSymbols().
    static const std::vector<std::string_view> v{"PGHostedWindow"};
    return v;
}

const std::vector<BackgroundModeUse>& backgroundModeUses()
{
    // Each row pairs a UIBackgroundModes value with the symbols whose presence is taken as the app
    // using that mode. The RG05 facts call this choice an inference. Only audio, location and voip
    // have rows, so other modes get no evidence from this table.
    static const std::vector<BackgroundModeUse> v{
        {"audio",
         {"_OBJC_CLASS_$_AVPlayer", "_OBJC_CLASS_$_AVQueuePlayer", "_OBJC_CLASS_$_AVAudioPlayer",
          "_OBJC_CLASS_$_AVAudioEngine", "_OBJC_CLASS_$_AVPlayerLayer", "_OBJC_CLASS_$_AVPlayerViewController",
          "_OBJC_CLASS_$_AVPictureInPictureController", "_OBJC_CLASS_$_MPNowPlayingInfoCenter",
          "_OBJC_CLASS_$_MPRemoteCommandCenter", "_AVAudioSessionCategoryPlayback",
          "_AVAudioSessionCategoryPlayAndRecord", "_AudioQueueNewOutput", "_AudioOutputUnitStart"}},
        {"location",
         {"_OBJC_CLASS_$_CLLocationManager"}},
        {"voip",
         {"_OBJC_CLASS_$_PKPushRegistry", "_PKPushTypeVoIP"}},
    };
    // The audio row deliberately includes video and Picture in Picture classes, matching the RG05
    // note that PiP and AirPlay are real uses of the mode.
    return v;
}

const std::vector<KeepAliveLibrary>& keepAliveLibraries()
{
    // Each row is positional: the plugin name, the background mode it adds, its class names, its
    // path prefixes inside the bundle, the symbols it uses for that mode, and a last list. That
    // list is empty for the Cordova plugin and holds CXProvider for the push plugin, which fits
    // the RG05 note that calls through CallKit are a real feature.
    static const std::vector<KeepAliveLibrary> v{
        // Plays a silent sound in a loop while the app is in the background.
        {"cordova-plugin-background-mode", "audio", {"APPBackgroundMode"},
         {"plugins/cordova-plugin-background-mode/"},
         {"_OBJC_CLASS_$_AVAudioPlayer", "_AVAudioSessionCategoryPlayback", "_AVAudioSessionCategoryPlayAndRecord"},
         {}},
        // Its 2.2.0 added voip for VoIP pushes that start no call.
        {"phonegap-plugin-push", "voip", {}, {"plugins/phonegap-plugin-push/"},
         {"_OBJC_CLASS_$_PKPushRegistry", "_PKPushTypeVoIP"},
         {"_OBJC_CLASS_$_CXProvider"}},
    };
    // The Cordova row's symbols also appear in the audio row of backgroundModeUses(). Those
    // symbols alone therefore cannot tell the app's own audio use from the plugin's keep-alive
    // audio.
    return v;
}

const std::vector<std::string_view>& kidsAnalyticsFrameworks()
{
    // "AdjustSdk" is the name the Adjust SDK ships its framework under.
    static const std::vector<std::string_view> v{"FirebaseAnalytics", "GoogleMobileAds", "FBSDKCoreKit",
                                                 "AppsFlyerLib", "Adjust", "AdjustSdk"};
    return v;
}

const std::vector<std::string_view>& kidsTrackingNames()
{
    // Plain class names from AdSupport and App Tracking Transparency, the RG03 tracking evidence.
    // Unlike most lists here, they carry no symbol prefix.
    static const std::vector<std::string_view> v{"ASIdentifierManager", "ATTrackingManager"};
    return v;
}

const std::vector<std::string_view>& healthKitSymbols()
{
    // HKClinicalRecord and HKWorkoutSession sit here as general HealthKit evidence and also have
    // RG06 rows of their own (records without access, workout question).
    static const std::vector<std::string_view> v{"_OBJC_CLASS_$_HKHealthStore", "_OBJC_CLASS_$_HKClinicalRecord",
                                                 "_OBJC_CLASS_$_HKWorkoutSession", "_OBJC_CLASS_$_HKObjectType",
                                                 "_OBJC_CLASS_$_HKQuantityType", "_OBJC_CLASS_$_HKCategoryType",
                                                 "_OBJC_CLASS_$_HKSampleType", "_OBJC_CLASS_$_HKWorkoutType"};
    return v;
}

const std::vector<std::string_view>& permissionLibraries()
{
    // Framework or module names, spelled as they ship; "arek" is lower case and must stay so for
    // an exact match.
    static const std::vector<std::string_view> v{"PermissionsSwiftUI", "CorePermissionsSwiftUI", "arek",
                                                 "LBXPermission", "ISHPermissionKit", "VWWPermissionKit",
                                                 "SPPermissions", "PermissionsKit"};
    return v;
}

const std::vector<std::string_view>& callKitSymbols()
{
    // CXCallObserver is listed too, because the RG07 facts say even that class counts for the
    // China question.
    static const std::vector<std::string_view> v{"_OBJC_CLASS_$_CXProvider", "_OBJC_CLASS_$_CXCallController",
                                                 "_OBJC_CLASS_$_CXCallObserver"};
    return v;
}

const std::vector<std::string_view>& loginFrameworks()
{
    // Framework names of third-party login SDKs for RG08. Only Google and Facebook have symbol
    // forms in loginSymbols().
    static const std::vector<std::string_view> v{"GoogleSignIn", "FBSDKLoginKit", "LineSDK", "KakaoSDKAuth",
                                                 "LoginWithAmazon", "TwitterKit"};
    return v;
}

const std::vector<std::string_view>& loginSymbols()
{
    // The sign-in entry classes of GoogleSignIn and FBSDKLoginKit. Requiring these, rather than
    // any class of the SDK, ties the finding to the login API itself.
    static const std::vector<std::string_view> v{"_OBJC_CLASS_$_GIDSignIn", "_OBJC_CLASS_$_FBSDKLoginManager"};
    return v;
}

const std::vector<std::string_view>& placeholderPurposeTexts()
{
    // Matched against the whole trimmed text, or (for the first group) found
    // anywhere in it.
    static const std::vector<std::string_view> v{"required by apple", "lorem ipsum", "todo", "tbd", "$(", "${"};
    return v;
}

const std::vector<std::string_view>& genericPurposeTexts()
{
    // Both single words and their longer phrases are listed ("usage" and "usage description"). The
    // longer ones add coverage only under whole-text comparison, since a substring test would
    // already catch them through the shorter word.
    static const std::vector<std::string_view> v{"description", "usage", "permission", "usage description",
                                                 "permission required", "to provide a better experience",
                                                 "for a better experience", "to improve the app",
                                                 "to improve your experience", "needed", "required"};
    return v;
}

// One regular expression built from adjacent literals, returned as a view of a string literal with
// static storage. It matches a subject, a verb of need, optional "to use/access" wording and an
// optional "your/the", then a resource name. Traced on "the app requires the location access":
// "the app", " requires", the optional group is skipped, " the", " location", then " access". "We
// need camera" fails because only "needs" is listed. The pattern has no anchors and every literal
// is lower case, so whole-text matching and case handling are left to the caller.
std::string_view resourceOnlyPattern()
{
    // Apple's "Don't" examples: the resource named, no use given.
    return "(this app|the app|app|we|[a-z0-9 ]{1,30}) (needs|requires|would like|wants|uses|is requesting|requests)"
           "( to use| to access| access to| permission to access| permission to use)?( your| the)? "
           "(camera|photos?|photo library|location|microphone|contacts|calendars?|bluetooth|motion|health data|"
           "reminders|speech recognition|face id|media library|local network)( access)?";
}

const std::vector<std::string_view>& otherPlatformWords()
{
    // Lower-case words and a domain for the RG12 question. Its facts limit them to text users see,
    // not code or platform switches.
    static const std::vector<std::string_view> v{"android", "google play", "play store", "play.google.com",
                                                 "galaxy store", "appgallery"};
    return v;
}

const std::vector<std::string_view>& prereleaseWords()
{
    // The RG14 facts apply these to the app's name only. Whether "test" must be a whole word is up
    // to the caller; as a plain substring, "Contest" would count.
    static const std::vector<std::string_view> v{"beta", "demo", "trial", "test", "alpha", "preview"};
    return v;
}

const std::vector<std::string_view>& fillerTexts()
{
    // Fragments of the usual filler passage, so the finding needs no full sentence to match.
    // "lorem ipsum" also appears in placeholderPurposeTexts(), where it judges purpose strings
    // rather than interface text.
    static const std::vector<std::string_view> v{"lorem ipsum", "dolor sit amet", "consectetur adipiscing"};
    return v;
}

} // namespace ReviewGuidelineData
} // namespace korvane
