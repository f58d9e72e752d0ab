/*
 * Tests three scan rules against app bundles written to a temporary directory: the privacy
 * manifest validity rule, the provisioning profile rule with an injected clock, and the
 * entitlement coupling rule. Each test builds a bundle with BundleBuilder. Executables come from
 * MachOBuilder, signed with the chosen entitlements, and profiles come from ProfileBuilder. The
 * test then evaluates one rule on a ScanContext from contextFor and compares the sorted issue
 * codes. Helpers decode each issue's evidence lines through EvidenceCodec so tests can search the
 * decoded values. joined flattens issues into text that serves as failure output and as the
 * haystack for checks that private profile data stays out of reports.
 */
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/signing/SigningRules.h"
#include "core/rules/signing/ProvisioningProfile.h"

#include "RuleTestContext.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/ProfileBuilder.h"
#include "support/TestPaths.h"
#include "support/TestSigningChain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::BundleBuilder;
using test::MachOBuilder;
using test::ProfileBuilder;
using test::SigningOptions;
using test::TemporaryDirectory;

// Returns the first issue whose optional issueCode equals code, or nullptr when none does; an
// absent code never matches. The pointer aims into issues, so it is only usable while that vector
// lives.
const ScanIssue* findIssue(const std::vector<ScanIssue>& issues, const std::string& code)
{
    // Comparing the optional issueCode with a plain string is false for an absent code, so
    // code-less issues are skipped rather than matched against an empty string.
    const auto it = std::find_if(issues.begin(), issues.end(), [&](const ScanIssue& i) { return i.issueCode == code; });
    return it == issues.end() ? nullptr : &*it;
}

// Collects each issue's code, writing an absent code as an empty string, and sorts the result.
// Tests can then compare against a fixed ordered list whatever order the rule emitted. Duplicates
// are kept, so two findings with one code appear twice.
std::vector<std::string> codes(const std::vector<ScanIssue>& issues)
{
    std::vector<std::string> out;
    for (const ScanIssue& issue : issues) out.push_back(issue.issueCode.value_or(""));
    std::sort(out.begin(), out.end());
    return out;
}

// Decodes every evidence line and keeps only its value part, in the order the rule wrote them.
std::vector<std::string> values(const ScanIssue& issue)
{
    std::vector<std::string> out;
    for (const std::string& line : issue.evidence) out.push_back(EvidenceCodec::decode(line).value);
    return out;
}

// Matches a substring against the decoded values, not the encoded lines, so encoding markup in the
// raw evidence cannot hide or fake a match.
bool anyValueContains(const ScanIssue& issue, const std::string& text)
{
    const auto all = values(issue);
    return std::any_of(all.begin(), all.end(), [&](const std::string& v) { return v.find(text) != std::string::npos; });
}

// Concatenates title, summary, details and the raw encoded evidence lines of every issue. Tests
// use it as the failure message and also as the text in which profile secrets must not appear.
std::string joined(const std::vector<ScanIssue>& issues)
{
    std::string text;
    for (const ScanIssue& issue : issues) {
        text += issue.title + " " + issue.summary + " " + issue.details + "\n";
        for (const std::string& line : issue.evidence) text += line + "\n";
    }
    return text;
}

// The team prefix joined to the same bundle identifier writeApp puts in Info.plist, so the default
// signature and default profile agree on the App ID.
const std::string appId = std::string(ProfileBuilder::kTeam) + ".com.example.app";

// Entitlements a distribution signing of com.example.app claims.
PlistDictionary storeEntitlements()
{
    // get-task-allow false and a team matching appId are the values a distribution profile
    // expects. The "distribution" case therefore yields no issue, and every other case changes
    // just the one key it tests.
    return PlistDictionary{{"application-identifier", appId},
                           {"com.apple.developer.team-identifier", ProfileBuilder::kTeam},
                           {"get-task-allow", false},
                           {"beta-reports-active", true}};
}

// options is taken by value, so adding entitlements never alters the caller's copy. The XML
// entitlements are embedded in an arm64 iOS executable that defines _main, signed for distribution
// unless the caller passes other options, as the simulator test does with adhoc.
std::string signedExecutable(const PlistDictionary& entitlements, SigningOptions options = SigningOptions::distribution())
{
    options.withEntitlements(PropertyList::toXml(PlistValue(entitlements)));
    return MachOBuilder{}.arm64().executable().ios().definedSymbol("_main").sign(options).build();
}

// The 2100-01-01 scan date for the expiry check.
std::chrono::system_clock::time_point year(int y)
{
    // January 1 of year y as sys_days, which converts implicitly to a system_clock time_point.
    return std::chrono::sys_days{std::chrono::year{y} / 1 / 1};
}

// Holds the temporary directory every test writes into. Tests that build several Demo.app bundles
// place each under its own subfolder so they do not overwrite one another.
class SigningRulesTest : public ::testing::Test {
protected:
    // The rules read the Info.plist from context.infoPlist rather than from the bundle on disk, so
    // the dictionary passed here decides platform and background modes. The default iphoneos marks
    // a device build. The executable path is app/Demo, matching the name every builder in this
    // file uses.
    ScanContext contextFor(const fs::path& app, PlistDictionary info = {{"DTPlatformName", "iphoneos"}})
    {
        ScanContext context = test::ruleContext(app, app / "Demo");
        context.infoPlist = std::move(info);
        return context;
    }

