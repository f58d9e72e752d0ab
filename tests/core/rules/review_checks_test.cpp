/*
 * Drives ReviewChecksRule over small app bundles written to a temporary directory and compares the
 * sorted issue codes it returns with each case's expectation. A case supplies a builder callback
 * that adds or replaces files, an Info.plist dictionary placed straight into the ScanContext, and
 * optionally the AppContext answers handed to the rule's constructor. The fixture's check helper
 * also asserts properties that every Review finding must have. The last tests cover
 * ReviewGuidelineData's table and AppContextFile, which parses korvane.toml, finds it beside the
 * input and applies its check overrides to a list of issues.
 */
#include "core/rules/review/ReviewChecksRule.h"
#include "core/rules/review/ReviewGuidelineData.h"
#include "core/rules/review/AppContext.h"

#include "RuleTestContext.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::BundleBuilder;
using test::MachOBuilder;
using test::SigningOptions;
using test::TemporaryDirectory;

// Issues without a code become empty strings. Sorting makes the comparison order-free, so each
// expected list must itself be written in sorted order, as the two-code cases are.
std::vector<std::string> codes(const std::vector<ScanIssue>& issues)
{
    std::vector<std::string> out;
    for (const ScanIssue& issue : issues) out.push_back(issue.issueCode.value_or(""));
    std::sort(out.begin(), out.end());
    return out;
}

// This text is only diagnostic output, streamed after a failed comparison: one line per code and
// summary, followed by its indented evidence.
std::string joined(const std::vector<ScanIssue>& issues)
{
    std::string out;
    for (const ScanIssue& issue : issues) {
        out += issue.issueCode.value_or("") + ": " + issue.summary + "\n";
        for (const std::string& e : issue.evidence) out += "  " + e + "\n";
    }
    return out;
}

// Marks the builder as a dylib whose install name is @rpath/<name>.framework/<name>, matching the
// framework name the caller embeds it under.
std::string frameworkBinary(const std::string& name, MachOBuilder builder)
{
    return builder.dylib("@rpath/" + name + ".framework/" + name).build();
}

// Builds a distribution-signed arm64 iOS main executable whose embedded entitlements are the given
// dictionary serialized as an XML plist. It is used where a check depends on the entitlements the
// app was signed with.
std::string signedWith(const PlistDictionary& entitlements)
{
    SigningOptions options = SigningOptions::distribution();
    options.withEntitlements(PropertyList::toXml(PlistValue(entitlements)));
    return MachOBuilder{}.arm64().executable().ios().definedSymbol("_main").sign(options).build();
}

// One row of a check table. expected holds issue codes in sorted order, to match what codes()
// returns.
struct Case {
    const char* name;
    std::function<void(BundleBuilder&)> build; // the executable "Demo" is set when build leaves it out
    PlistDictionary info;
    std::vector<std::string> expected;
    Severity severity = Severity::info;        // of the first expected code, when any
};

class ReviewChecksTest : public ::testing::Test {
protected:
    // Each bundle is named with the index, so the cases of one test write separate bundles into
    // the shared temporary directory. A plain "Demo" executable is written first and the case's
    // callback may overwrite it. The case's info dictionary is assigned over whatever infoPlist
    // ruleContext produced, and the answers go to the rule's constructor.
    std::vector<ScanIssue> run(const Case& c, int index, const AppContext& answers = {})
    {
        BundleBuilder builder{"Demo" + std::to_string(index) + ".app"};
        builder.executable("Demo", MachOBuilder{}.build());
        c.build(builder);
        const fs::path app = builder.write(tmp.path());
        ScanContext context = test::ruleContext(app, app / "Demo");
        context.infoPlist = c.info;
        return ReviewChecksRule{answers}.evaluate(context);
    }

    // Besides the codes, every Review finding must have category Review, details that name a
    // guideline and contain a "Fine when: " part, and non-empty evidence and parameters. Severity
    // is compared only when exactly one issue comes back, so two-code rows and quiet rows leave
    // their severity unchecked.
    void check(const std::vector<Case>& cases)
    {
        int index = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto issues = run(c, index++);
            EXPECT_EQ(codes(issues), c.expected) << joined(issues);
            for (const ScanIssue& issue : issues) {
                EXPECT_EQ(issue.category, "Review");
                EXPECT_NE(issue.details.find("Guideline "), std::string::npos);
                EXPECT_NE(issue.details.find("Fine when: "), std::string::npos);
                EXPECT_FALSE(issue.evidence.empty());
                EXPECT_FALSE(issue.issueParameters.empty());
            }
            if (!c.expected.empty() && issues.size() == 1) EXPECT_EQ(issues.front().severity, c.severity);
        }
    }

    TemporaryDirectory tmp;
};

// The builder is captured by value, so each table row owns its own copy and replaces the default
// "Demo" executable with it.
auto executable(MachOBuilder builder)
{
    return [builder](BundleBuilder& b) mutable { b.executable("Demo", builder.build()); };
}

// Leaves the bundle with only the default executable, for cases decided by the info dictionary or
// the answers alone.
auto none = [](BundleBuilder&) {};

