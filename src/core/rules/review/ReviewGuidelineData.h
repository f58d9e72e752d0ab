#pragma once

#include "core/models/Severity.h"

#include <string_view>
#include <vector>

namespace korvane {

// One App Review check: the guideline it is judged under, the kind of message
// App Review sends, what makes a hit fine (the known false-positive cases, in
// one sentence), what to do, and how sure the link from bundle evidence to a
// rejection is.
struct ReviewCheckFacts {
    std::string_view id;          // RG01 ...
    std::string_view code;        // the finding's issue code
    std::string_view guideline;   // "2.5.1"
    Severity severity;            // what a hit means in this report
    std::string_view confidence;  // "confirmed by multiple sources", "single source", "inferred"
    std::string_view title;
    std::string_view appReviewSays;
    std::string_view fineWhen;
    std::string_view whatToDo;
};

namespace ReviewGuidelineData {

// Every check, in the order of the guideline table.
const std::vector<ReviewCheckFacts>& checks();
// The row of an issue code; throws std::out_of_range for an unknown one.
const ReviewCheckFacts& check(std::string_view code);

// Texts searched for, case-insensitively, in every binary's strings and in
// the bundle's code-carrying resources.
const std::vector<std::string_view>& privateSettingsUrls();  // RG01
inline constexpr std::string_view itmsServices = "itms-services"; // RG02
// Whole strings lines (class and selector names) of the hot-patch engines.
const std::vector<std::string_view>& hotPatchNames();          // RG04 critical
const std::vector<std::string_view>& hotPatchSymbols();        // RG04 critical, nm names
const std::vector<std::string_view>& codePushNames();          // RG04 high
// The Rollout (rollout.io) SDK: its framework, class and selector names,
// read from its published headers; a warning, as the names are inferred.
inline constexpr std::string_view rolloutFramework = "Rollout";
const std::vector<std::string_view>& rolloutNames();           // whole strings lines
const std::vector<std::string_view>& rolloutSymbols();         // nm names
// Review-time non-public symbols (undefined) and class names.
const std::vector<std::string_view>& nonPublicSymbols();       // RG10
const std::vector<std::string_view>& nonPublicClasses();       // RG10

// RG05: a UIBackgroundModes value and the references that can use it.
struct BackgroundModeUse {
    std::string_view mode;
    std::vector<std::string_view> symbols;
};
const std::vector<BackgroundModeUse>& backgroundModeUses();
// RG05: libraries that declare a background mode only to keep the app awake
// (silent audio, VoIP pushes), known by a class name or by the folder of
// their web part; `ownSymbols` are the mode's references the library itself
// makes, so that anything beyond them counts as another use.
struct KeepAliveLibrary {
    std::string_view name;
    std::string_view mode;
    std::vector<std::string_view> classNames;
    std::vector<std::string_view> resourceFolders;
    std::vector<std::string_view> ownSymbols;
    // References that show the mode's real feature, which the library
    // lacks (CallKit beside VoIP pushes).
    std::vector<std::string_view> featureSymbols;
};
const std::vector<KeepAliveLibrary>& keepAliveLibraries();

// RG03: what gives access to the advertising identifier or tracking.
const std::vector<std::string_view>& kidsTrackingNames();
// RG03 (d): analytics and ad SDKs by framework name, and the login kit
// whose presence makes the Facebook core kit a login dependency.
const std::vector<std::string_view>& kidsAnalyticsFrameworks();
inline constexpr std::string_view facebookCoreKit = "FBSDKCoreKit";
inline constexpr std::string_view facebookLoginKit = "FBSDKLoginKit";
// RG06: HealthKit references and the permission libraries that pull it in.
const std::vector<std::string_view>& healthKitSymbols();
const std::vector<std::string_view>& permissionLibraries();
// RG06: clinical records, workout sessions and HomeKit, by class symbol and
// by the class name kept as a string.
inline constexpr std::string_view clinicalRecordClass = "HKClinicalRecord";
inline constexpr std::string_view workoutSessionClass = "HKWorkoutSession";
inline constexpr std::string_view homeManagerClass = "HMHomeManager";
// RG07: CallKit references.
const std::vector<std::string_view>& callKitSymbols();
// RG08: third-party login SDKs by framework name and class reference.
const std::vector<std::string_view>& loginFrameworks();
const std::vector<std::string_view>& loginSymbols();
inline constexpr std::string_view signInWithAppleEntitlement = "com.apple.developer.applesignin";
// RG09: placeholder and generic texts of purpose strings (lower case).
const std::vector<std::string_view>& placeholderPurposeTexts();
const std::vector<std::string_view>& genericPurposeTexts();
// A purpose string (trimmed, lower case) that only restates the resource.
std::string_view resourceOnlyPattern();
// RG12, RG14, RG15: words looked for in user-visible text (lower case).
const std::vector<std::string_view>& otherPlatformWords();
const std::vector<std::string_view>& prereleaseWords();
const std::vector<std::string_view>& fillerTexts();

} // namespace ReviewGuidelineData

} // namespace korvane
