/*
 * Checks the embedded.mobileprovision of each signed bundle in an iOS-family app against App Store
 * rules and against that bundle's own code signature. evaluate walks the bundles from
 * SignedBundles, reads each profile through ProvisioningProfile::read and each signature through
 * SignedBundles::read, and sorts findings into five Collected buckets: missing, unreadable, not
 * for distribution, expired and mismatched. After the walk each non-empty bucket becomes one
 * ScanIssue, in that fixed order, carrying all its evidence lines and the first bundle location
 * seen as its parameter. The injected clock supplies the scan date for the expiry check.
 */
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/signing/SigningRules.h"
#include "core/rules/signing/ProvisioningProfile.h"
#include "core/rules/signing/SignedBundles.h"
#include "core/bundle/ContainedFiles.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* profileName = "embedded.mobileprovision";
// Property-list dates count from 2001-01-01T00:00:00Z.
constexpr std::int64_t referenceDateUnixSeconds = 978307200;

// Adds the reference offset to the seconds a property-list date holds: 86400 seconds after the
// reference date becomes Unix second 978393600, which isoDay prints as 2001-01-02.
std::chrono::system_clock::time_point timePoint(const PlistDate& date)
{
    const auto seconds = static_cast<std::int64_t>(date.secondsSinceReferenceDate) + referenceDateUnixSeconds;
    return std::chrono::system_clock::time_point{std::chrono::seconds{seconds}};
}

// Formats the UTC calendar day of a time point as YYYY-MM-DD, flooring to whole days since the
// system clock's epoch.
std::string isoDay(std::chrono::system_clock::time_point when)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

// A profile pattern allows a claimed string when equal, or when it ends in
// "*" and the claim starts with what precedes it ("ABCDE12345.*", "*").
bool patternAllows(const std::string& pattern, const std::string& claim)
{
    // With "ABCDE12345.*" the claim "ABCDE12345.com.example" passes because it starts with
    // "ABCDE12345."; "*" leaves an empty prefix and so allows any claim, while an empty pattern
    // allows only an empty claim.
    if (pattern == claim) return true;
    return !pattern.empty() && pattern.back() == '*' && claim.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
}

// A string is a single pattern; an array allows the claim when any of its string items does, and
// its other items are ignored. An allowed value of any other type allows no string.
bool stringAllowed(const PlistValue& allowed, const std::string& claim)
{
    if (const std::string* pattern = allowed.asString()) return patternAllows(*pattern, claim);
    if (const PlistArray* patterns = allowed.asArray()) {
        for (const PlistValue& item : *patterns) {
            if (const std::string* pattern = item.asString(); pattern && patternAllows(*pattern, claim)) return true;
        }
    }
    return false;
}

// The claimed values the profile's allowed value does not cover; empty when
// it allows the claim.
std::vector<std::string> disallowed(const PlistValue& allowed, const PlistValue& claimed)
{
    // A claimed false never needs permission. A claimed true needs the profile's value to be
    // boolean true, otherwise the single word true is reported.
    if (const bool* flag = claimed.asBoolean()) {
        if (!*flag) return {};
        const bool* permitted = allowed.asBoolean();
        return permitted && *permitted ? std::vector<std::string>{} : std::vector<std::string>{"true"};
    }
    if (const std::string* text = claimed.asString()) {
        return stringAllowed(allowed, *text) ? std::vector<std::string>{} : std::vector<std::string>{"\"" + *text + "\""};
    }
    // Each string item of an array claim is checked on its own, so only the uncovered items are
    // listed; non-string items are not checked.
    if (const PlistArray* items = claimed.asArray()) {
        std::vector<std::string> out;
        for (const PlistValue& item : *items) {
            if (const std::string* text = item.asString()) {
                if (!stringAllowed(allowed, *text)) out.push_back("\"" + *text + "\"");
            }
        }
        return out;
    }
    // Dictionary claims are not compared here; a claim of any other type must equal the profile's
    // value exactly.
    if (claimed.asDictionary()) return {};
    return claimed == allowed ? std::vector<std::string>{} : std::vector<std::string>{"a different value"};
}

