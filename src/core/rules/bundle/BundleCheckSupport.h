#pragma once

#include "core/rules/bundle/BundleValidationData.h"
#include "core/rules/support/ExtendedIssues.h"
#include "core/rules/bundle/NestedBundles.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/text/VersionNumbers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::BundleCheckSupport {

// An evidence line: the value, with the offending file's bundle-relative path
// as its source.
inline std::string evidence(std::string_view value, const std::string& relativePath,
                            const std::optional<std::string>& bundleName = std::nullopt)
{
    const std::string file = relativePath.substr(relativePath.rfind('/') + 1);
    return EvidenceCodec::encode(value, EvidenceCodec::makeSource(file, bundleName, relativePath));
}

// A finding of the check with this code; its ITMS numbers end the details.
// Nothing when there is no evidence.
inline std::vector<ScanIssue> finding(std::string_view code, std::string title, std::string summary,
                                      std::string details, std::string recommendation,
                                      std::vector<std::string> lines, std::string parameter, std::string category)
{
    if (lines.empty()) return {};
    const BundleValidationData::BundleCheck& check = BundleValidationData::bundleCheck(code);
    return {extendedIssue(std::string(code), check.severity, std::move(title), std::move(summary),
                          std::move(details) + " (" + std::string(check.itms) + ")", std::move(recommendation),
                          std::move(lines), std::move(parameter), std::move(category))};
}


// Whether both are dotted numbers and a < b.
inline bool versionTextBelow(std::string_view a, std::string_view b)
{
    const auto x = versionNumbers(a);
    const auto y = versionNumbers(b);
    return x && y && versionBelow(*x, *y);
}

// A Boolean Info.plist value, also as the strings and numbers hand-written
// plists use; none when absent.
inline std::optional<bool> boolean(const PlistDictionary& info, const std::string& key)
{
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (const bool* b = it->second.asBoolean()) return *b;
    if (const std::int64_t* i = it->second.asInteger()) return *i != 0;
    if (const std::string* s = it->second.asString()) return *s == "YES" || *s == "true" || *s == "1";
    return false;
}

inline std::optional<std::string> string(const PlistDictionary& info, const std::string& key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->second.asString() || it->second.asString()->empty()) return std::nullopt;
    return *it->second.asString();
}

// The SDK the app was built with: DTPlatformVersion, else the number in
// DTSDKName ("iphoneos17.5").
inline std::optional<std::string> buildSdk(const PlistDictionary& info)
{
    if (auto version = string(info, "DTPlatformVersion")) return version;
    if (auto name = string(info, "DTSDKName")) {
        const auto digit = name->find_first_of("0123456789");
        if (digit != std::string::npos) return name->substr(digit);
    }
    return std::nullopt;
}

} // namespace korvane::BundleCheckSupport
