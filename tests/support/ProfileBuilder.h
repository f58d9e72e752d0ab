#pragma once

#include "core/plist/PropertyList.h"

#include <optional>
#include <string>

namespace korvane::test {

// An embedded.mobileprovision made at test time: the property list Apple's
// profiles hold, signed (content attached) with TestSigningChain's throwaway
// chain. Defaults describe an App Store distribution profile of team
// ABCDE12345 for com.example.app, expiring in 2099.
//
//   auto bytes = ProfileBuilder{}.devices(3).entitlement("get-task-allow", true).build();
class ProfileBuilder {
public:
    static constexpr const char* kTeam = "ABCDE12345";

    ProfileBuilder();

    ProfileBuilder& team(std::string identifier, std::string name = "Example Corp");
    // An App ID older than team prefixes: its seed ID becomes the profile's
    // ApplicationIdentifierPrefix and the prefix of the allowed
    // application-identifier and keychain groups; the team stays.
    ProfileBuilder& appIdPrefix(std::string seed);
    ProfileBuilder& devices(int count);
    ProfileBuilder& provisionsAllDevices();
    // Seconds since 2001-01-01 (property-list dates).
    ProfileBuilder& expires(double secondsSinceReferenceDate);
    ProfileBuilder& entitlement(const std::string& key, PlistValue value);
    ProfileBuilder& withoutEntitlement(const std::string& key);

    PlistDictionary plist() const;
    // The CMS-wrapped profile.
    std::string build() const;

private:
    std::string team_ = kTeam;
    std::optional<std::string> appIdPrefix_;
    std::string teamName_ = "Example Corp";
    int devices_ = 0;
    bool allDevices_ = false;
    double expires_;
    PlistDictionary entitlements_;
};

// DER entitlements (code signature slot 7) for a dictionary of booleans,
// integers, strings, arrays and dictionaries, keys in sorted order.
std::string derEntitlements(const PlistDictionary& entitlements);

} // namespace korvane::test