TEST_F(ReviewChecksTest, PrivateSettingsUrlsInBinariesScriptsAndPlists)
{
    // Every flagged string contains "prefs:root" in some letter case, whether it sits in the
    // executable, a framework or a JavaScript bundle. The public app-settings: URL, the settings
    // constant's name and a "prefs:" without "root" are not flagged.
    check({
        {"prefs:root in the executable", executable(MachOBuilder{}.cstring("prefs:root=WIFI")), {},
         {"review_private_settings_url"}, Severity::warning},
        {"lower-case app-prefs in a framework",
         [](BundleBuilder& b) { b.framework("Opener", frameworkBinary("Opener", MachOBuilder{}.cstring("open app-prefs:root=Privacy"))); },
         {}, {"review_private_settings_url"}, Severity::warning},
        {"App-Prefs in main.jsbundle", [](BundleBuilder& b) { b.file("main.jsbundle", "var u=\"App-Prefs:root=General\";"); },
         {}, {"review_private_settings_url"}, Severity::warning},
        {"public settings URL stays quiet", executable(MachOBuilder{}.cstring("app-settings:")), {}, {}},
        {"the constant's name stays quiet", executable(MachOBuilder{}.cstring("UIApplicationOpenSettingsURLString")), {}, {}},
        {"prefs without root stays quiet", executable(MachOBuilder{}.cstring("userprefs:theme")), {}, {}},
    });
}

TEST_F(ReviewChecksTest, ItmsServicesUnlessEnterpriseAndNotItmsApps)
{
    // itms-services is flagged both in binaries and in plist text, but itms-apps store links are
    // not. An embedded provisioning profile with ProvisionsAllDevices set silences the install
    // link.
    check({
        {"install link in the executable",
         executable(MachOBuilder{}.cstring("itms-services://?action=download-manifest&url=https://x/m.plist")), {},
         {"review_itms_services"}, Severity::warning},
        {"scheme list in a plist",
         [](BundleBuilder& b) { b.file("Settings.bundle/Root.plist", "<string>itms;itms-apps;itms-services</string>"); },
         {}, {"review_itms_services"}, Severity::warning},
        {"App Store link stays quiet", executable(MachOBuilder{}.cstring("itms-apps://apps.apple.com/app/id1")), {}, {}},
        {"enterprise profile stays quiet",
         [](BundleBuilder& b) {
             // A bare XML profile, with no signature around it, is enough to silence the install
             // link in this row.
             b.executable("Demo", MachOBuilder{}.cstring("itms-services://?action=download-manifest").build());
             b.file("embedded.mobileprovision", "<plist><dict><key>ProvisionsAllDevices</key><true/></dict></plist>");
         },
         {}, {}},
    });
}

