#include "core/rules/IOSMetadataRule.h"

#include "core/bundle/PathNames.h"

#include <algorithm>
#include <cstdint>

namespace korvane {

namespace {

// Lower-cased CFBundleSupportedPlatforms, or nothing unless every element is a
// string. ASCII folding is enough: the only value compared against is ASCII.
std::vector<std::string> supportedPlatforms(const PlistDictionary& infoPlist)
{
    const auto entry = infoPlist.find("CFBundleSupportedPlatforms");
    if (entry == infoPlist.end()) return {};
    const PlistArray* list = entry->second.asArray();
    if (!list) return {};
    std::vector<std::string> platforms;
    for (const PlistValue& element : *list) {
        const std::string* text = element.asString();
        if (!text) return {};
        platforms.push_back(PathNames::asciiLowercased(*text));
    }
    return platforms;
}

// Length of the Unicode white-space or newline character at the start (or,
// with `backwards`, at the end) of text; 0 when there is none.
std::size_t whitespaceLength(std::string_view text, bool backwards)
{
    // Every White_Space code point, UTF-8 encoded.
    static constexpr std::string_view spaces[] = {
        "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
        "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};
    for (std::string_view space : spaces) {
        if (backwards ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

std::string trimmed(std::string_view text)
{
    while (const std::size_t n = whitespaceLength(text, false)) text.remove_prefix(n);
    while (const std::size_t n = whitespaceLength(text, true)) text.remove_suffix(n);
    return std::string(text);
}

const std::string* stringValue(const PlistDictionary& infoPlist, const std::string& key)
{
    const auto entry = infoPlist.find(key);
    return entry == infoPlist.end() ? nullptr : entry->second.asString();
}

ScanIssue metadataWarning(const char* code, const char* title, const char* summary,
                          const char* details, const char* recommendation)
{
    return ScanIssue{
        .id = Uuid::random(),
        .issueCode = code,
        .issueParameters = {},
        .title = title,
        .severity = Severity::warning,
        .category = "Metadata",
        .summary = summary,
        .details = details,
        .recommendation = recommendation,
        .evidence = {},
    };
}

} // namespace

std::vector<ScanIssue> IOSMetadataRule::evaluate(const ScanContext& context) const
{
    const PlistDictionary& infoPlist = context.infoPlist;
    const std::vector<std::string> platforms = supportedPlatforms(infoPlist);
    const bool listsIPhoneOS = std::find(platforms.begin(), platforms.end(), "iphoneos") != platforms.end();
    const auto deviceFamily = infoPlist.find("UIDeviceFamily");
    if (!listsIPhoneOS && deviceFamily == infoPlist.end()) return {};

    std::vector<ScanIssue> issues;
    const PlistArray* families = deviceFamily == infoPlist.end() ? nullptr : deviceFamily->second.asArray();
    if (!families || families->empty()) {
        issues.push_back(metadataWarning(
            "ios_uidevicefamily_missing", "UIDeviceFamily is missing",
            "The bundle does not explicitly declare supported iOS device families.",
            "App Store metadata and runtime behavior can be inconsistent without UIDeviceFamily.",
            "Set TARGETED_DEVICE_FAMILY in build settings to generate UIDeviceFamily in Info.plist."));
    }

    // A present but blank MinimumOSVersion is not replaced by the macOS key.
    const std::string* version = stringValue(infoPlist, "MinimumOSVersion");
    if (!version) version = stringValue(infoPlist, "LSMinimumSystemVersion");
    if (trimmed(version ? *version : std::string{}).empty()) {
        issues.push_back(metadataWarning(
            "ios_minimumos_missing", "MinimumOSVersion is missing",
            "The iOS deployment target is not clearly reflected in Info.plist.",
            "App Store processing relies on consistent minimum OS metadata.",
            "Set a valid iOS deployment target and ensure MinimumOSVersion is generated."));
    }

    if (!listsIPhoneOS) {
        issues.push_back(metadataWarning(
            "ios_supported_platform_missing", "CFBundleSupportedPlatforms does not include iPhoneOS",
            "The bundle appears iOS-oriented but supported platform metadata is incomplete.",
            "Missing iPhoneOS in CFBundleSupportedPlatforms may indicate misconfigured build output.",
            "Verify target platform and archive an iOS/App Store build output."));
    }
    return issues;
}

} // namespace korvane