    // The profile is written as embedded.mobileprovision only when present; passing nullopt gives
    // a bundle with no profile at all.
    fs::path writeApp(const std::string& executable, const std::optional<std::string>& profile,
                      const std::string& name = "Demo.app")
    {
        BundleBuilder builder{name};
        builder.ios().infoPlist({{"CFBundleExecutable", "Demo"}, {"CFBundleIdentifier", "com.example.app"}})
            .executable("Demo", executable);
        if (profile) builder.file("embedded.mobileprovision", *profile);
        return builder.write(tmp.path());
    }

    // A fresh rule is built per call with a clock fixed at January 1 of scanYear. The same bundle
    // can therefore be judged at different dates without rewriting it.
    std::vector<ScanIssue> profileIssues(const fs::path& app, int scanYear = 2026)
    {
        return ProvisioningProfileRule([scanYear] { return year(scanYear); }).evaluate(contextFor(app));
    }

    // Root for every bundle and stray file the tests create.
    TemporaryDirectory tmp;
};

// ---------------------------------------------------------------- manifests

struct ManifestCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* name;
    const char* location;  // relative to the app
    // The manifest as it shipped, serialized to XML at location.
    PlistValue invalid;
    // Codes the broken manifest must produce, compared after sorting.
    std::vector<std::string> expected;
    // The corrected manifest, which must produce no issue at all.
    PlistValue corrected;
};

// Reasons are a PlistValue, not an array, so a case can pass a plain string and exercise the
// wrong-type check.
PlistDictionary reasonEntry(const char* category, PlistValue reasons)
{
    return PlistDictionary{{"NSPrivacyAccessedAPIType", category}, {"NSPrivacyAccessedAPITypeReasons", std::move(reasons)}};
}

// Linked and Tracking are fixed to false so a case varies only the data type and purposes.
PlistDictionary collected(const char* type, PlistArray purposes)
{
    return PlistDictionary{{"NSPrivacyCollectedDataType", type},
                           {"NSPrivacyCollectedDataTypeLinked", false},
                           {"NSPrivacyCollectedDataTypeTracking", false},
                           {"NSPrivacyCollectedDataTypePurposes", std::move(purposes)}};
}

// The invalid manifests SDKs really shipped, each with the fix that passed.
const std::vector<ManifestCase>& shippedManifests()
{
    // Built once and returned by reference, so element addresses stay stable and the test can
    // derive a case index by pointer difference. Most cases expect privacy_manifest_invalid. The
    // last one expects privacy_tracking_domains_without_tracking, because an empty domain with
    // tracking false is reported as its own finding.
    static const std::vector<ManifestCase> cases{
        {"SwiftSoup 2.7.1: empty entries", "SwiftSoup_SwiftSoup.bundle/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyCollectedDataTypes", PlistArray{PlistDictionary{}}},
                         {"NSPrivacyAccessedAPITypes", PlistArray{PlistDictionary{}}}},
         {"privacy_manifest_invalid"}, PlistDictionary{{"NSPrivacyTracking", false}}},
        {"OpenSSL: empty accessed-API entry", "Frameworks/OpenSSL.framework/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyAccessedAPITypes", PlistArray{PlistDictionary{}}}}, {"privacy_manifest_invalid"},
         PlistDictionary{{"NSPrivacyTracking", false}, {"NSPrivacyCollectedDataTypes", PlistArray{}}}},
        {"Reachability 5.2.2: empty strings",
         "Frameworks/Reachability.framework/ReachabilitySwift.bundle/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyCollectedDataTypes", PlistArray{collected("", PlistArray{""})}},
                         {"NSPrivacyAccessedAPITypes", PlistArray{PlistDictionary{}}}},
         {"privacy_manifest_invalid"}, PlistDictionary{{"NSPrivacyTracking", false}}},
        {"LanguageManager: reasons as text", "Frameworks/LanguageManager_iOS.framework/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyAccessedAPITypes",
                          PlistArray{reasonEntry("NSPrivacyAccessedAPICategoryUserDefaults",
                                                 "Save the current user language")}}},
         {"privacy_manifest_invalid"},
         PlistDictionary{{"NSPrivacyAccessedAPITypes",
                          PlistArray{reasonEntry("NSPrivacyAccessedAPICategoryUserDefaults", PlistArray{"CA92.1"})}}}},
        {"AppSpector: purpose as text", "Frameworks/AppSpectorSDK.framework/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyCollectedDataTypes",
                          PlistArray{collected("NSPrivacyCollectedDataTypeCrashData", PlistArray{"App functionality"})}}},
         {"privacy_manifest_invalid"},
         PlistDictionary{{"NSPrivacyCollectedDataTypes",
                          PlistArray{collected("NSPrivacyCollectedDataTypeCrashData",
                                               PlistArray{"NSPrivacyCollectedDataTypePurposeAppFunctionality"})}}}},
        {"SalesforceSDKCommon: empty string entry", "Frameworks/SalesforceSDKCommon.framework/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyAccessedAPITypes",
                          PlistArray{reasonEntry("NSPrivacyAccessedAPICategoryUserDefaults", PlistArray{"CA92.1"}), ""}}},
         {"privacy_manifest_invalid"},
         PlistDictionary{{"NSPrivacyAccessedAPITypes",
                          PlistArray{reasonEntry("NSPrivacyAccessedAPICategoryUserDefaults", PlistArray{"CA92.1"})}}}},
        {"SQLCipher: empty data type, in the app's own manifest", "PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyCollectedDataTypes",
                          PlistArray{collected("", PlistArray{"NSPrivacyCollectedDataTypePurposeAppFunctionality"})}}},
         {"privacy_manifest_invalid"},
         // The empty array it was replaced with was accepted.
         PlistDictionary{{"NSPrivacyCollectedDataTypes", PlistArray{}}}},
        {"Workspace ONE: one empty domain, tracking false", "Frameworks/AWSDK.framework/PrivacyInfo.xcprivacy",
         PlistDictionary{{"NSPrivacyTracking", false}, {"NSPrivacyTrackingDomains", PlistArray{""}}},
         {"privacy_tracking_domains_without_tracking"}, PlistDictionary{{"NSPrivacyTracking", false}}},
    };
    return cases;
}

