#include "core/rules/signing/EntitlementData.h"

namespace korvane::UploadValidationData {

// The build system's own test data and the platform's capability names; the
// watchOS modes live under WKBackgroundModes and are not part of this list.
const std::vector<std::string>& backgroundModes()
{
    static const std::vector<std::string> modes{
        "audio",           "location",        "voip",
        "fetch",           "remote-notification", "newsstand-content",
        "external-accessory", "bluetooth-central", "bluetooth-peripheral",
        "network-authentication", "nearby-interaction", "processing",
        "push-to-talk",
    };
    return modes;
}

const std::vector<std::string>& pushRegistrationSelectors()
{
    static const std::vector<std::string> selectors{"registerForRemoteNotifications",
                                                    "registerForRemoteNotificationTypes:"};
    return selectors;
}

const std::vector<std::string>& pushRegistrationClasses()
{
    static const std::vector<std::string> classes{"_OBJC_CLASS_$_PKPushRegistry"};
    return classes;
}

} // namespace korvane::UploadValidationData