TEST_F(ReviewChecksTest, KidsCategoryAndChinaAreQuestions)
{
    // Each of these is an info-level question. An IDFA class reached by symbol, by bare string or
    // through a tracking purpose string asks about the Kids Category, and a CallKit observer asks
    // about China; an ordinary UIKit class asks nothing.
    check({
        {"IDFA class referenced", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_ASIdentifierManager")), {},
         {"review_kids_category_tracking"}, Severity::info},
        {"class name kept as a string", executable(MachOBuilder{}.cstring("ASIdentifierManager")), {},
         {"review_kids_category_tracking"}, Severity::info},
        {"tracking purpose string", none, {{"NSUserTrackingUsageDescription", std::string("Ads for you, e.g. games")}},
         {"review_kids_category_tracking"}, Severity::info},
        {"CallKit observer only", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_CXCallObserver")), {},
         {"review_callkit_china"}, Severity::info},
        {"nothing to ask", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_UIView")), {}, {}},
    });
}

TEST_F(ReviewChecksTest, HotPatchEnginesAreCriticalPushUpdatesAreNot)
{
    // Engine names match only as whole strings. JPEngine or a JSPatch.js resource is critical, and
    // a CodePush-style replace selector is a separate warning. Method swizzling with dlopen, or a
    // longer class name that contains JPEngine, yields nothing.
    check({
        {"JSPatch engine class", executable(MachOBuilder{}.cstring("JPEngine")), {}, {"review_hot_patch_engine"},
         Severity::critical},
        {"JSPatch script resource", [](BundleBuilder& b) { b.file("JSPatch.js", "defineClass('X', {})"); }, {},
         {"review_hot_patch_engine"}, Severity::critical},
        {"CodePush selector", executable(MachOBuilder{}.cstring("downloadAndReplaceCurrentBundle:")), {},
         {"review_js_bundle_updater"}, Severity::warning},
        {"swizzling alone stays quiet",
         executable(MachOBuilder{}.undefinedSymbol("_method_exchangeImplementations").undefinedSymbol("_dlopen")), {}, {}},
        {"a class name that merely contains the engine's stays quiet", executable(MachOBuilder{}.cstring("MyJPEngineHelper")),
         {}, {}},
    });
}

// Rollout's names come from its headers, not from App Review's messages:
// a warning alone, part of the critical finding beside a named engine.
TEST_F(ReviewChecksTest, RolloutHotPatchSdkIsAWarning)
{
    // Rollout is recognized by its framework name, its options class, its disable selector or a
    // reference to its class, and each is a warning. Beside JPEngine the single finding stays
    // critical. The bare word, Firebase's similarly named classes and a framework whose name only
    // starts with Rollout do not count.
    check({
        {"Rollout framework embedded",
         [](BundleBuilder& b) { b.framework("Rollout", frameworkBinary("Rollout", MachOBuilder{})); }, {},
         {"review_hot_patch_engine"}, Severity::warning},
        {"options class linked into the executable", executable(MachOBuilder{}.cstring("RolloutOptions")), {},
         {"review_hot_patch_engine"}, Severity::warning},
        {"switch selector", executable(MachOBuilder{}.cstring("setRolloutDisabled:")), {}, {"review_hot_patch_engine"},
         Severity::warning},
        {"SDK class referenced from a framework",
         [](BundleBuilder& b) {
             b.framework("Bridge", frameworkBinary("Bridge", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_Rollout")));
         },
         {}, {"review_hot_patch_engine"}, Severity::warning},
        {"beside JSPatch it stays critical", executable(MachOBuilder{}.cstring("JPEngine").cstring("RolloutOptions")), {},
         {"review_hot_patch_engine"}, Severity::critical},
        {"the word alone stays quiet", executable(MachOBuilder{}.cstring("Rollout")), {}, {}},
        {"Firebase's rollout classes stay quiet",
         [](BundleBuilder& b) {
             b.framework("FirebaseRemoteConfig",
                         frameworkBinary("FirebaseRemoteConfig",
                                         MachOBuilder{}.cstring("FIRRolloutAssignment").cstring("RolloutsState")));
         },
         {}, {}},
        {"a feature-flag SDK's framework of another name stays quiet",
         [](BundleBuilder& b) { b.framework("RolloutKit", frameworkBinary("RolloutKit", MachOBuilder{}.cstring("rollout"))); },
         {}, {}},
    });
}

TEST_F(ReviewChecksTest, BackgroundModesNeedCodeThatUsesThem)
{
    // Only audio, location and voip are judged, and each needs a matching API use somewhere in the
    // bundle, frameworks included. The voip row expects two codes: a CallKit provider without
    // PushKit leaves the mode unused and also raises the China question.
    const PlistDictionary audio{{"UIBackgroundModes", PlistArray{std::string("audio")}}};
    const PlistDictionary location{{"UIBackgroundModes", PlistArray{std::string("location")}}};
    const PlistDictionary voip{{"UIBackgroundModes", PlistArray{std::string("voip")}}};
    const PlistDictionary fetch{{"UIBackgroundModes", PlistArray{std::string("fetch")}}};
    check({
        {"audio with no player", none, audio, {"review_background_mode_unused"}, Severity::warning},
        {"audio with AVPlayer", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_AVPlayer")), audio, {}},
        {"audio for Picture in Picture",
         executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_AVPictureInPictureController")), audio, {}},
        {"audio used by a framework",
         [](BundleBuilder& b) { b.framework("Player", frameworkBinary("Player", MachOBuilder{}.undefinedSymbol("_AVAudioSessionCategoryPlayback"))); },
         audio, {}},
        {"location with no manager", none, location, {"review_background_mode_unused"}, Severity::warning},
        {"location with a manager", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_CLLocationManager")), location, {}},
        {"voip with no PushKit", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_CXProvider")), voip,
         {"review_background_mode_unused", "review_callkit_china"}},
        {"other modes are not judged", none, fetch, {}},
    });
}

// A keep-alive library's own use of a mode is no use: the Cordova plugin
// that loops a silent sound, the push plugin that added voip for pushes.
TEST_F(ReviewChecksTest, BackgroundModeUsedOnlyByAKeepAliveLibrary)
{
    const PlistDictionary audio{{"UIBackgroundModes", PlistArray{std::string("audio")}}};
    const PlistDictionary voip{{"UIBackgroundModes", PlistArray{std::string("voip")}}};
    // These base builders are shared by the rows below; each row copies one with MachOBuilder{...}
    // before adding to it.
    const auto silentPlayer = MachOBuilder{}
                                  .undefinedSymbol("_OBJC_CLASS_$_AVAudioPlayer")
                                  .undefinedSymbol("_AVAudioSessionCategoryPlayback");
    const auto pushes = MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_PKPushRegistry").undefinedSymbol("_PKPushTypeVoIP");
    const auto pushPlugin = [](BundleBuilder& b) { b.file("www/plugins/phonegap-plugin-push/www/push.js", "exec()"); };
    // A mode counts as kept alive when its only user is a known plugin: the background-mode
    // plugin's class or web file beside a silent audio player, or the push plugin's file beside
    // VoIP pushes with no calls. Any other user of the mode (AVPlayer in the app, a player
    // framework, CallKit calls) clears the finding. No mode means nothing to judge, no player at
    // all falls back to the unused-mode finding, and the plugin's name only matches as a whole.
    check({
        {"background-mode plugin's class in the executable",
         executable(MachOBuilder{silentPlayer}.cstring("APPBackgroundMode")), audio,
         {"review_background_mode_keep_alive"}, Severity::warning},
        {"background-mode plugin's web part",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{silentPlayer}.build());
             b.file("www/plugins/cordova-plugin-background-mode/www/background-mode.js", "exec()");
         },
         audio, {"review_background_mode_keep_alive"}, Severity::warning},
        {"push plugin with VoIP pushes and no calls",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{pushes}.build());
             pushPlugin(b);
         },
         voip, {"review_background_mode_keep_alive"}, Severity::warning},
        {"push plugin beside CallKit calls",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{pushes}.undefinedSymbol("_OBJC_CLASS_$_CXProvider").build());
             pushPlugin(b);
         },
         voip, {"review_callkit_china"}},
        {"the app also plays video",
         executable(MachOBuilder{silentPlayer}.cstring("APPBackgroundMode").undefinedSymbol("_OBJC_CLASS_$_AVPlayer")),
         audio, {}},
        {"a player framework besides",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{silentPlayer}.cstring("APPBackgroundMode").build());
             b.framework("Player", frameworkBinary("Player", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_AVAudioPlayer")));
         },
         audio, {}},
        {"plugin without the mode", executable(MachOBuilder{silentPlayer}.cstring("APPBackgroundMode")), {}, {}},
        {"plugin and mode but no player is the unused mode",
         executable(MachOBuilder{}.cstring("APPBackgroundMode")), audio, {"review_background_mode_unused"},
         Severity::warning},
        {"a class that only contains the plugin's name stays quiet",
         executable(MachOBuilder{silentPlayer}.cstring("MyAPPBackgroundModeHelper")), audio, {}},
    });
}