// Each shipped case is written twice, broken and fixed, and the fixed form must yield no codes at
// all.
TEST_F(SigningRulesTest, EveryShippedInvalidManifestIsFoundAndItsFixPasses)
{
    for (const ManifestCase& c : shippedManifests()) {
        SCOPED_TRACE(c.name);
        for (const bool fixed : {false, true}) {
            // The folder name combines the variant and the case index, e.g. the third case writes
            // to broken2 and fixed2, so the sixteen bundles never collide.
            const fs::path root = tmp.path() / (std::string(fixed ? "fixed" : "broken") + std::to_string(&c - shippedManifests().data()));
            const fs::path app = BundleBuilder{"Demo.app"}
                                     .ios()
                                     .executable("Demo", MachOBuilder{}.arm64().executable().build())
                                     .file(c.location, PropertyList::toXml(fixed ? c.corrected : c.invalid))
                                     .write(root);
            const auto issues = PrivacyManifestValidityRule{}.evaluate(contextFor(app));
            // A fixed manifest must yield an empty list, not merely drop the expected code.
            EXPECT_EQ(codes(issues), fixed ? std::vector<std::string>{} : c.expected) << joined(issues);
            // The guard avoids calling front() on an empty result when the code check above has
            // already failed.
            if (!fixed && !issues.empty()) {
                // The manifest's path relative to the app must appear both as the issue parameter
                // and as the source file of the first evidence line.
                EXPECT_EQ(issues.front().issueParameters, std::vector<std::string>{c.location});
                EXPECT_EQ(EvidenceCodec::parseSource(EvidenceCodec::decode(issues.front().evidence.front()).source).file,
                          c.location);
            }
        }
    }
}

// One finding per manifest, with every rule it breaks.
TEST_F(SigningRulesTest, OneFindingPerManifestListsEveryBrokenRule)
{
    // Every entry breaks a different rule: tracking as a string, a URL instead of a host, a
    // wrongly cased data type, Linked as a string, Tracking missing, an unknown key, an unknown
    // category, an empty reasons array and an unknown root key.
    const PlistDictionary manifest{
        {"NSPrivacyTracking", "NO"},
        {"NSPrivacyTrackingDomains", PlistArray{"https://ads.example.com/track"}},
        {"NSPrivacyCollectedDataTypes",
         PlistArray{PlistDictionary{{"NSPrivacyCollectedDataType", "NSPrivacyCollectedDataTypePhotosOrVideos"},
                                    {"NSPrivacyCollectedDataTypeLinked", "yes"},
                                    {"NSPrivacyCollectedDataTypePurposes", PlistArray{"NSPrivacyCollectedDataTypePurposeAnalytics"}},
                                    {"Comment", "x"}}}},
        {"NSPrivacyAccessedAPITypes", PlistArray{reasonEntry("NSPrivacyAccessedAPICategoryClipboard", PlistArray{})}},
        {"NSPrivacyNutritionLabel", true},
    };
    // A second manifest that is not a property list sits in a framework, so it must become its own
    // separate finding.
    const fs::path app = BundleBuilder{"Demo.app"}
                             .ios()
                             .executable("Demo", MachOBuilder{}.arm64().executable().build())
                             .privacyManifest(manifest)
                             .file("Frameworks/Ads.framework/PrivacyInfo.xcprivacy", "not a property list <")
                             .write(tmp.path());
    const auto issues = PrivacyManifestValidityRule{}.evaluate(contextFor(app));
    // codes() sorts only its copy; the issues vector keeps the rule's order. Indexing issues[0]
    // and issues[1] below relies on the framework manifest's finding preceding the root
    // manifest's.
    ASSERT_EQ(codes(issues), (std::vector<std::string>{"privacy_manifest_invalid", "privacy_manifest_invalid",
                                                       "privacy_tracking_domains_without_tracking"}))
        << joined(issues);
    const ScanIssue& ads = issues[0];
    EXPECT_EQ(ads.issueParameters.front(), "Frameworks/Ads.framework/PrivacyInfo.xcprivacy");
    EXPECT_TRUE(anyValueContains(ads, "not a readable property list"));
    const ScanIssue& own = issues[1];
    EXPECT_EQ(own.issueParameters.front(), "PrivacyInfo.xcprivacy");
    // Each fragment names one broken rule, and all of them must land in the root manifest's single
    // finding, not in separate issues.
    for (const char* broken : {"NSPrivacyTracking is a string", "is not a host name", "PhotosOrVideos\" is not a known data type",
                               "NSPrivacyCollectedDataTypeLinked is a string", "NSPrivacyCollectedDataTypeTracking missing",
                               "unknown key Comment", "NSPrivacyAccessedAPICategoryClipboard\" is not a known category",
                               "NSPrivacyAccessedAPITypeReasons is empty", "root: unknown key NSPrivacyNutritionLabel"}) {
        EXPECT_TRUE(anyValueContains(own, broken)) << broken << "\n" << joined(issues);
    }
    // Nine fragments and nine evidence lines means each broken rule contributes exactly one line.
    EXPECT_EQ(own.evidence.size(), 9u);
}

