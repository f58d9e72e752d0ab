/*
 * Checks whether the Info.plist build keys show an SDK or Xcode older than the minimum in force on
 * the scan date. evaluate reads DTPlatformName, DTSDKName, DTPlatformVersion and DTXcode as
 * non-empty strings. If the last three are all missing it reports one info issue, and it returns
 * nothing for platforms outside the iOS family. The cutoff comes from
 * UploadValidationData::sdkCutoffs, picked by the day the injected clock gives, so a test can fix
 * the date. Each key found below its minimum adds one evidence line, and any evidence yields a
 * single critical issue.
 */
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/sdk/SdkRules.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/text/VersionNumbers.h"

#include <cstdio>
#include <optional>

namespace korvane {

namespace {

// These are prefixes matched with starts_with, so "iphoneos" also matches a DTSDKName value such
// as "iphoneos17.5", while "iphonesimulator" matches none of them.
const char* const iosFamilyPlatforms[] = {"iphoneos", "appletvos", "watchos", "xros"};

// A missing key, a value that is not a string and an empty string all give nullopt, so an empty
// key counts as absent everywhere below.
std::optional<std::string> stringValue(const PlistDictionary& info, const std::string& key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->second.asString() || it->second.asString()->empty()) return std::nullopt;
    return *it->second.asString();
}


// DTXcode "1620" -> "16.2" (zero-padded MMmp; the patch digit is dropped when 0).
std::optional<std::string> xcodeVersion(const std::string& text)
{
    // Only 3 or 4 characters with no dot that versionNumbers accepts get through. A value like
    // "16.2" or "16200" gives nullopt, and the caller then skips the Xcode comparison.
    if (text.size() < 3 || text.size() > 4 || !versionNumbers(text) || text.find('.') != std::string::npos) {
        return std::nullopt;
    }
    // Worked example: "1620" gives 1620/100 = 16, (1620/10)%10 = 2 and 1620%10 = 0, so "16.2".
    // "1501" gives "15.0.1", and "940" gives "9.4".
    const int value = std::stoi(text);
    std::string version = std::to_string(value / 100) + "." + std::to_string((value / 10) % 10);
    if (value % 10) version += "." + std::to_string(value % 10);
    return version;
}

// Floors the time point to whole days and prints that system_clock calendar day as YYYY-MM-DD, the
// form the cutoff rows' effective dates are compared against as text.
std::string isoDay(std::chrono::system_clock::time_point when)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

} // namespace

// The default clock from the header is system_clock::now. Passing another callable pins the scan
// date used to choose the cutoff.
SdkMinimumRule::SdkMinimumRule(Clock clock) : clock_(std::move(clock)) {}

std::vector<ScanIssue> SdkMinimumRule::evaluate(const ScanContext& context) const
{
    const PlistDictionary& info = context.infoPlist;
    const auto platform = stringValue(info, "DTPlatformName");
    const auto sdkName = stringValue(info, "DTSDKName");
    const auto platformVersion = stringValue(info, "DTPlatformVersion");
    const auto xcode = stringValue(info, "DTXcode");
    const std::string source = EvidenceCodec::makeSource("Info.plist", std::nullopt, (context.appURL / "Info.plist").string());

    // Only the case where all three are missing leads here; DTPlatformName alone does not stop
    // this issue.
    if (!sdkName && !platformVersion && !xcode) {
        return {extendedIssue(
            "sdk_build_keys_missing", Severity::info, "Build SDK keys missing from Info.plist",
            "The Info.plist has none of DTSDKName, DTPlatformVersion and DTXcode.",
            "The platform's build tool writes these keys; without them the bundle was assembled another way, and "
            "the SDK it was built with cannot be checked against App Store Connect's minimum.",
            "Build and archive the app with Xcode, or make sure the build writes the DT* keys.", {}, std::string(),
            "Metadata")};
    }

    // Only iOS-family uploads have a published minimum SDK.
    const std::string platformName = platform.value_or(sdkName.value_or(""));
    // The name comes from DTPlatformName, else DTSDKName, else "". An empty name matches no
    // prefix, so the rule reports nothing.
    bool iosFamily = false;
    for (const char* name : iosFamilyPlatforms) iosFamily = iosFamily || platformName.starts_with(name);
    if (!iosFamily) return {};

    // today is computed once, so every cutoff row is judged against the same day.
    const std::string today = isoDay(clock_());
    const UploadValidationData::SdkCutoff* cutoff = nullptr;
    // Rows are compared as text with today. Each row whose effective day is not after today
    // replaces the previous pick, so the last such row in table order wins. If no row has taken
    // effect yet, the rule stays silent.
    for (const auto& row : UploadValidationData::sdkCutoffs()) {
        if (row.effective <= today) cutoff = &row;
    }
    if (!cutoff) return {};

    std::vector<std::string> evidence;
    // DTPlatformVersion wins. Otherwise the tail of DTSDKName from its first digit is used, e.g.
    // "iphoneos17.5" gives "17.5". A name with no digit leaves no SDK version to compare.
    std::optional<std::string> sdkVersion = platformVersion;
    if (!sdkVersion && sdkName) {
        const auto digit = sdkName->find_first_of("0123456789");
        if (digit != std::string::npos) sdkVersion = sdkName->substr(digit);
    }
    if (sdkVersion) {
        const auto have = versionNumbers(*sdkVersion);
        const auto need = versionNumbers(cutoff->minimumSdk);
        // If either side fails to parse, no evidence is added; an unreadable version is never
        // reported as too old.
        if (have && need && versionBelow(*have, *need)) {
            evidence.push_back(EvidenceCodec::encode(
                (platformVersion ? "DTPlatformVersion " : "DTSDKName ") + *sdkVersion + " < " + cutoff->minimumSdk, source));
        }
    }
    if (xcode) {
        const auto version = xcodeVersion(*xcode);
        // When xcodeVersion rejects the text, have stays empty, so *version below is only read
        // after a successful conversion.
        const auto have = version ? versionNumbers(*version) : std::nullopt;
        const auto need = versionNumbers(cutoff->minimumXcode);
        if (have && need && versionBelow(*have, *need)) {
            evidence.push_back(EvidenceCodec::encode("DTXcode " + *xcode + " (Xcode " + *version + ") < Xcode " +
                                                         cutoff->minimumXcode, source));
        }
    }
    // If all present keys meet the minimum, or none could be compared, no issue is raised.
    if (evidence.empty()) return {};
    return {extendedIssue(
        "sdk_minimum_not_met", Severity::critical, "Built with an SDK older than App Store Connect accepts",
        "Since " + cutoff->effective + " uploads must be built with the iOS " + cutoff->minimumSdk + " SDK and Xcode " +
            cutoff->minimumXcode + " or later (ITMS-90725).",
        "The Info.plist build keys show an older SDK or Xcode; App Store Connect refuses such uploads.",
        "Build the app with Xcode " + cutoff->minimumXcode + " or later and the iOS " + cutoff->minimumSdk +
            " SDK; the deployment target may stay as it is.",
        std::move(evidence), cutoff->minimumSdk, "Metadata")};
}

} // namespace korvane
