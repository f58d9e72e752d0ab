/*
 * Checks the entitlements and Info.plist keys of every signed bundle for combinations App Store
 * Connect refuses or warns about. evaluate walks SignedBundles::discover and reads each signature
 * for get-task-allow true, a development aps-environment and a bare-wildcard associated-domains
 * value. Outside a macOS layout it also reads each bundle's UIBackgroundModes for unknown modes
 * and for processing without task identifiers. After the walk, the app's own signature decides
 * whether a push-registration reference in the main executable or a framework is reported. Each
 * check fills its own Collected, and each non-empty one becomes one issue, in a fixed order.
 */
#include "core/rules/support/CodeUnits.h"
#include "core/rules/signing/EntitlementData.h"
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/signing/SigningRules.h"
#include "core/rules/signing/SignedBundles.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* associatedDomains = "com.apple.developer.associated-domains";

// Evidence lines keep insertion order. parameter holds the `where` of the first add, and later
// adds leave it unchanged.
struct Collected {
    std::vector<std::string> evidence;
    std::string parameter;

    void add(std::string line, const std::string& source, const std::string& where)
    {
        evidence.push_back(EvidenceCodec::encode(line, source));
        if (parameter.empty()) parameter = where;
    }
};

// A string counts only when it is exactly "*". An array counts as soon as any item is "*", even if
// real domains sit beside it. Any other value type is not a wildcard.
bool wildcardOnly(const PlistValue& value)
{
    if (const std::string* text = value.asString()) return *text == "*";
    if (const PlistArray* items = value.asArray()) {
        return std::any_of(items->begin(), items->end(), [](const PlistValue& item) {
            return item.asString() && *item.asString() == "*";
        });
    }
    return false;
}