// What Apple accepts stays quiet: a manifest holding only NSPrivacyTracking
// false, an empty collected-data array, tracking with its domains, a full
// valid manifest in an SPM bundle at the app's root.
TEST_F(SigningRulesTest, ValidManifestsStayQuiet)
{
    // "PhotosorVideos" with a lowercase "or" is accepted here, while "PhotosOrVideos" above is
    // rejected, so data types are matched case-sensitively. An empty purposes array is also
    // accepted.
    const PlistDictionary full{
        {"NSPrivacyTracking", true},
        {"NSPrivacyTrackingDomains", PlistArray{"ads.example.com", "metrics.example.net"}},
        {"NSPrivacyCollectedDataTypes",
         PlistArray{collected("NSPrivacyCollectedDataTypePhotosorVideos", PlistArray{"NSPrivacyCollectedDataTypePurposeAnalytics"}),
                    collected("NSPrivacyCollectedDataTypeEmailsOrTextMessages", PlistArray{})}},
        {"NSPrivacyAccessedAPITypes",
         PlistArray{reasonEntry("NSPrivacyAccessedAPICategoryFileTimestamp", PlistArray{"C617.1"}),
                    reasonEntry("NSPrivacyAccessedAPICategoryDiskSpace", PlistArray{"E174.1"})}},
    };
    // The framework manifest is written as a binary property list, so both XML and binary forms
    // must be read. The package bundle sits directly at the app's root.
    const fs::path app = BundleBuilder{"Demo.app"}
                             .ios()
                             .executable("Demo", MachOBuilder{}.arm64().executable().build())
                             .privacyManifest(PlistDictionary{{"NSPrivacyTracking", false}})
                             .file("Frameworks/Kit.framework/PrivacyInfo.xcprivacy",
                                   PropertyList::toBinary(PlistValue(PlistDictionary{{"NSPrivacyCollectedDataTypes", PlistArray{}}})))
                             .file("Package_Target.bundle/PrivacyInfo.xcprivacy", PropertyList::toXml(PlistValue(full)))
                             .write(tmp.path());
    EXPECT_TRUE(PrivacyManifestValidityRule{}.evaluate(contextFor(app)).empty());
}