TEST_F(ReviewChecksTest, HealthKitOnlyFromAPermissionsLibrary)
{
    // HealthKit counts against the app only when a known permissions library is its sole user; the
    // app's own HealthKit use, or a framework not on that list, stays quiet. Clinical records need
    // the healthkit.access entitlement listing health-records, so an unsigned executable that
    // references them is flagged.
    const auto health = MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HKHealthStore");
    check({
        {"permissions library alone",
         [=](BundleBuilder& b) { b.framework("PermissionsSwiftUI", frameworkBinary("PermissionsSwiftUI", health)); }, {},
         {"review_healthkit_from_library"}, Severity::warning},
        {"the app uses HealthKit too",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{health}.build());
             b.framework("PermissionsSwiftUI", frameworkBinary("PermissionsSwiftUI", health));
         },
         {}, {}},
        {"clinical records in an unsigned app",
         executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HKClinicalRecord")), {},
         {"review_health_records_without_access"}, Severity::warning},
        {"clinical records with the health-records access",
         [](BundleBuilder& b) {
             // The entitlement signed into the executable here is what clears the clinical-records
             // finding in this row.
             SigningOptions options = SigningOptions::distribution();
             options.withEntitlements(PropertyList::toXml(PlistValue(PlistDictionary{
                 {"com.apple.developer.healthkit.access", PlistArray{std::string("health-records")}}})));
             b.executable("Demo", MachOBuilder{}.arm64().executable().ios().undefinedSymbol("_OBJC_CLASS_$_HKClinicalRecord")
                                      .sign(options).build());
         },
         {}, {}},
        {"a health SDK of its own stays quiet",
         [=](BundleBuilder& b) { b.framework("FitKit", frameworkBinary("FitKit", health)); }, {}, {}},
    });
}

