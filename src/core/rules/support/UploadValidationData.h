#pragma once

#include <string>
#include <vector>

namespace korvane::UploadValidationData {

// One reason code of a required-reason category; sdkOnly codes may be
// declared only in a third-party SDK's own manifest.
struct ReasonCode {
    std::string code;
    std::string label;
    bool sdkOnly = false;
};

struct ReasonCategory {
    std::string name; // NSPrivacyAccessedAPICategory...
    std::vector<ReasonCode> reasons;
};

// One API of the required-reason list and how it shows in a binary. Without
// selectors, any one of the undefined external symbols (C function, global
// constant, Swift accessor) is a use. With selectors, one selector name must
// be among the binary's strings and, when symbols are listed too, one of them
// (the receiving class) must be referenced as well.
struct RequiredReasonApi {
    std::string api;
    std::vector<std::string> symbols;
    std::vector<std::string> selectors;
    std::vector<std::string> categories;
};

// A usage-description key and the class references or C symbols whose
// presence makes App Store Connect ask for it. Any of the accepted keys
// satisfies the check (the older or platform variants of the same prompt).
struct UsageKey {
    std::string key;
    std::vector<std::string> acceptedKeys;
    std::string resource;
    std::vector<std::string> symbols;
};

// An SDK on Apple's list of commonly used third-party SDKs and the framework
// names (without ".framework") it ships under, renames included.
struct ListedSdk {
    std::string name;
    std::vector<std::string> frameworkNames;
};

// From `effective` (YYYY-MM-DD) on, uploads need at least this iOS SDK and Xcode.
struct SdkCutoff {
    std::string effective;
    std::string minimumSdk;
    std::string minimumXcode;
};

const std::vector<ReasonCategory>& reasonCategories();
const std::vector<RequiredReasonApi>& requiredReasonApis();
const std::vector<UsageKey>& usageKeys();
const std::vector<ListedSdk>& listedSdks();
// Oldest first.
const std::vector<SdkCutoff>& sdkCutoffs();

} // namespace korvane::UploadValidationData
