#include "core/rules/privacy/PrivacyManifestSchema.h"

namespace korvane::UploadValidationData {

// Apple's technotes on privacy manifests (debugging invalid manifests, data
// collection details) and its page on describing data use. The data-type
// spellings are Apple's own: "PhotosorVideos" has a lower-case "or",
// "EmailsOrTextMessages" an upper-case one.

const std::vector<std::string>& privacyManifestRootKeys()
{
    static const std::vector<std::string> keys{"NSPrivacyTracking", "NSPrivacyTrackingDomains",
                                               "NSPrivacyCollectedDataTypes", "NSPrivacyAccessedAPITypes"};
    return keys;
}

const std::vector<std::string>& collectedDataEntryKeys()
{
    static const std::vector<std::string> keys{"NSPrivacyCollectedDataType", "NSPrivacyCollectedDataTypeLinked",
                                               "NSPrivacyCollectedDataTypeTracking",
                                               "NSPrivacyCollectedDataTypePurposes"};
    return keys;
}

const std::vector<std::string>& collectedDataTypes()
{
    static const std::vector<std::string> values{
        "NSPrivacyCollectedDataTypeName",
        "NSPrivacyCollectedDataTypeEmailAddress",
        "NSPrivacyCollectedDataTypePhoneNumber",
        "NSPrivacyCollectedDataTypePhysicalAddress",
        "NSPrivacyCollectedDataTypeOtherUserContactInfo",
        "NSPrivacyCollectedDataTypeHealth",
        "NSPrivacyCollectedDataTypeFitness",
        "NSPrivacyCollectedDataTypePaymentInfo",
        "NSPrivacyCollectedDataTypeCreditInfo",
        "NSPrivacyCollectedDataTypeOtherFinancialInfo",
        "NSPrivacyCollectedDataTypePreciseLocation",
        "NSPrivacyCollectedDataTypeCoarseLocation",
        "NSPrivacyCollectedDataTypeSensitiveInfo",
        "NSPrivacyCollectedDataTypeContacts",
        "NSPrivacyCollectedDataTypeEmailsOrTextMessages",
        "NSPrivacyCollectedDataTypePhotosorVideos",
        "NSPrivacyCollectedDataTypeAudioData",
        "NSPrivacyCollectedDataTypeGameplayContent",
        "NSPrivacyCollectedDataTypeCustomerSupport",
        "NSPrivacyCollectedDataTypeOtherUserContent",
        "NSPrivacyCollectedDataTypeBrowsingHistory",
        "NSPrivacyCollectedDataTypeSearchHistory",
        "NSPrivacyCollectedDataTypeUserID",
        "NSPrivacyCollectedDataTypeDeviceID",
        "NSPrivacyCollectedDataTypePurchaseHistory",
        "NSPrivacyCollectedDataTypeProductInteraction",
        "NSPrivacyCollectedDataTypeAdvertisingData",
        "NSPrivacyCollectedDataTypeOtherUsageData",
        "NSPrivacyCollectedDataTypeCrashData",
        "NSPrivacyCollectedDataTypePerformanceData",
        "NSPrivacyCollectedDataTypeOtherDiagnosticData",
        "NSPrivacyCollectedDataTypeEnvironmentScanning",
        "NSPrivacyCollectedDataTypeHands",
        "NSPrivacyCollectedDataTypeHead",
        "NSPrivacyCollectedDataTypeOtherDataTypes",
    };
    return values;
}

const std::vector<std::string>& collectedDataPurposes()
{
    static const std::vector<std::string> values{
        "NSPrivacyCollectedDataTypePurposeThirdPartyAdvertising",
        "NSPrivacyCollectedDataTypePurposeDeveloperAdvertising",
        "NSPrivacyCollectedDataTypePurposeAnalytics",
        "NSPrivacyCollectedDataTypePurposeProductPersonalization",
        "NSPrivacyCollectedDataTypePurposeAppFunctionality",
        "NSPrivacyCollectedDataTypePurposeOther",
    };
    return values;
}

const std::vector<std::string>& accessedApiEntryKeys()
{
    static const std::vector<std::string> keys{"NSPrivacyAccessedAPIType", "NSPrivacyAccessedAPITypeReasons"};
    return keys;
}

} // namespace korvane::UploadValidationData