TEST_F(ReviewChecksTest, WorkoutSessionsClinicalNamesAndHomeKit)
{
    const auto home = MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HMHomeManager");
    // Workout sessions raise an info question when they come from the app or a health library,
    // whether referenced as a symbol or named as a string. From a permissions library alone they
    // fold into the library-HealthKit warning, and with a health library beside it only the
    // question remains. A clinical record class named as a string still needs the access; purpose
    // strings alone and workout words in plain text raise nothing. HomeKit asks a question only
    // when a permissions library is its sole user.
    check({
        {"workout session referenced", executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HKWorkoutSession")), {},
         {"review_workout_session_question"}, Severity::info},
        {"workout session named in a health library",
         [](BundleBuilder& b) { b.framework("RNHealth", frameworkBinary("RNHealth", MachOBuilder{}.cstring("HKWorkoutSession"))); },
         {}, {"review_workout_session_question"}, Severity::info},
        // Reported once, as the library's HealthKit.
        {"workout session from a permissions library",
         [](BundleBuilder& b) {
             b.framework("PermissionsSwiftUI",
                         frameworkBinary("PermissionsSwiftUI", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HKWorkoutSession")));
         },
         {}, {"review_healthkit_from_library"}, Severity::warning},
        {"workout session from a permissions library and a health library",
         [](BundleBuilder& b) {
             const auto workout = MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HKWorkoutSession");
             b.framework("PermissionsSwiftUI", frameworkBinary("PermissionsSwiftUI", workout));
             b.framework("RNHealth", frameworkBinary("RNHealth", workout));
         },
         {}, {"review_workout_session_question"}, Severity::info},
        {"category types from a permissions library",
         [](BundleBuilder& b) {
             b.framework("arek", frameworkBinary("arek", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_HKCategoryType")));
         },
         {}, {"review_healthkit_from_library"}, Severity::warning},
        {"clinical record class kept as a string", executable(MachOBuilder{}.cstring("HKClinicalRecord")), {},
         {"review_health_records_without_access"}, Severity::warning},
        {"HealthKit purpose strings alone stay quiet", none,
         {{"NSHealthShareUsageDescription", std::string("Reads your steps to fill the daily chart")},
          {"NSHealthUpdateUsageDescription", std::string("Saves your runs to Apple Health")}},
         {}},
        {"workout words in text stay quiet", executable(MachOBuilder{}.cstring("Start your workout session")), {}, {}},
        {"HomeKit only from a permissions library",
         [=](BundleBuilder& b) { b.framework("SPPermissions", frameworkBinary("SPPermissions", home)); }, {},
         {"review_homekit_question"}, Severity::info},
        {"HomeKit named only in a permissions library",
         [=](BundleBuilder& b) {
             b.framework("LBXPermission", frameworkBinary("LBXPermission", MachOBuilder{}.cstring("HMHomeManager")));
         },
         {}, {"review_homekit_question"}, Severity::info},
        {"HomeKit in the app too",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{home}.build());
             b.framework("SPPermissions", frameworkBinary("SPPermissions", home));
         },
         {}, {}},
        {"a home app of its own stays quiet", executable(home), {}, {}},
    });
}

// Analytics and ad SDKs by framework name: a question without an answer, a
// warning (never critical: the name alone is no proof) in the Kids Category.
TEST_F(ReviewChecksTest, KidsCategoryAnalyticsAndAdSdks)
{
    // Each named framework gets an empty dylib, since these checks go by the framework's name
    // alone.
    const auto embed = [](std::vector<std::string> names) {
        return [names](BundleBuilder& b) {
            for (const std::string& name : names) b.framework(name, frameworkBinary(name, MachOBuilder{}));
        };
    };
    // These are unanswered, true and false Kids Category answers; the same SDK becomes an info
    // question, a warning or nothing accordingly.
    AppContext unknown;
    AppContext kids;
    kids.kidsCategory = true;
    AppContext notKids;
    notKids.kidsCategory = false;
    struct SdkCase {
        const char* name;
        std::function<void(BundleBuilder&)> build;
        AppContext app;
        std::vector<std::string> expected;
        Severity severity;
    };
    // The Facebook core kit counts as an analytics SDK only without the login kit; with the login
    // kit, the pair is reported as a social login instead. A folder named like a listed framework
    // but placed outside Frameworks, and names that only share a prefix with listed ones, are not
    // matched.
    const std::vector<SdkCase> cases{
        {"ads SDK, no answer", embed({"GoogleMobileAds"}), unknown, {"review_kids_category_sdk"}, Severity::info},
        {"ads SDK in a Kids app", embed({"GoogleMobileAds"}), kids, {"review_kids_category_sdk"}, Severity::warning},
        {"ads SDK outside the Kids Category", embed({"GoogleMobileAds"}), notKids, {}, Severity::info},
        {"Adjust under its framework name", embed({"AdjustSdk"}), kids, {"review_kids_category_sdk"}, Severity::warning},
        {"Facebook core kit for analytics", embed({"FBSDKCoreKit"}), kids, {"review_kids_category_sdk"},
         Severity::warning},
        {"Facebook core kit kept for login", embed({"FBSDKCoreKit", "FBSDKLoginKit"}), kids,
         {"review_login_without_apple"}, Severity::warning},
        {"static analytics framework without a binary",
         [](BundleBuilder& b) { b.file("Frameworks/FirebaseAnalytics.framework/Info.plist", "<plist/>"); }, kids,
         {"review_kids_category_sdk"}, Severity::warning},
        {"unlisted frameworks stay quiet", embed({"FirebaseCore", "AdjustableSlider"}), kids, {}, Severity::info},
        {"a listed name inside a resource folder stays quiet",
         [](BundleBuilder& b) { b.file("Assets/GoogleMobileAds.framework/readme.txt", "x"); }, kids, {}, Severity::info},
    };
    // Bundle names start at 300 here; run uses the index only to keep bundle folders apart.
    int index = 300;
    for (const SdkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // run takes a Case only for its name and build callback; this loop checks the expected
        // codes itself and passes the answers as the rule's AppContext. Severity is compared only
        // on the kids SDK code, since the login row's code belongs to another check.
        const auto issues = run(Case{c.name, c.build, {}, {}}, index++, c.app);
        EXPECT_EQ(codes(issues), c.expected) << joined(issues);
        for (const ScanIssue& issue : issues) {
            if (issue.issueCode == "review_kids_category_sdk") EXPECT_EQ(issue.severity, c.severity);
        }
    }
}

TEST_F(ReviewChecksTest, SocialLoginWithoutSignInWithApple)
{
    // These are signed entitlements with and without Sign in with Apple; the second holds only an
    // application identifier, so the executable is signed but lacks the entitlement.
    const PlistDictionary withApple{{"com.apple.developer.applesignin", PlistArray{std::string("Default")}}};
    const PlistDictionary without{{"application-identifier", std::string("ABCDE12345.com.example.app")}};
    // A Google or Facebook login found as a framework, a class or a googleusercontent URL scheme
    // is a warning unless the signed entitlements include Sign in with Apple. GIDClientID beside
    // that entitlement stays quiet.
    check({
        {"Google Sign-In framework, unsigned",
         [](BundleBuilder& b) { b.framework("GoogleSignIn", frameworkBinary("GoogleSignIn", MachOBuilder{})); }, {},
         {"review_login_without_apple"}, Severity::warning},
        {"Facebook login class, signed without the entitlement",
         [=](BundleBuilder& b) {
             b.executable("Demo", signedWith(without));
             b.framework("Login", frameworkBinary("Login", MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_FBSDKLoginManager")));
         },
         {}, {"review_login_without_apple"}, Severity::warning},
        {"GIDClientID with Sign in with Apple",
         [=](BundleBuilder& b) { b.executable("Demo", signedWith(withApple)); },
         {{"GIDClientID", std::string("123.apps.googleusercontent.com")}}, {}},
        {"Google client URL scheme",
         none,
         {{"CFBundleURLTypes", PlistArray{PlistDictionary{
               {"CFBundleURLSchemes", PlistArray{std::string("com.googleusercontent.apps.123-abc")}}}}}},
         {"review_login_without_apple"}, Severity::warning},
        {"other URL schemes stay quiet",
         none,
         {{"CFBundleURLTypes", PlistArray{PlistDictionary{{"CFBundleURLSchemes", PlistArray{std::string("ledger")}}}}}},
         {}},
        // No login without the login kit; the core kit's analytics are the
        // Kids Category question's business.
        {"Facebook core kit alone is no login",
         [](BundleBuilder& b) { b.framework("FBSDKCoreKit", frameworkBinary("FBSDKCoreKit", MachOBuilder{})); }, {},
         {"review_kids_category_sdk"}},
    });
}

TEST_F(ReviewChecksTest, PlaceholderPurposeStrings)
{
    // Only NSCameraUsageDescription is set, so each row judges exactly one purpose string.
    const auto purpose = [](std::string text) {
        return PlistDictionary{{"NSCameraUsageDescription", std::move(text)}};
    };
    check({
        {"SDK default text", none, purpose("Required by Apple"), {"review_purpose_string_placeholder"}, Severity::warning},
        {"unexpanded build variable", none, purpose("$(PRODUCT_NAME) uses the camera"),
         {"review_purpose_string_placeholder"}, Severity::warning},
        {"generic word alone", none, purpose("Permission."), {"review_purpose_string_placeholder"}, Severity::warning},
        {"TODO marker", none, purpose("TODO: write this"), {"review_purpose_string_placeholder"}, Severity::warning},
        {"resource restated", none, purpose("This app needs access to your camera."),
         {"review_purpose_string_placeholder"}, Severity::warning},
        {"the app's name and the resource", none, purpose("Ledger would like to access your photos"),
         {"review_purpose_string_placeholder"}, Severity::warning},
        {"the resource and what for is fine", none, purpose("This app needs access to your camera to scan receipts."), {}},
        {"short concrete sentence is fine", none, purpose("Scan receipts to add expenses."), {}},
        {"a word containing todo is fine", none, purpose("Photograph todos on your whiteboard to save them."), {}},
        {"empty text is left to the upload checks", none, purpose(""), {}},
    });
}

TEST_F(ReviewChecksTest, NonPublicSymbolsNamedAtReview)
{
    // Named non-public symbols are flagged by symbol or by string wherever they occur, frameworks
    // included. A Swift runtime class and a public Core Text attribute are not flagged.
    check({
        {"Flutter font palette symbol",
         [](BundleBuilder& b) { b.framework("Flutter", frameworkBinary("Flutter", MachOBuilder{}.undefinedSymbol("_kCTFontPaletteAttribute"))); },
         {}, {"review_nonpublic_symbol"}, Severity::warning},
        {"hosted window class", executable(MachOBuilder{}.cstring("PGHostedWindow")), {}, {"review_nonpublic_symbol"},
         Severity::warning},
        {"Swift runtime class stays quiet", executable(MachOBuilder{}.cstring("__SwiftValue")), {}, {}},
        {"public font attribute stays quiet", executable(MachOBuilder{}.undefinedSymbol("_kCTFontAttributeName")), {}, {}},
    });
}

TEST_F(ReviewChecksTest, FindingsNameTheFileAndTheText)
{
    Case c{"framework", [](BundleBuilder& b) {
               b.framework("Opener", frameworkBinary("Opener", MachOBuilder{}.cstring("prefs:root=Bluetooth")));
           }, {}, {}};
    const auto issues = run(c, 99);
    ASSERT_EQ(issues.size(), 1u);
    // The first parameter quotes the matched pattern and names the containing framework folder.
    // The evidence, once decoded by EvidenceCodec, holds the whole string found, and the details
    // cite guideline 2.5.1.
    EXPECT_EQ(issues[0].issueParameters.front(), "\"prefs:root\" in Opener.framework");
    ASSERT_EQ(issues[0].evidence.size(), 1u);
    const DecodedEvidence decoded = EvidenceCodec::decode(issues[0].evidence[0]);
    EXPECT_EQ(decoded.value, "prefs:root=Bluetooth");
    EXPECT_NE(issues[0].details.find("Guideline 2.5.1"), std::string::npos);
}

TEST(ReviewGuidelineData, EveryCheckHasItsTexts)
{
    // Every row of the guideline table must carry a review_ code and non-empty texts, and a row
    // with inferred confidence is capped at info severity.
    for (const ReviewCheckFacts& row : ReviewGuidelineData::checks()) {
        SCOPED_TRACE(std::string(row.code));
        EXPECT_TRUE(row.code.starts_with("review_"));
        EXPECT_FALSE(row.appReviewSays.empty());
        EXPECT_FALSE(row.fineWhen.empty());
        EXPECT_FALSE(row.whatToDo.empty());
        // An inferred link is a question, never more.
        if (row.confidence == "inferred") EXPECT_EQ(row.severity, Severity::info);
    }
}

TEST_F(ReviewChecksTest, QuestionsFromTheAppsOwnTextsAndName)
{
    // Adds one file with the given text. The app's own localized strings, display name and
    // InfoPlist.strings are what these questions read.
    const auto strings = [](std::string file, std::string text) {
        return [=](BundleBuilder& b) { b.file(file, text); };
    };
    const PlistDictionary camera{{"NSCameraUsageDescription", std::string("Scan receipts to add expenses.")}};
    std::string utf16;
    // Pairing each ASCII byte with a zero byte gives little-endian UTF-16, and the FF FE prefix
    // below is the matching byte-order mark. The row therefore shows that strings files are
    // decoded before matching.
    for (char c : std::string("\"get\" = \"Get it on Google Play\";")) utf16 += std::string{c, '\0'};
    // Other-platform names match only as whole words and only in the app's own strings, not inside
    // a framework. Lorem ipsum text and a prerelease word in the display name ask questions, while
    // "test" inside a longer word does not. A localization whose InfoPlist.strings lacks a purpose
    // string that Info.plist sets asks a question; one that has the key, or one without that file,
    // stays quiet.
    check({
        {"Android named in the interface", strings("en.lproj/Localizable.strings", "\"hint\" = \"Also on Android\";"), {},
         {"review_other_platform_question"}, Severity::info},
        {"Google Play in UTF-16", strings("fr.lproj/Localizable.strings", "\xff\xfe" + utf16), {},
         {"review_other_platform_question"}, Severity::info},
        {"a word containing android stays quiet",
         strings("en.lproj/Localizable.strings", "\"x\" = \"Androids dream\";"), {}, {}},
        {"a third-party bundle's strings stay quiet",
         strings("Frameworks/Kit.framework/en.lproj/Kit.strings", "\"x\" = \"Android\";"), {}, {}},
        {"lorem ipsum", strings("Base.lproj/Main.strings", "\"t\" = \"Lorem ipsum dolor\";"), {},
         {"review_placeholder_text_question"}, Severity::info},
        {"beta in the display name", none, {{"CFBundleDisplayName", std::string("Ledger Beta")}},
         {"review_prerelease_name_question"}, Severity::info},
        {"a name containing test stays quiet", none, {{"CFBundleDisplayName", std::string("Contest Hub")}}, {}},
        {"purpose string not translated",
         strings("vi.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"So chi\";"), camera,
         {"review_purpose_string_not_localized"}, Severity::info},
        {"purpose string translated",
         strings("vi.lproj/InfoPlist.strings", "\"NSCameraUsageDescription\" = \"Quet hoa don.\";"), camera, {}},
        {"a localization without InfoPlist.strings stays quiet", strings("vi.lproj/Localizable.strings", "\"a\" = \"b\";"),
         camera, {}},
    });
}

TEST_F(ReviewChecksTest, TrackingPromptOnlyInAnSdkIsAQuestion)
{
    const auto att = MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_ATTrackingManager");
    // The SDK-only row expects two codes, so check leaves its severity unchecked.
    const auto sdkOnly = [=](BundleBuilder& b) { b.framework("AdKit", frameworkBinary("AdKit", att)); };
    // The Kids Category question comes with any ATT reference; the prompt
    // question only when no code of the app's own asks.
    check({
        {"only an SDK", sdkOnly, {}, {"review_kids_category_tracking", "review_tracking_prompt_question"}},
        {"the app asks too",
         [=](BundleBuilder& b) {
             b.executable("Demo", MachOBuilder{att}.build());
             b.framework("AdKit", frameworkBinary("AdKit", att));
         },
         {}, {"review_kids_category_tracking"}, Severity::info},
    });
}

// The answers of korvane.toml turn the conditional checks into findings of
// their full weight, or off.
TEST_F(ReviewChecksTest, AppContextDecidesTheConditionalChecks)
{
    // These callbacks are reused across rows, each paired with different answers.
    const auto idfa = executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_ASIdentifierManager"));
    const auto callKit = executable(MachOBuilder{}.undefinedSymbol("_OBJC_CLASS_$_CXProvider"));
    const auto install = executable(MachOBuilder{}.cstring("itms-services://?action=download-manifest"));
    AppContext kids;
    kids.kidsCategory = true;
    AppContext notKids;
    notKids.kidsCategory = false;
    AppContext china;
    // The lower-case "cn" still counts as China, as the CallKit row expecting a warning shows.
    china.territories = std::vector<std::string>{"US", "cn"};
    AppContext elsewhere;
    elsewhere.territories = std::vector<std::string>{"US", "VN"};
    AppContext enterprise;
    enterprise.distribution = AppContext::Distribution::enterprise;
    AppContext store;
    store.distribution = AppContext::Distribution::appStore;
    struct ContextCase {
        const char* name;
        std::function<void(BundleBuilder&)> build;
        AppContext app;
        std::vector<std::string> expected;
        Severity severity;
    };
    // With an answer, the conditional checks take their full weight. A Kids app with an IDFA
    // reference is critical, CallKit offered in China is a warning, and an App Store install link
    // is a warning. The opposite answers, or nothing referenced, yield no finding.
    const std::vector<ContextCase> cases{
        {"Kids Category", idfa, kids, {"review_kids_category_tracking"}, Severity::critical},
        {"not Kids Category", idfa, notKids, {}, Severity::info},
        {"Kids Category, nothing referenced", none, kids, {}, Severity::info},
        {"offered in China", callKit, china, {"review_callkit_china"}, Severity::warning},
        {"not offered in China", callKit, elsewhere, {}, Severity::info},
        {"enterprise distribution", install, enterprise, {}, Severity::info},
        {"App Store distribution", install, store, {"review_itms_services"}, Severity::warning},
    };
    int index = 200;
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issues = run(Case{c.name, c.build, {}, {}}, index++, c.app);
        EXPECT_EQ(codes(issues), c.expected) << joined(issues);
        if (issues.size() == 1) EXPECT_EQ(issues[0].severity, c.severity);
    }
}

TEST(AppContextFile, ValidFilesAndTheirAnswers)
{
    // Values from [app] fill in the answers; in [checks], "off" disables a code and a severity
    // name overrides it. The second argument is the file name quoted in error messages.
    const AppContext read = AppContextFile::parse(R"([app]
kids_category = true
territories = ["US", "CN"]
distribution = "enterprise"

[checks]
review_itms_services = "off"
ats_arbitrary_loads = "info"
)",
                                                  "korvane.toml");
    EXPECT_EQ(read.kidsCategory, true);
    // "CN" in territories makes availableInChina true.
    EXPECT_EQ(read.availableInChina(), true);
    EXPECT_EQ(read.distribution, AppContext::Distribution::enterprise);
    EXPECT_EQ(read.disabledCodes, (std::set<std::string>{"review_itms_services"}));
    EXPECT_EQ(read.severities, (std::map<std::string, Severity>{{"ats_arbitrary_loads", Severity::info}}));
    EXPECT_TRUE(read.changesFindings());

    // Empty text equals a default AppContext. It changes no findings and leaves China unanswered
    // as nullopt rather than false.
    const AppContext empty = AppContextFile::parse("", "korvane.toml");
    EXPECT_EQ(empty, AppContext{});
    EXPECT_FALSE(empty.changesFindings());
    EXPECT_EQ(empty.availableInChina(), std::nullopt);
}

TEST(AppContextFile, InvalidFilesNameTheLine)
{
    // Each message starts with the file name and the 1-based line, counting blank lines, as the
    // second row's 3 shows. Only a prefix is compared, so the duplicate-key and unclosed-header
    // rows pin only the line.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[app]\nkids_category = \"yes\"\n", "korvane.toml:2: kids_category must be true or false"},
        {"[app]\n\ndistribution = \"testflight\"\n", "korvane.toml:3: distribution must be"},
        {"[app]\nterritories = [\"US\", 4]\n", "korvane.toml:2: territories must be an array of strings"},
        {"[app]\ncategory = \"kids\"\n", "korvane.toml:2: unknown key 'category'"},
        {"[rules]\nx = 1\n", "korvane.toml:1: unknown section 'rules'"},
        {"[checks]\nreview_itms_services = \"disabled\"\n", "korvane.toml:2: 'review_itms_services' must be"},
        {"[app]\nkids_category = true\nkids_category = false\n", "korvane.toml:3: "},
        {"[app\n", "korvane.toml:1: "},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // A successful parse fails the row. An exception of any other type would escape and fail
        // the whole test.
        try {
            AppContextFile::parse(text, "korvane.toml");
            ADD_FAILURE() << "accepted";
        } catch (const AppContextError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(message)) << error.what();
        }
    }
}

