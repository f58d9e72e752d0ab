#pragma once

#include "core/engine/ScanRule.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// Arbitrary loads and exception domains in the App Transport Security settings.
class ATSRule final : public ScanRule {
public:
    std::string id() const override { return "ats"; }
    std::string name() const override { return "App Transport Security"; }
    std::vector<ScanIssue> evaluate(const ScanContext& context) const override;

    // Contents/Info.plist when it exists, else Info.plist when it exists,
    // else the Contents/Info.plist path.
    static std::string resolvedInfoPlistPath(const std::filesystem::path& appURL);
    // The project file mentioning the ATS keys, else the bundle's Info.plist.
    static std::string preferredInfoPlistPath(const ScanContext& context);
    // The project file mentioning the domain, if any.
    static std::optional<std::string> preferredExceptionDomainPath(const std::string& domain,
                                                                   const ScanContext& context);
};

} // namespace korvane