// The app's Info.plist, or a nested bundle's own; none when unreadable.
std::optional<PlistDictionary> bundleInfo(const ScanContext& context, const SignedBundle& bundle)
{
    // The app reuses the already parsed context.infoPlist. Nested bundles are read from disk, and
    // any exception gives nullopt, which makes the caller skip only the background-mode checks.
    if (bundle.kind == SignedBundle::Kind::app) return context.infoPlist;
    try {
        return CodeUnits::readDictionary(context, bundle.bundleURL / "Info.plist", "Info.plist");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first binary (main executable, then frameworks) that registers for
// remote notifications, and what shows it.
std::optional<std::pair<std::string, std::string>> pushRegistration(const ScanContext& context)
{
    // Units come in CodeUnits::discover order and extensions are skipped. Within a unit, selectors
    // are tried before classes, and the first hit ends the search, returning the unit's source
    // label and the matched name.
    for (const CodeUnit& unit : CodeUnits::discover(context)) {
        if (unit.kind == CodeUnit::Kind::extension) continue;
        const auto refs = CodeUnits::references(unit.target, context);
        for (const std::string& selector : UploadValidationData::pushRegistrationSelectors()) {
            if (refs->mentions(selector)) return std::make_pair(unit.target.sourceLabel(), selector);
        }
        for (const std::string& symbol : UploadValidationData::pushRegistrationClasses()) {
            if (refs->references(symbol)) return std::make_pair(unit.target.sourceLabel(), symbol);
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<ScanIssue> EntitlementCouplingRule::evaluate(const ScanContext& context) const
{
    Collected getTaskAllow, apsDevelopment, wildcard, processing, unknownModes, push;
    // A macOS layout turns off both the background-mode checks and the push check; the signature
    // checks run either way.
    const bool macOS = SignedBundles::isMacOSLayout(context);
    std::optional<PlistDictionary> appEntitlements;
    bool appSigned = false;

    for (const SignedBundle& bundle : SignedBundles::discover(context)) {
        // The app bundle has an empty relativePath, so its parameter falls back to the executable
        // path relative to the app.
        const std::string executable = bundle.executableURL.lexically_relative(context.appURL).generic_string();
        const std::string where = bundle.relativePath.empty() ? executable : bundle.relativePath;
        const std::string signatureSource = EvidenceCodec::makeSource(executable, std::nullopt, std::nullopt);
        const SigningInfo signing = SignedBundles::read(context, bundle.executableURL);
        // The app's signature state is remembered for the push check, which runs only after every
        // bundle has been seen.
        if (bundle.kind == SignedBundle::Kind::app) {
            appSigned = signing.hasSignature;
            appEntitlements = signing.entitlements;
        }
        // Marks lines whose entitlements were read from the DER form, so the evidence shows where
        // they came from.
        const std::string from = signing.entitlementsFromDer ? " (DER entitlements)" : "";
        if (signing.entitlements) {
            const PlistDictionary& claimed = *signing.entitlements;
            // A value that is false or not readable as a boolean is not reported.
            if (const auto it = claimed.find("get-task-allow");
                it != claimed.end() && it->second.readAsBoolean().value_or(false)) {
                getTaskAllow.add("get-task-allow: true" + from, signatureSource, where);
            }
            // Only the exact string "development" counts; other values and non-string values pass.
            if (const auto it = claimed.find("aps-environment");
                it != claimed.end() && it->second.asString() && *it->second.asString() == "development") {
                apsDevelopment.add("aps-environment: development" + from, signatureSource, where);
            }
            if (const auto it = claimed.find(associatedDomains); it != claimed.end() && wildcardOnly(it->second)) {
                wildcard.add(std::string(associatedDomains) + ": \"*\"" + from, signatureSource, where);
            }
        }

        // Background modes belong to iOS-family apps and extensions.
        if (macOS) continue;
        // An unreadable nested Info.plist skips only this bundle's mode checks, since its
        // signature checks are already done.
        const auto info = bundleInfo(context, bundle);
        if (!info) continue;
        const auto modes = info->find("UIBackgroundModes");
        // A UIBackgroundModes value that is not an array is ignored, as are non-string items
        // inside the array.
        if (modes == info->end() || !modes->second.asArray()) continue;
        const std::string infoRelative =
            bundle.relativePath.empty() ? std::string("Info.plist") : bundle.relativePath + "/Info.plist";
        const std::string infoSource = EvidenceCodec::makeSource(infoRelative, std::nullopt, std::nullopt);
        const auto& known = UploadValidationData::backgroundModes();
        bool wantsProcessing = false;
        for (const PlistValue& mode : *modes->second.asArray()) {
            const std::string* name = mode.asString();
            if (!name) continue;
            if (*name == "processing") wantsProcessing = true;
            // Every unknown value adds a line; the parameter is the first unknown mode name seen.
            if (std::find(known.begin(), known.end(), *name) == known.end()) {
                unknownModes.add("UIBackgroundModes: \"" + *name + "\"", infoSource, *name);
            }
        }
        if (wantsProcessing) {
            const auto ids = info->find("BGTaskSchedulerPermittedIdentifiers");
            // A non-empty array is required. A key present with another type fails too, and the
            // message then says "empty" because only a missing key says "missing".
            const bool listed = ids != info->end() && ids->second.asArray() && !ids->second.asArray()->empty();
            if (!listed) {
                processing.add("UIBackgroundModes: processing, BGTaskSchedulerPermittedIdentifiers " +
                                   std::string(ids == info->end() ? "missing" : "empty"),
                               infoSource, infoRelative);
            }
        }
    }

    // Apple looks at the app's signature; library code that is never called
    // still counts, which is why this is a warning.
    if (!macOS && appSigned && !SignedBundles::isSimulatorBuild(context.infoPlist) &&
        !(appEntitlements && appEntitlements->contains("aps-environment"))) {
        // Reached only for a signed, non-simulator, non-macOS app whose own entitlements lack the
        // aps-environment key, whatever its value. Nested bundles' push entitlements do not count.
        // The evidence source is the unit's label, not an Info.plist path.
        if (const auto found = pushRegistration(context)) {
            push.add(found->second + " referenced, no aps-environment in the app's signature", found->first,
                     "aps-environment");
        }
    }

    // Issues are pushed in a fixed order: get-task-allow, development push, wildcard domains, push
    // registration, processing identifiers, unknown modes. Each one appears at most once, whatever
    // the number of bundles involved.
    std::vector<ScanIssue> issues;
    if (!getTaskAllow.evidence.empty()) {
        issues.push_back(extendedIssue(
            "get_task_allow_enabled", Severity::critical, "Debugging entitlement in the signature",
            "The signature of the app or an extension claims get-task-allow true: it was signed for development "
            "(ITMS-90164).",
            "App Store builds must not allow debuggers to attach; App Store Connect refuses a signature with "
            "get-task-allow true (ITMS-90164).",
            "Archive the app and export it for App Store distribution, which signs without get-task-allow.",
            std::move(getTaskAllow.evidence), getTaskAllow.parameter, "Compliance"));
    }
    if (!apsDevelopment.evidence.empty()) {
        issues.push_back(extendedIssue(
            "aps_environment_development", Severity::critical, "Push environment set to development",
            "A signature claims aps-environment \"development\" (ITMS-90046).",
            "Store builds must use the production push environment; App Store Connect refuses the development "
            "value (ITMS-90046).",
            "Sign with an App Store distribution profile, which sets aps-environment to production.",
            std::move(apsDevelopment.evidence), apsDevelopment.parameter, "Compliance"));
    }
    if (!wildcard.evidence.empty()) {
        issues.push_back(extendedIssue(
            "associated_domains_wildcard_only", Severity::critical, "Associated domains entitlement is a bare wildcard",
            "A signature claims com.apple.developer.associated-domains with the value \"*\" alone (ITMS-90046).",
            "Re-signing tools that copy entitlements from the profile write the profile's \"*\" into the "
            "signature; App Store Connect refuses it (ITMS-90046).",
            "Sign with the target's own entitlements file, which lists the real domains (applinks:example.com).",
            std::move(wildcard.evidence), wildcard.parameter, "Compliance"));
    }
    if (!push.evidence.empty()) {
        issues.push_back(extendedIssue(
            "push_entitlement_missing", Severity::warning, "Push registration without push entitlement",
            "The app or a framework references the remote-notification registration API and the app's signature "
            "has no aps-environment entitlement (ITMS-90078).",
            "App Store Connect sends a warning when the registration API is present without the entitlement, even "
            "when the code comes from a library and is never called (ITMS-90078).",
            "If the app uses push notifications, enable the capability and sign with a profile that includes "
            "aps-environment; otherwise the warning can be ignored.",
            std::move(push.evidence), push.parameter, "Compliance"));
    }
    if (!processing.evidence.empty()) {
        issues.push_back(extendedIssue(
            "background_processing_identifiers_missing", Severity::critical,
            "Background processing without task identifiers",
            "UIBackgroundModes holds \"processing\" but BGTaskSchedulerPermittedIdentifiers is missing or empty "
            "(ITMS-90771).",
            "App Store Connect refuses the upload: the key must list the identifiers used to submit and handle "
            "background tasks when the processing mode is on (ITMS-90771).",
            "Add BGTaskSchedulerPermittedIdentifiers with the task identifiers the app registers, or remove the "
            "processing mode.",
            std::move(processing.evidence), processing.parameter, "Metadata"));
    }
    if (!unknownModes.evidence.empty()) {
        issues.push_back(extendedIssue(
            "background_mode_unknown", Severity::warning, "Unknown background mode",
            "UIBackgroundModes holds a value outside the known modes (ITMS-90112).",
            "App Store Connect has refused an upload for an unknown background mode (ITMS-90112). Newer systems add "
            "modes, so the list may lag behind; check the value against the current documentation.",
            "Remove the value or replace it with a documented mode (Picture in Picture, for example, uses "
            "\"audio\").",
            std::move(unknownModes.evidence), unknownModes.parameter, "Metadata"));
    }
    return issues;
}

} // namespace korvane