// Present only when the key holds a string; a value of another type counts as absent.
std::optional<std::string> stringEntitlement(const PlistDictionary& entitlements, const char* key)
{
    const auto it = entitlements.find(key);
    if (it == entitlements.end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

// Builds the first evidence line of a non-distribution finding, such as "team (ABCDE12345), 2
// certificates" when the profile has no team name. It gives only the team and the certificate
// count.
std::string teamLabel(const ProvisioningProfile& profile)
{
    std::string label = "team";
    if (!profile.teamName.empty()) label += " " + profile.teamName;
    label += " (" + (profile.teamIdentifier().empty() ? std::string("no team identifier") : profile.teamIdentifier()) + ")";
    label += ", " + std::to_string(profile.certificateCount) +
             (profile.certificateCount == 1 ? " certificate" : " certificates");
    return label;
}

// Evidence for one kind of finding across all bundles. parameter keeps the location of the first
// bundle that added a line; later bundles only add evidence.
struct Collected {
    std::vector<std::string> evidence;
    std::string parameter;

    void add(std::string line, const std::string& source, const std::string& where)
    {
        evidence.push_back(EvidenceCodec::encode(line, source));
        if (parameter.empty()) parameter = where;
    }
};

} // namespace

ProvisioningProfileRule::ProvisioningProfileRule(Clock clock) : clock_(std::move(clock)) {}

std::vector<ScanIssue> ProvisioningProfileRule::evaluate(const ScanContext& context) const
{
    // macOS apps carry Contents/embedded.provisionprofile under other rules.
    if (SignedBundles::isMacOSLayout(context)) return {};
    const bool simulator = SignedBundles::isSimulatorBuild(context.infoPlist);
    // Read once, so every bundle is compared with the same scan date.
    const auto now = clock_();

    Collected missing, unreadable, notDistribution, expired, mismatch;
    bool simulatorNoted = false;
    for (const SignedBundle& bundle : SignedBundles::discover(context)) {
        const fs::path profilePath = bundle.bundleURL / profileName;
        const std::string relativeProfile = profilePath.lexically_relative(context.appURL).generic_string();
        const std::string profileSource = EvidenceCodec::makeSource(relativeProfile, std::nullopt, std::nullopt);
        // The main app's profile is named by its file name alone; a nested bundle's profile by its
        // path relative to the app.
        const std::string where = bundle.relativePath.empty() ? std::string(profileName) : relativeProfile;
        const std::string executable = bundle.executableURL.lexically_relative(context.appURL).generic_string();
        const std::string signatureSource = EvidenceCodec::makeSource(executable, std::nullopt, std::nullopt);
        const SigningInfo signing = SignedBundles::read(context, bundle.executableURL);

        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present and is
        // rejected by the regular-file check below instead of being reported as missing. A status
        // error counts as absent.
        const bool present = fs::symlink_status(profilePath, ec).type() != fs::file_type::not_found && !ec;
        if (!present) {
            // A simulator or ad hoc build adds at most one note, and only from the app bundle. A
            // certificate-signed bundle without a profile is a real omission. An unsigned bundle
            // without one adds nothing.
            if (simulator || (signing.hasSignature && signing.adhoc)) {
                // A simulator or ad hoc build has no profile to check; say so
                // once for the whole app.
                if (!simulatorNoted && bundle.kind == SignedBundle::Kind::app) {
                    simulatorNoted = true;
                    missing.add(simulator ? "simulator build: no provisioning profile to check"
                                          : "ad hoc signature: no provisioning profile to check",
                                signatureSource, where);
                }
            } else if (signing.hasSignature) {
                missing.add("signed with a certificate, no " + std::string(profileName), signatureSource, where);
            }
            continue;
        }
        // ContainedFiles decides whether the path is a regular file inside the app; anything else
        // is reported and never opened.
        if (!ContainedFiles::regularFile(context.appURL, profilePath)) {
            unreadable.add("not a regular file inside the bundle (a link leading elsewhere, a folder, a FIFO or a "
                           "device); not read",
                           profileSource, where);
            continue;
        }
        ProvisioningProfile profile;
        try {
            profile = ProvisioningProfile::read(profilePath);
        } catch (const ProfileError& error) {
            unreadable.add(error.what(), profileSource, where);
            continue;
        }

        // get-task-allow counts only when it reads as true; a missing value, or one that does not
        // read as a boolean, counts as false.
        const auto getTaskAllow = profile.entitlements.find("get-task-allow");
        const bool debuggable = getTaskAllow != profile.entitlements.end() &&
                                getTaskAllow->second.readAsBoolean().value_or(false);
        // Any one of devices, debugging or all-devices marks the profile as not for App Store
        // distribution. The team line is added once, then one line for each sign found; 3 devices
        // give "ProvisionedDevices: 3 devices".
        if (profile.deviceCount > 0 || debuggable || profile.provisionsAllDevices) {
            notDistribution.add(teamLabel(profile), profileSource, where);
            if (profile.deviceCount > 0) {
                notDistribution.add("ProvisionedDevices: " + std::to_string(profile.deviceCount) +
                                        (profile.deviceCount == 1 ? " device" : " devices"),
                                    profileSource, where);
            }
            if (debuggable) notDistribution.add("Entitlements get-task-allow: true", profileSource, where);
            if (profile.provisionsAllDevices) notDistribution.add("ProvisionsAllDevices: true", profileSource, where);
        }
        // A profile without an ExpirationDate is never expired; the comparison is with the
        // injected clock's time.
        if (profile.expirationDate && timePoint(*profile.expirationDate) < now) {
            expired.add("ExpirationDate " + isoDay(timePoint(*profile.expirationDate)) + " before the scan date " +
                            isoDay(now),
                        profileSource, where);
        }

        // Without entitlements in the signature, this continue skips the entitlement, team and App
        // ID checks for this bundle.
        if (!signing.entitlements) continue;
        const PlistDictionary& claimed = *signing.entitlements;
        for (const auto& [key, value] : claimed) {
            const auto allowed = profile.entitlements.find(key);
            if (allowed == profile.entitlements.end()) {
                const bool* flag = value.asBoolean();
                if (flag && !*flag) continue;  // claiming false claims nothing
                mismatch.add(key + ": claimed by the signature, not in the profile", signatureSource, where);
                continue;
            }
            // Each uncovered value becomes its own evidence line, for example: key: "group.x" not
            // allowed by the profile.
            for (const std::string& text : disallowed(allowed->second, value)) {
                mismatch.add(key + ": " + text + " not allowed by the profile", signatureSource, where);
            }
        }
        // Team with team; the App ID prefix with the profile's
        // ApplicationIdentifierPrefix, which for an App ID older than team
        // prefixes is a seed ID unlike the team identifier. A profile
        // without that key is compared with its team.
        const std::string profileTeam = profile.teamIdentifier();
        // The set merges the signature's team identifier with the team-identifier entitlement, so
        // a team named in both places is reported only once. A profile without a team identifier
        // skips the comparison.
        std::set<std::string> signatureTeams;
        if (signing.teamIdentifier) signatureTeams.insert(*signing.teamIdentifier);
        if (const auto team = stringEntitlement(claimed, "com.apple.developer.team-identifier")) signatureTeams.insert(*team);
        for (const std::string& team : signatureTeams) {
            if (!profileTeam.empty() && team != profileTeam) {
                mismatch.add("team " + team + " in the signature, " + profileTeam + " in the profile", signatureSource,
                             where);
            }
        }
        if (const auto appId = stringEntitlement(claimed, "application-identifier")) {
            // The prefix runs up to the first dot: "ABCDE12345.com.example.app" gives
            // "ABCDE12345". A value with no dot is used whole.
            const std::string prefix = appId->substr(0, appId->find('.'));
            // Falls back to the team identifiers when the profile has no
            // ApplicationIdentifierPrefix. When both are empty the prefix is not checked.
            const std::vector<std::string>& allowed = profile.applicationIdentifierPrefixes.empty()
                                                          ? profile.teamIdentifiers
                                                          : profile.applicationIdentifierPrefixes;
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), prefix) == allowed.end()) {
                std::string list;
                for (const std::string& item : allowed) list += (list.empty() ? "" : ", ") + item;
                mismatch.add("App ID prefix " + prefix + " in the signature, " + list + " in the profile's " +
                                 (profile.applicationIdentifierPrefixes.empty() ? "TeamIdentifier"
                                                                                : "ApplicationIdentifierPrefix"),
                             signatureSource, where);
            }
        }
    }

    std::vector<ScanIssue> issues;
    if (!missing.evidence.empty()) {
        // Only the simulator or ad hoc note, standing alone, lowers the finding to info; any other
        // missing profile, even beside the note, keeps it critical.
        const bool onlyNote = simulatorNoted && missing.evidence.size() == 1;
        issues.push_back(extendedIssue(
            "provisioning_profile_missing", onlyNote ? Severity::info : Severity::critical,
            onlyNote ? "No provisioning profile to check" : "Missing provisioning profile",
            onlyNote ? "The build is for the simulator or signed ad hoc, so it carries no embedded.mobileprovision; "
                       "the profile checks did not run."
                     : "A signed app, extension, watch app or App Clip has no embedded.mobileprovision.",
            "App Store Connect refuses an iOS-family upload without a profile in each signed bundle (\"Missing "
            "Provisioning Profile - Apps must contain a provisioning profile in a file named "
            "embedded.mobileprovision\"). Simulator and ad hoc builds cannot be uploaded at all.",
            "Archive the app for a device with an App Store distribution profile, or export it from the archive so "
            "that each bundle embeds its profile.",
            std::move(missing.evidence), missing.parameter, "Compliance"));
    }
    // Each of the remaining findings is critical whenever it has any evidence.
    if (!unreadable.evidence.empty()) {
        issues.push_back(extendedIssue(
            "provisioning_profile_unreadable", Severity::critical, "Unreadable provisioning profile",
            "An embedded.mobileprovision is not a CMS signature around a property list, or is not a regular file "
            "inside the bundle.",
            "The profile is read with OpenSSL's CMS parser; its signature is not verified. A profile that cannot be "
            "read this way is refused by App Store Connect as an invalid provisioning profile (ITMS-90161).",
            "Download the profile again from the developer account and re-export the archive.",
            std::move(unreadable.evidence), unreadable.parameter, "Compliance"));
    }
    if (!notDistribution.evidence.empty()) {
        issues.push_back(extendedIssue(
            "provisioning_profile_not_distribution", Severity::critical, "Development or ad hoc provisioning profile",
            "An embedded profile lists devices or allows get-task-allow: it is a development, ad hoc or enterprise "
            "profile, not an App Store distribution profile (ITMS-90161).",
            "App Store Connect accepts only App Store distribution profiles, which list no devices and do not allow "
            "debugging (ITMS-90161). Evidence gives the team and counts only, never the certificates or devices.",
            "Export the archive with the App Store Connect distribution method and an App Store profile.",
            std::move(notDistribution.evidence), notDistribution.parameter, "Compliance"));
    }
    if (!expired.evidence.empty()) {
        issues.push_back(extendedIssue(
            "provisioning_profile_expired", Severity::critical, "Expired provisioning profile",
            "An embedded profile's expiration date is before the scan date.",
            "A build signed with an expired profile cannot be installed or uploaded.",
            "Renew the profile in the developer account, download it and export the archive again.",
            std::move(expired.evidence), expired.parameter, "Compliance"));
    }
    if (!mismatch.evidence.empty()) {
        issues.push_back(extendedIssue(
            "provisioning_profile_mismatch", Severity::critical, "Signature does not match the provisioning profile",
            "A code signature claims an entitlement or value that its bundle's profile does not allow, or names "
            "another team (ITMS-90164, ITMS-90159).",
            "Every entitlement a signature claims must be allowed by the embedded profile (a profile value ending "
            "in \"*\" allows any value with that prefix), and the team of the signature and the profile must be the "
            "same (ITMS-90164, ITMS-90159).",
            "Enable the capability for the App ID and regenerate the profile, or remove the entitlement from the "
            "target's entitlements file; sign every bundle with a profile of the same team.",
            std::move(mismatch.evidence), mismatch.parameter, "Compliance"));
    }
    // Empty when every bundle passed, or for a macOS layout.
    return issues;
}

} // namespace korvane