// The manifest Capacitor 9.1.0, CapacitorCordova, cordova-ios 7 and 8
// (CordovaLib and the app template), lottie-react-native 7.5.0 and
// react-native-view-shot 6.1.1 ship, key for key, in the places their
// podspecs and the Cordova template put it: accepted by App Store Connect, so
// at most advice to drop the empty key.
TEST_F(SigningRulesTest, AnEmptyAccessedApiArrayIsAdviceNotAFault)
{
    // Four keys holding three empty arrays. Of these, only the empty accessed-API array is
    // expected to draw a note; empty domains with tracking false are not flagged.
    const PlistDictionary shipped{{"NSPrivacyAccessedAPITypes", PlistArray{}},
                                  {"NSPrivacyCollectedDataTypes", PlistArray{}},
                                  {"NSPrivacyTrackingDomains", PlistArray{}},
                                  {"NSPrivacyTracking", false}};
    const std::vector<std::string> locations{
        "Frameworks/Capacitor.framework/Capacitor.bundle/PrivacyInfo.xcprivacy",
        "Frameworks/Cordova.framework/CapacitorCordova.bundle/PrivacyInfo.xcprivacy",
        "Frameworks/lottie_react_native.framework/Lottie_React_Native_Privacy.bundle/PrivacyInfo.xcprivacy",
        "Frameworks/react_native_view_shot.framework/RNViewShotPrivacyInfo.bundle/PrivacyInfo.xcprivacy",
    };
    BundleBuilder builder{"Demo.app"};
    // The app's own manifest is identical, making five copies in total.
    builder.ios().executable("Demo", MachOBuilder{}.arm64().executable().build()).privacyManifest(shipped);
    for (const std::string& location : locations) builder.file(location, PropertyList::toXml(PlistValue(shipped)));
    const fs::path app = builder.write(tmp.path());

    const auto issues = PrivacyManifestValidityRule{}.evaluate(contextFor(app));

    // All five copies fold into one info-level finding rather than one finding per manifest.
    ASSERT_EQ(codes(issues), std::vector<std::string>{"privacy_manifest_empty_accessed_api_types"}) << joined(issues);
    EXPECT_EQ(issues[0].severity, Severity::info);
    EXPECT_NE(issues[0].recommendation.find("Remove the empty NSPrivacyAccessedAPITypes key"), std::string::npos);
    std::vector<std::string> files;
    for (const std::string& line : issues[0].evidence) {
        // Dereferencing the file assumes every evidence line carries a source file; a line without
        // one would fail here.
        files.push_back(*EvidenceCodec::parseSource(EvidenceCodec::decode(line).source).file);
    }
    // Four nested locations plus the root manifest, sorted. Comparing against files in evidence
    // order means the rule lists manifests in sorted path order.
    std::vector<std::string> expected = locations;
    expected.push_back("PrivacyInfo.xcprivacy");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

// Tracking with an empty domain list is documented as invalid; with no
// domain key at all it is only inferred to be, and says so.
TEST_F(SigningRulesTest, TrackingWithoutDomainsIsCriticalOnlyWhenTheEmptyListIsThere)
{
    // Each case gives the expected codes and, when a finding is expected, its severity; the info
    // severity of the last case is never checked.
    struct Case {
        const char* name;
        PlistDictionary manifest;
        std::vector<std::string> expected;
        Severity severity;
    };
    const std::vector<Case> cases{
        {"empty domain list", {{"NSPrivacyTracking", true}, {"NSPrivacyTrackingDomains", PlistArray{}}},
         {"privacy_tracking_without_domains"}, Severity::critical},
        {"no domain key", {{"NSPrivacyTracking", true}}, {"privacy_tracking_domains_key_missing"}, Severity::warning},
        {"domains listed", {{"NSPrivacyTracking", true}, {"NSPrivacyTrackingDomains", PlistArray{"ads.example.com"}}},
         {}, Severity::info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = BundleBuilder{"Demo.app"}
                                 .ios()
                                 .executable("Demo", MachOBuilder{}.arm64().executable().build())
                                 .file("Frameworks/Ads.framework/Ads.bundle/PrivacyInfo.xcprivacy",
                                       PropertyList::toXml(PlistValue(c.manifest)))
                                 .write(tmp.path() / std::to_string(&c - cases.data()));
        const auto issues = PrivacyManifestValidityRule{}.evaluate(contextFor(app));
        ASSERT_EQ(codes(issues), c.expected) << joined(issues);
        // With no expected issue there is no severity or parameter to check.
        if (issues.empty()) continue;
        EXPECT_EQ(issues[0].severity, c.severity);
        EXPECT_EQ(issues[0].issueParameters,
                  std::vector<std::string>{"Frameworks/Ads.framework/Ads.bundle/PrivacyInfo.xcprivacy"});
        // Only the missing-key case, at warning level, must say in its details that the fault was
        // inferred.
        if (c.severity == Severity::warning) {
            EXPECT_NE(issues[0].details.find("inferred"), std::string::npos) << issues[0].details;
        }
    }
}

// The root manifest has tracking on with an empty domain list. A symlinked manifest resolves to a
// file outside the bundle whose tracking value is a string.
TEST_F(SigningRulesTest, TrackingWithoutDomainsAndManifestsOutsideTheBundle)
{
    const fs::path outside = tmp.path() / "outside.xcprivacy";
    // The temporary stream is flushed and closed at the end of this statement, before the bundle
    // is built.
    std::ofstream(outside) << PropertyList::toXml(PlistValue(PlistDictionary{{"NSPrivacyTracking", "bad"}}));
    const fs::path app = BundleBuilder{"Demo.app"}
                             .ios()
                             .executable("Demo", MachOBuilder{}.arm64().executable().build())
                             .privacyManifest(PlistDictionary{{"NSPrivacyTracking", true}, {"NSPrivacyTrackingDomains", PlistArray{}}})
                             .symlink("Linked.bundle/PrivacyInfo.xcprivacy", outside.string())
                             .write(tmp.path() / "app");
    const auto issues = PrivacyManifestValidityRule{}.evaluate(contextFor(app));
    // Only the root manifest's finding appears. The outside file, which would otherwise break the
    // string-typed tracking rule, contributes nothing.
    EXPECT_EQ(codes(issues), std::vector<std::string>{"privacy_tracking_without_domains"}) << joined(issues);
}

// ---------------------------------------------------------------- profiles

TEST_F(SigningRulesTest, ProfileCases)
{
    // Production push is not in the default profile, so this claim must be reported.
    PlistDictionary pushClaim = storeEntitlements();
    pushClaim["aps-environment"] = "production";
    PlistDictionary groupClaim = storeEntitlements();
    // The default profile is expected to allow these keychain groups through a wildcard, per the
    // "wildcard allows the claim" case.
    groupClaim["keychain-access-groups"] = PlistArray{appId, std::string(ProfileBuilder::kTeam) + ".shared"};
    // An App ID registered before team prefixes keeps its seed ID as the
    // prefix; the team stays the team.
    const std::string seed = "9Z8Y7X6W5V";
    PlistDictionary legacyClaim = storeEntitlements();
    // The App ID carries the seed prefix instead of the team, which is accepted only when the
    // profile lists the seed as an ApplicationIdentifierPrefix.
    legacyClaim["application-identifier"] = seed + ".com.example.app";
    PlistDictionary strangerClaim = storeEntitlements();
    // A prefix that is neither the team nor the listed seed.
    strangerClaim["application-identifier"] = "QQQQQ11111.com.example.app";

    struct Case {
        const char* name;
        PlistDictionary claimed;
        std::optional<std::string> profile;
        std::vector<std::string> expected;
        std::string evidence;
    };
    // Each case gives the signed entitlements, the profile bytes or none, the expected codes and a
    // fragment one decoded evidence value must contain.
    const std::vector<Case> cases{
        {"distribution", storeEntitlements(), ProfileBuilder{}.build(), {}, ""},
        {"development: devices and get-task-allow", storeEntitlements(),
         ProfileBuilder{}.devices(3).entitlement("get-task-allow", true).build(),
         {"provisioning_profile_not_distribution"}, "ProvisionedDevices: 3 devices"},
        {"enterprise: all devices", storeEntitlements(), ProfileBuilder{}.provisionsAllDevices().build(),
         {"provisioning_profile_not_distribution"}, "ProvisionsAllDevices: true"},
        {"expired", storeEntitlements(), ProfileBuilder{}.expires(725'760'000.0).build(),  // 2024-01-01
         {"provisioning_profile_expired"}, "ExpirationDate 2024-01-01 before the scan date 2026-01-01"},
        {"another team", storeEntitlements(), ProfileBuilder{}.team("ZYXWV98765", "Other Corp").build(),
         {"provisioning_profile_mismatch"}, "team ABCDE12345 in the signature, ZYXWV98765 in the profile"},
        {"entitlement the profile does not allow", pushClaim, ProfileBuilder{}.build(),
         {"provisioning_profile_mismatch"}, "aps-environment: claimed by the signature, not in the profile"},
        {"value the profile does not allow", pushClaim,
         ProfileBuilder{}.entitlement("aps-environment", "development").build(), {"provisioning_profile_mismatch"},
         "aps-environment: \"production\" not allowed by the profile"},
        {"wildcard allows the claim", groupClaim, ProfileBuilder{}.build(), {}, ""},
        {"legacy App ID prefix", legacyClaim, ProfileBuilder{}.appIdPrefix(seed).build(), {}, ""},
        {"App ID prefix the profile does not list", strangerClaim, ProfileBuilder{}.appIdPrefix(seed).build(),
         {"provisioning_profile_mismatch"},
         "App ID prefix QQQQQ11111 in the signature, 9Z8Y7X6W5V in the profile's ApplicationIdentifierPrefix"},
        {"not CMS", storeEntitlements(), std::string("<?xml version=\"1.0\"?><plist><dict/></plist>"),
         {"provisioning_profile_unreadable"}, "not a CMS signature"},
        {"CMS around garbage", storeEntitlements(),
         test::TestSigningChain::signAttached("\x01\x02garbage", test::TestSigningChain::kDistributionLeaf),
         {"provisioning_profile_unreadable"}, "the signed content is not a property list"},
        {"missing", storeEntitlements(), std::nullopt, {"provisioning_profile_missing"},
         "signed with a certificate, no embedded.mobileprovision"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is the case index, so each Demo.app is written apart.
        const fs::path root = tmp.path() / std::to_string(&c - cases.data());
        BundleBuilder builder{"Demo.app"};
        builder.ios().executable("Demo", signedExecutable(c.claimed));
        if (c.profile) builder.file("embedded.mobileprovision", *c.profile);
        const fs::path app = builder.write(root);
        const auto issues = profileIssues(app);
        EXPECT_EQ(codes(issues), c.expected) << joined(issues);
        // Evidence is checked only when a fragment is given and an issue exists; cases expecting
        // no issue skip it.
        if (!c.evidence.empty() && !issues.empty()) EXPECT_TRUE(anyValueContains(issues.front(), c.evidence)) << joined(issues);
    }
}

// Nothing of the certificates or the device list reaches the report.
TEST_F(SigningRulesTest, DevelopmentProfileEvidenceHoldsTeamAndCountsOnly)
{
    // The builder is kept so its property list can be read back for the device identifiers it
    // generated.
    const ProfileBuilder profile = ProfileBuilder{}.devices(2).entitlement("get-task-allow", true);
    const fs::path app = writeApp(signedExecutable(storeEntitlements()), profile.build());
    const auto issues = profileIssues(app);
    ASSERT_EQ(codes(issues), std::vector<std::string>{"provisioning_profile_not_distribution"});
    const std::string text = joined(issues);
    // The summary names the team and counts certificates instead of quoting them.
    EXPECT_NE(text.find("team Example Corp (ABCDE12345), 1 certificate"), std::string::npos) << text;
    const PlistDictionary plist = profile.plist();
    // No provisioned device identifier may appear anywhere in titles, summaries, details or
    // evidence.
    for (const PlistValue& device : *plist.at("ProvisionedDevices").asArray()) {
        EXPECT_EQ(text.find(*device.asString()), std::string::npos);
    }
    // The profile's name stays out of the report as well.
    EXPECT_EQ(text.find("Example App Store Profile"), std::string::npos);
    EXPECT_EQ(issues.front().issueParameters, std::vector<std::string>{"embedded.mobileprovision"});
}

TEST_F(SigningRulesTest, ExpiryFollowsTheInjectedClock)
{
    // The same bundle is judged with two clocks. The default profile is still valid at the start
    // of the earlier year and expired at the start of the later one.
    const fs::path app = writeApp(signedExecutable(storeEntitlements()), ProfileBuilder{}.build());
    EXPECT_TRUE(profileIssues(app, 2099).empty());
    EXPECT_EQ(codes(profileIssues(app, 2100)), std::vector<std::string>{"provisioning_profile_expired"});
}

// A simulator build says once that there is no profile to check, at info
// level; an extension signed with a certificate needs its own profile.
TEST_F(SigningRulesTest, SimulatorBuildsAndExtensions)
{
    // Ad hoc signing with no certificate; both the main executable and the extension reuse it.
    const std::string adhoc = signedExecutable(storeEntitlements(), SigningOptions::adhoc());
    const fs::path app = BundleBuilder{"Demo.app"}
                             .ios()
                             .executable("Demo", adhoc)
                             .file("PlugIns/Share.appex/Info.plist",
                                   PropertyList::toXml(PlistValue(PlistDictionary{{"CFBundleExecutable", "Share"}})))
                             .file("PlugIns/Share.appex/Share", adhoc, 0755)
                             .write(tmp.path() / "sim");
    // iphonesimulator is supplied through the context's Info.plist. The rule is expected to note
    // once, at info level, that there is no profile, even though the extension also lacks one.
    const auto issues =
        ProvisioningProfileRule([] { return year(2026); })
            .evaluate(contextFor(app, {{"DTPlatformName", "iphonesimulator"}}));
    ASSERT_EQ(codes(issues), std::vector<std::string>{"provisioning_profile_missing"}) << joined(issues);
    EXPECT_EQ(issues.front().severity, Severity::info);
    // One evidence line confirms the extension was not listed separately.
    EXPECT_EQ(issues.front().evidence.size(), 1u);

    // A device build whose main executable has a profile, while the certificate-signed extension
    // has none.
    const fs::path device = BundleBuilder{"Demo.app"}
                                .ios()
                                .executable("Demo", signedExecutable(storeEntitlements()))
                                .file("embedded.mobileprovision", ProfileBuilder{}.build())
                                .file("PlugIns/Share.appex/Info.plist",
                                      PropertyList::toXml(PlistValue(PlistDictionary{{"CFBundleExecutable", "Share"}})))
                                .file("PlugIns/Share.appex/Share", signedExecutable(storeEntitlements()), 0755)
                                .write(tmp.path() / "device");
    const auto deviceIssues = profileIssues(device);
    ASSERT_EQ(codes(deviceIssues), std::vector<std::string>{"provisioning_profile_missing"}) << joined(deviceIssues);
    // On a device build the missing extension profile is critical, and the parameter names where
    // that profile should be.
    EXPECT_EQ(deviceIssues.front().severity, Severity::critical);
    EXPECT_EQ(deviceIssues.front().issueParameters,
              std::vector<std::string>{"PlugIns/Share.appex/embedded.mobileprovision"});
}

// Hostile profiles end with a finding, and nothing outside the bundle is read.
TEST_F(SigningRulesTest, HostileProfilesEndWithAFinding)
{
    // Five thousand nested arrays, inside a valid CMS wrapper so that parsing fails at the
    // property list and not before.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    for (int i = 0; i < 5000; ++i) deep += "</array>";
    const std::string nested = test::TestSigningChain::signAttached(
        "<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep + "</plist>", test::TestSigningChain::kDistributionLeaf);
    // DER nested deeper than OpenSSL's ASN.1 reader goes.
    std::string asn1;
    // The prefix is prepended 200 times, so nesting depth grows with the count.
    for (int i = 0; i < 200; ++i) asn1 = "\x30\x80" + asn1;

    // A valid profile with one device placed outside the bundle. If the link below were followed,
    // it would read as a normal profile instead of the expected finding.
    const fs::path outside = tmp.path() / "outside.mobileprovision";
    std::ofstream(outside, std::ios::binary) << ProfileBuilder{}.devices(1).build();

    struct Case {
        const char* name;
        std::function<void(const fs::path& app)> place;
        std::string evidence;
    };
    const std::vector<Case> cases{
        {"huge", [](const fs::path& app) {
             std::ofstream out(app / "embedded.mobileprovision", std::ios::binary);
             out << std::string(ProvisioningProfile::kMaxBytes + 1, '\x30');
         }, "larger than 2 MiB"},
        {"deeply nested property list", [&](const fs::path& app) {
             std::ofstream(app / "embedded.mobileprovision", std::ios::binary) << nested;
         }, "not a property list"},
        {"deeply nested DER", [&](const fs::path& app) {
             std::ofstream(app / "embedded.mobileprovision", std::ios::binary) << asn1;
         }, "not a CMS signature"},
        {"link leading outside", [&](const fs::path& app) {
             // The link target is a readable profile, so only a check on the path itself can
             // produce the expected evidence.
             fs::create_symlink(outside, app / "embedded.mobileprovision");
         }, "not a regular file inside the bundle"},
        {"FIFO", [](const fs::path& app) {
             // Opening a FIFO for reading blocks until a writer appears. The finding shows the
             // rule judges the file type without reading the pipe.
             ASSERT_EQ(::mkfifo((app / "embedded.mobileprovision").c_str(), 0644), 0);
         }, "not a regular file inside the bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = BundleBuilder{"Demo.app"}
                                 .ios()
                                 .executable("Demo", signedExecutable(storeEntitlements()))
                                 .write(tmp.path() / std::to_string(&c - cases.data()));
        // The bundle is written without a profile, and each case then places its own hostile entry
        // at the profile path.
        c.place(app);
        const auto issues = profileIssues(app);
        ASSERT_EQ(codes(issues), std::vector<std::string>{"provisioning_profile_unreadable"}) << joined(issues);
        EXPECT_TRUE(anyValueContains(issues.front(), c.evidence)) << joined(issues);
    }
}

// ---------------------------------------------------------------- entitlements

TEST_F(SigningRulesTest, EntitlementValuesAStoreBuildMayNotCarry)
{
    PlistDictionary claimed = storeEntitlements();
    // Three values a store build may not carry: debugging allowed, development push, and
    // associated domains with only a bare wildcard.
    claimed["get-task-allow"] = true;
    claimed["aps-environment"] = "development";
    claimed["com.apple.developer.associated-domains"] = PlistArray{"*"};
    PlistDictionary fine = storeEntitlements();
    fine["aps-environment"] = "production";
    // A wildcard subdomain inside a real entry is accepted; only a bare "*" is flagged.
    fine["com.apple.developer.associated-domains"] = PlistArray{"applinks:example.com", "webcredentials:*.example.com"};

    // Each call writes its bundle under its own folder name, so the XML, fine and DER runs never
    // share a path.
    const auto run = [&](const std::string& executable, const std::string& folder) {
        const fs::path app = BundleBuilder{"Demo.app"}.ios().executable("Demo", executable).write(tmp.path() / folder);
        return EntitlementCouplingRule{}.evaluate(contextFor(app));
    };
    const auto issues = run(signedExecutable(claimed), "xml");
    EXPECT_EQ(codes(issues), (std::vector<std::string>{"aps_environment_development", "associated_domains_wildcard_only",
                                                       "get_task_allow_enabled"}))
        << joined(issues);
    EXPECT_TRUE(run(signedExecutable(fine), "fine").empty());

    // A signature with only the DER blob is read the same way.
    SigningOptions der = SigningOptions::distribution();
    // Only the DER entitlements blob is set, with no XML entitlements, so the rule must parse DER
    // to find the same three faults.
    der.derEntitlements = test::derEntitlements(claimed);
    const auto derIssues = run(MachOBuilder{}.arm64().executable().ios().sign(der).build(), "der");
    EXPECT_EQ(codes(derIssues), codes(issues)) << joined(derIssues);
    ASSERT_NE(findIssue(derIssues, "get_task_allow_enabled"), nullptr);
    // Evidence marks the DER blob as the source of the claim.
    EXPECT_TRUE(anyValueContains(*findIssue(derIssues, "get_task_allow_enabled"), "(DER entitlements)"));
}

TEST_F(SigningRulesTest, PushRegistrationWithoutTheEntitlement)
{
    const auto run = [&](std::optional<PlistDictionary> entitlements, const std::string& folder) {
        MachOBuilder builder;
        // The string is stored as a C string in the binary, which the rule takes as a sign the app
        // registers for push.
        builder.arm64().executable().ios().definedSymbol("_main").cstring("registerForRemoteNotifications");
        if (entitlements) {
            SigningOptions options = SigningOptions::distribution();
            options.withEntitlements(PropertyList::toXml(PlistValue(*entitlements)));
            builder.sign(options);
        }
        const fs::path app = BundleBuilder{"Demo.app"}.ios().executable("Demo", builder.build()).write(tmp.path() / folder);
        return EntitlementCouplingRule{}.evaluate(contextFor(app));
    };
    // The store entitlements have no aps-environment key, so push is referenced without the
    // entitlement.
    const auto issues = run(storeEntitlements(), "without");
    ASSERT_EQ(codes(issues), std::vector<std::string>{"push_entitlement_missing"}) << joined(issues);
    EXPECT_EQ(issues.front().severity, Severity::warning);
    PlistDictionary push = storeEntitlements();
    push["aps-environment"] = "production";
    EXPECT_TRUE(run(push, "with").empty());
    // Unsigned builds cannot be uploaded; their signature is not judged.
    EXPECT_TRUE(run(std::nullopt, "unsigned").empty());
}

TEST_F(SigningRulesTest, BackgroundModes)
{
    struct Case {
        const char* name;
        PlistDictionary info;
        std::vector<std::string> expected;
    };
    // Processing mode needs a non-empty BGTaskSchedulerPermittedIdentifiers array; a missing key
    // and an empty one both fail. Every mode in the last case is accepted.
    const std::vector<Case> cases{
        {"processing without identifiers", {{"UIBackgroundModes", PlistArray{"fetch", "processing"}}},
         {"background_processing_identifiers_missing"}},
        {"processing with empty identifiers",
         {{"UIBackgroundModes", PlistArray{"processing"}}, {"BGTaskSchedulerPermittedIdentifiers", PlistArray{}}},
         {"background_processing_identifiers_missing"}},
        {"processing with identifiers",
         {{"UIBackgroundModes", PlistArray{"processing"}},
          {"BGTaskSchedulerPermittedIdentifiers", PlistArray{"com.example.refresh"}}},
         {}},
        {"unknown mode", {{"UIBackgroundModes", PlistArray{"audio", "picture-in-picture"}}}, {"background_mode_unknown"}},
        {"every known mode",
         {{"UIBackgroundModes",
           PlistArray{"audio", "location", "voip", "fetch", "remote-notification", "newsstand-content",
                      "external-accessory", "bluetooth-central", "bluetooth-peripheral", "network-authentication",
                      "nearby-interaction", "push-to-talk"}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = BundleBuilder{"Demo.app"}
                                 .ios()
                                 .executable("Demo", MachOBuilder{}.arm64().executable().build())
                                 .write(tmp.path() / std::to_string(&c - cases.data()));
        // The background modes come only from the Info.plist passed to contextFor; the bundle's
        // own Info.plist is never filled with them.
        const auto issues = EntitlementCouplingRule{}.evaluate(contextFor(app, c.info));
        EXPECT_EQ(codes(issues), c.expected) << joined(issues);
    }
    // A separate bundle checks that the unknown mode itself becomes the issue parameter.
    const fs::path app = BundleBuilder{"Demo.app"}
                             .ios()
                             .executable("Demo", MachOBuilder{}.arm64().executable().build())
                             .write(tmp.path() / "param");
    const auto issues =
        EntitlementCouplingRule{}.evaluate(contextFor(app, {{"UIBackgroundModes", PlistArray{"picture-in-picture"}}}));
    ASSERT_EQ(issues.size(), 1u);
    // picture-in-picture is the mode the "unknown mode" case flags, while audio passes, so it is
    // the only parameter.
    EXPECT_EQ(issues.front().issueParameters, std::vector<std::string>{"picture-in-picture"});
}

} // namespace
} // namespace korvane
