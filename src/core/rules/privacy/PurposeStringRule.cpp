/*
 * Reports usage-description keys that a binary's referenced symbols call for but its governing
 * Info.plist lacks or leaves blank. For each code unit, it takes the Info.plist that supplies the
 * prompts: the app's own for frameworks and the unit's own otherwise. Each usageKeys row whose
 * symbols the unit references is checked, and the best state among the row's key and its accepted
 * alternatives counts. Findings go into sets, so identical evidence lines merge, and they yield at
 * most one missing-key issue and one empty-key issue.
 */
#include "core/rules/support/CodeUnits.h"
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/privacy/PrivacyRules.h"
#include "core/rules/sdk/SdkRules.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/evidence/EvidenceCodec.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace korvane {

namespace {

// Declared in rising order because evaluate takes std::max of states: present beats empty, and
// empty beats missing.
enum class KeyState { missing, empty, present };

// A key counts as present when it holds a non-blank string (or, for the
// dictionary-valued keys, any value).
KeyState keyState(const PlistDictionary& info, const std::string& key)
{
    const auto it = info.find(key);
    if (it == info.end()) return KeyState::missing;
    const std::string* text = it->second.asString();
    // A non-string value, such as a dictionary, counts as present whatever it holds.
    if (!text) return KeyState::present;
    // all_of is true on an empty range, so "" is blank, and so is a string of only spaces or tabs.
    const bool blank = std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c); });
    return blank ? KeyState::empty : KeyState::present;
}

} // namespace

std::vector<ScanIssue> PurposeStringRule::evaluate(const ScanContext& context) const
{
    std::set<std::string> missing;
    std::set<std::string> empty;
    std::string firstMissing;
    std::string firstEmpty;

    for (const CodeUnit& unit : CodeUnits::discover(context)) {
        // A framework's code runs inside the app or extension that embeds it;
        // the prompt texts come from the app's Info.plist.
        std::optional<PlistDictionary> info;
        try {
            // Frameworks get a copy of the app's Info.plist from the context; other units read
            // their own, which may throw.
            info = unit.kind == CodeUnit::Kind::framework ? std::optional<PlistDictionary>(context.infoPlist)
                                                          : CodeUnits::infoPlist(context, unit);
        } catch (const std::exception&) {
            // An extension whose Info.plist cannot be read has no keys to
            // compare; the upload fails on that Info.plist anyway.
        }
        if (!info) continue;
        const auto refs = CodeUnits::references(unit.target, context);
        const std::string label = unit.target.sourceLabel();
        for (const auto& row : UploadValidationData::usageKeys()) {
            // Only the first referenced symbol of the row is kept, and it is named in the
            // evidence.
            const auto trigger = std::find_if(row.symbols.begin(), row.symbols.end(),
                                              [&](const std::string& s) { return refs->references(s); });
            if (trigger == row.symbols.end()) continue;
            KeyState state = keyState(*info, row.key);
            // Any accepted alternative can raise the state: a missing key beside a non-blank
            // alternative gives present and no report.
            for (const std::string& alternative : row.acceptedKeys) {
                state = std::max(state, keyState(*info, alternative));
            }
            if (state == KeyState::present) continue;
            // Evidence reads "KEY (resource; referenced: symbol)", with the binary's label as its
            // source.
            const std::string value = row.key + " (" + row.resource + "; referenced: " + *trigger + ")";
            if (state == KeyState::missing) {
                missing.insert(EvidenceCodec::encode(value, label));
                // The issue's location is the first key found, not a file path.
                if (firstMissing.empty()) firstMissing = row.key;
            } else {
                empty.insert(EvidenceCodec::encode(value, label));
                if (firstEmpty.empty()) firstEmpty = row.key;
            }
        }
    }

    std::vector<ScanIssue> issues;
    if (!missing.empty()) {
        issues.push_back(extendedIssue(
            "purpose_string_missing", Severity::warning, "Usage description missing for referenced API",
            "A binary references a class or function that needs a usage-description key, and the Info.plist "
            "of its bundle does not have it (ITMS-90683).",
            "App Store Connect checks statically: referencing the API is enough, even from SDK code that never "
            "runs. Evidence names the key, the resource and the referencing binary.",
            "Add the listed keys to the Info.plist with a sentence that tells the user why the app needs the "
            "access, or remove the code that references the API.",
            {missing.begin(), missing.end()}, firstMissing));
    }
    if (!empty.empty()) {
        issues.push_back(extendedIssue(
            "purpose_string_empty", Severity::warning, "Usage description is empty",
            "A usage-description key the binaries need is present but empty (ITMS-90738).",
            "An empty purpose string is rejected as invalid and gives the user no reason at the permission prompt.",
            "Write a specific sentence for each listed key.", {empty.begin(), empty.end()}, firstEmpty));
    }
    return issues;
}

} // namespace korvane