TEST(AppContextFile, ChecksTurnCodesOffAndChangeSeverities)
{
    // apply drops issues whose code is disabled and overrides severities by code, keeping the rest
    // in order. Here "b" is removed, "a" keeps the default info severity and "c" becomes critical.
    AppContext app;
    app.disabledCodes = {"b"};
    app.severities = {{"c", Severity::critical}};
    std::vector<ScanIssue> issues(3);
    issues[0].issueCode = "a";
    issues[1].issueCode = "b";
    issues[2].issueCode = "c";
    AppContextFile::apply(app, issues);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].issueCode, "a");
    EXPECT_EQ(issues[0].severity, Severity::info);
    EXPECT_EQ(issues[1].severity, Severity::critical);
}

TEST(AppContextFile, FoundBesideTheInput)
{
    TemporaryDirectory tmp;
    // The input need not exist; only the directory that would hold it is searched for
    // korvane.toml.
    const fs::path input = tmp.path() / "App.ipa";
    EXPECT_EQ(AppContextFile::besideInput(input), std::nullopt);
    { std::ofstream(tmp.path() / "korvane.toml") << "[app]\n"; }
    EXPECT_EQ(AppContextFile::besideInput(input), tmp.path() / "korvane.toml");
    // A trailing separator on a bundle directory still resolves to tmp's korvane.toml, not to one
    // inside App.app.
    EXPECT_EQ(AppContextFile::besideInput(tmp.path() / "App.app" / ""), tmp.path() / "korvane.toml");
}

} // namespace
} // namespace korvane
