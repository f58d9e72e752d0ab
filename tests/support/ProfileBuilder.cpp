#include "support/ProfileBuilder.h"

#include "support/TestSigningChain.h"

#include <stdexcept>

namespace korvane::test {

namespace {

void appendLength(std::string& out, std::size_t length)
{
    if (length < 0x80) {
        out += static_cast<char>(length);
        return;
    }
    std::string bytes;
    for (std::size_t n = length; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
    out += static_cast<char>(0x80 | bytes.size());
    out += bytes;
}

std::string element(unsigned char tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    appendLength(out, content.size());
    return out + content;
}

std::string encode(const PlistValue& value);

std::string encodeDictionary(const PlistDictionary& dictionary)
{
    std::string pairs;
    for (const auto& [key, value] : dictionary) pairs += element(0x30, element(0x0C, key) + encode(value));
    return element(0xB0, pairs);
}

std::string encode(const PlistValue& value)
{
    if (const bool* flag = value.asBoolean()) return element(0x01, std::string(1, *flag ? '\xFF' : '\0'));
    if (const std::int64_t* number = value.asInteger()) {
        std::string bytes;
        std::int64_t n = *number;
        do {
            bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
            n >>= 8;
        } while (n != 0 && n != -1);
        if ((*number >= 0) != ((static_cast<unsigned char>(bytes.front()) & 0x80) == 0)) {
            bytes.insert(bytes.begin(), *number >= 0 ? '\0' : '\xFF');
        }
        return element(0x02, bytes);
    }
    if (const std::string* text = value.asString()) return element(0x0C, *text);
    if (const PlistArray* items = value.asArray()) {
        std::string content;
        for (const PlistValue& item : *items) content += encode(item);
        return element(0x30, content);
    }
    if (const PlistDictionary* dictionary = value.asDictionary()) return encodeDictionary(*dictionary);
    throw std::invalid_argument("DER entitlements hold booleans, integers, strings, arrays and dictionaries only");
}

} // namespace

ProfileBuilder::ProfileBuilder()
    : expires_(3'124'051'200.0)  // 2099-12-31
{
    entitlements_ = {
        {"application-identifier", std::string(kTeam) + ".com.example.app"},
        {"com.apple.developer.team-identifier", kTeam},
        {"keychain-access-groups", PlistArray{std::string(kTeam) + ".*"}},
        {"get-task-allow", false},
        {"beta-reports-active", true},
    };
}

ProfileBuilder& ProfileBuilder::team(std::string identifier, std::string name)
{
    team_ = std::move(identifier);
    teamName_ = std::move(name);
    entitlements_["application-identifier"] = team_ + ".com.example.app";
    entitlements_["com.apple.developer.team-identifier"] = team_;
    entitlements_["keychain-access-groups"] = PlistArray{team_ + ".*"};
    return *this;
}

ProfileBuilder& ProfileBuilder::appIdPrefix(std::string seed)
{
    entitlements_["application-identifier"] = seed + ".com.example.app";
    entitlements_["keychain-access-groups"] = PlistArray{seed + ".*"};
    appIdPrefix_ = std::move(seed);
    return *this;
}

ProfileBuilder& ProfileBuilder::devices(int count)
{
    devices_ = count;
    return *this;
}

ProfileBuilder& ProfileBuilder::provisionsAllDevices()
{
    allDevices_ = true;
    return *this;
}

ProfileBuilder& ProfileBuilder::expires(double secondsSinceReferenceDate)
{
    expires_ = secondsSinceReferenceDate;
    return *this;
}

ProfileBuilder& ProfileBuilder::entitlement(const std::string& key, PlistValue value)
{
    entitlements_[key] = std::move(value);
    return *this;
}

ProfileBuilder& ProfileBuilder::withoutEntitlement(const std::string& key)
{
    entitlements_.erase(key);
    return *this;
}

PlistDictionary ProfileBuilder::plist() const
{
    PlistDictionary top{
        {"AppIDName", "Example App"},
        {"ApplicationIdentifierPrefix", PlistArray{appIdPrefix_.value_or(team_)}},
        {"CreationDate", PlistDate{946'684'800.0}},
        {"DeveloperCertificates", PlistArray{PlistData{0x30, 0x82, 0x01, 0x00}}},
        {"Entitlements", entitlements_},
        {"ExpirationDate", PlistDate{expires_}},
        {"Name", "Example App Store Profile"},
        {"Platform", PlistArray{"iOS"}},
        {"TeamIdentifier", PlistArray{team_}},
        {"TeamName", teamName_},
        {"TimeToLive", 365},
        {"UUID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
        {"Version", 1},
    };
    if (devices_ > 0) {
        PlistArray devices;
        for (int i = 0; i < devices_; ++i) devices.push_back("00008030-00" + std::to_string(100000 + i) + "DEVICE");
        top["ProvisionedDevices"] = std::move(devices);
    }
    if (allDevices_) top["ProvisionsAllDevices"] = true;
    return top;
}

std::string ProfileBuilder::build() const
{
    return TestSigningChain::signAttached(PropertyList::toXml(PlistValue(plist())),
                                          "Apple Distribution: Example Corp (" + team_ + ")");
}

std::string derEntitlements(const PlistDictionary& entitlements)
{
    return element(0x70, element(0x02, std::string(1, '\x01')) + encodeDictionary(entitlements));
}

} // namespace korvane::test
