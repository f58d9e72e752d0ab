#pragma once

#include "core/plist/PropertyList.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What the checks need of an embedded provisioning profile: a property list
// inside a CMS SignedData, read with OpenSSL's CMS parser. The signature is
// not verified and nothing here claims it is. Certificates and device
// identifiers are counted, never kept.
struct ProvisioningProfile {
    // Real profiles are a few kilobytes, tens with many devices.
    static constexpr std::size_t kMaxBytes = 2u * 1024 * 1024;

    std::string name;
    std::string teamName;
    std::vector<std::string> teamIdentifiers;
    // ApplicationIdentifierPrefix: the App ID prefixes the profile allows.
    // Usually the team identifier; an App ID made before team prefixes
    // existed keeps its older seed ID here.
    std::vector<std::string> applicationIdentifierPrefixes;
    std::string appIdName;
    PlistDictionary entitlements;
    std::size_t deviceCount = 0;
    bool provisionsAllDevices = false;
    std::size_t certificateCount = 0;
    std::optional<PlistDate> expirationDate;

    // The first team identifier, or empty.
    std::string teamIdentifier() const { return teamIdentifiers.empty() ? std::string() : teamIdentifiers.front(); }

    // Parses the profile's bytes. Throws ProfileError when they are not CMS
    // SignedData with embedded content, or the content is not a property
    // list with a dictionary at its top.
    static ProvisioningProfile parse(std::string_view bytes);

    // Reads a regular file of at most kMaxBytes and parses it; ProfileError
    // for a file that is larger or cannot be read.
    static ProvisioningProfile read(const std::filesystem::path& path);
};

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane
