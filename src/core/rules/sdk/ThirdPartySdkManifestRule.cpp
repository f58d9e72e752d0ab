/*
 * Reports embedded frameworks that match a listed commonly used SDK but carry no privacy manifest
 * of their own. evaluate walks the code units from CodeUnits::discover, keeps frameworks, reads
 * each one's Info.plist when possible, and matches it against UploadValidationData::listedSdks
 * without letter case. Each hit becomes one evidence line in a set, so duplicate lines collapse
 * and the output is sorted. The first hit in discovery order supplies the parameter, and all hits
 * go into one critical issue.
 */
#include "core/rules/support/CodeUnits.h"
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/sdk/SdkRules.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/bundle/PathNames.h"

#include <set>

namespace korvane {

namespace {

// The listed SDK a framework is, by its folder name or by the last component
// of its bundle identifier, compared without letter case.
const UploadValidationData::ListedSdk* listedSdk(const std::string& frameworkName,
                                                  const std::optional<PlistDictionary>& info)
{
    // The folder name is tried first, then the last component of CFBundleIdentifier when the
    // Info.plist has one as a string.
    std::vector<std::string> names{PathNames::asciiLowercased(frameworkName)};
    if (info) {
        const auto id = info->find("CFBundleIdentifier");
        if (id != info->end() && id->second.asString()) {
            const std::string& text = *id->second.asString();
            // rfind gives npos for an identifier with no dot, and npos + 1 wraps to 0, so the
            // whole identifier is used. "com.example.Foo" gives "foo".
            names.push_back(PathNames::asciiLowercased(text.substr(text.rfind('.') + 1)));
        }
    }
    // The outer loop runs over the list, so when several SDKs could match, the first one in list
    // order is returned, whichever candidate name matched it.
    for (const auto& sdk : UploadValidationData::listedSdks()) {
        for (const std::string& candidate : sdk.frameworkNames) {
            const std::string lowered = PathNames::asciiLowercased(candidate);
            for (const std::string& name : names) {
                if (name == lowered) return &sdk;
            }
        }
    }
    return nullptr;
}

} // namespace

std::vector<ScanIssue> ThirdPartySdkManifestRule::evaluate(const ScanContext& context) const
{
    // A set keeps a framework reached twice with identical source text from being listed twice.
    std::set<std::string> evidence;
    std::string first;
    for (const CodeUnit& unit : CodeUnits::discover(context)) {
        if (unit.kind != CodeUnit::Kind::framework) continue;
        std::optional<PlistDictionary> info;
        try {
            info = CodeUnits::infoPlist(context, unit);
        } catch (const std::exception&) {
            // Without a readable Info.plist the folder name alone decides.
        }
        // stem drops the extension, so "Foo.framework" is looked up as "Foo".
        const auto* sdk = listedSdk(unit.bundleURL.stem().string(), info);
        // A manifest in a resource bundle of the framework counts: App Store
        // Connect reads it there.
        if (!sdk || !CodeUnits::privacyManifests(context, unit).empty()) continue;
        evidence.insert(EvidenceCodec::encode(sdk->name, EvidenceCodec::makeSource(unit.bundleURL.filename().string(),
                                                                                  unit.target.dependencyName,
                                                                                  unit.bundleURL.string())));
        // first follows discovery order, not the sorted order of the evidence set.
        if (first.empty()) first = sdk->name;
    }
    if (evidence.empty()) return {};
    return {extendedIssue(
        "third_party_sdk_manifest_missing", Severity::critical, "Listed third-party SDK without privacy manifest",
        "An embedded framework is on Apple's list of commonly used third-party SDKs and carries no "
        "PrivacyInfo.xcprivacy of its own, neither at its top nor in a resource bundle directly inside it "
        "(ITMS-91061).",
        "Since February 2025 App Store Connect refuses submissions that add a listed SDK without its privacy "
        "manifest. Statically linked copies inside other binaries are not seen by this check.",
        "Update each listed SDK to a version that ships PrivacyInfo.xcprivacy inside its framework.",
        {evidence.begin(), evidence.end()}, first)};
}

} // namespace korvane
