/*
 * Turns the bytes of an embedded provisioning profile into a ProvisioningProfile. read checks the
 * file's size and loads it, then parse unwraps the CMS SignedData with OpenSSL, parses its content
 * as a property list and copies the top-level keys the checks use. Each failure becomes a
 * ProfileError with a short reason; a failed DER decode adds OpenSSL's first queued reason. Keys
 * that are absent or of another type leave their field at its default.
 */
#include "core/rules/signing/ProvisioningProfile.h"

#include <openssl/cms.h>
#include <openssl/err.h>

#include <climits>
#include <fstream>
#include <memory>
#include <system_error>

namespace korvane {

namespace {

// Deleter for the unique_ptr in parse, so the decoded CMS structure is freed on every exit path,
// each throw included.
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

// Takes the earliest queued OpenSSL error, then empties the queue so nothing is left behind for
// later OpenSSL calls.
std::string opensslReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no further detail";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown reason";
}

// Empty when the key is missing or its value is not a string, so a profile without a Name still
// parses.
std::string stringAt(const PlistDictionary& top, const std::string& key)
{
    const auto it = top.find(key);
    return it != top.end() && it->second.asString() ? *it->second.asString() : std::string();
}

std::size_t countAt(const PlistDictionary& top, const std::string& key)
{
    const auto it = top.find(key);
    return it != top.end() && it->second.asArray() ? it->second.asArray()->size() : 0;
}

} // namespace

ProvisioningProfile ProvisioningProfile::parse(std::string_view bytes)
{
    // Checked before OpenSSL sees the data, which also keeps the size within the long the decoder
    // takes. With 2 MiB the message reads "larger than 2 MiB".
    if (bytes.size() > kMaxBytes) {
        throw ProfileError("larger than " + std::to_string(kMaxBytes / (1024 * 1024)) + " MiB");
    }
    // Empties the queue first so opensslReason reports only what this decode queued.
    ERR_clear_error();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
    if (!cms) throw ProfileError("not a CMS signature (" + opensslReason() + ")");
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        throw ProfileError("the CMS structure is not signed data");
    }
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (!content || !*content) throw ProfileError("the CMS signature carries no content");
    // The view points into memory owned by cms, which lives until parse returns, so the property
    // list is parsed while that memory is still valid.
    const std::string_view plist(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                                 static_cast<std::size_t>(ASN1_STRING_length(*content)));

    PlistValue value;
    try {
        value = PropertyList::parse(plist);
    } catch (const PlistError& error) {
        throw ProfileError(std::string("the signed content is not a property list: ") + error.what());
    }
    const PlistDictionary* top = value.asDictionary();
    if (!top) throw ProfileError("the signed content is not a dictionary");

    ProvisioningProfile profile;
    profile.name = stringAt(*top, "Name");
    profile.teamName = stringAt(*top, "TeamName");
    profile.appIdName = stringAt(*top, "AppIDName");
    // Both lists are filled the same way: entries that are not strings are dropped, and a missing
    // key or a non-array value leaves the list empty.
    for (const auto& [key, list] : {std::pair{"TeamIdentifier", &profile.teamIdentifiers},
                                    std::pair{"ApplicationIdentifierPrefix", &profile.applicationIdentifierPrefixes}}) {
        if (const auto it = top->find(key); it != top->end() && it->second.asArray()) {
            for (const PlistValue& id : *it->second.asArray()) {
                if (const std::string* text = id.asString()) list->push_back(*text);
            }
        }
    }
    if (const auto it = top->find("Entitlements"); it != top->end() && it->second.asDictionary()) {
        profile.entitlements = *it->second.asDictionary();
    }
    profile.deviceCount = countAt(*top, "ProvisionedDevices");
    profile.certificateCount = countAt(*top, "DeveloperCertificates");
    if (const auto it = top->find("ProvisionsAllDevices"); it != top->end()) {
        profile.provisionsAllDevices = it->second.readAsBoolean().value_or(false);
    }
    if (const auto it = top->find("ExpirationDate"); it != top->end() && it->second.asDate()) {
        profile.expirationDate = *it->second.asDate();
    }
    return profile;
}

ProvisioningProfile ProvisioningProfile::read(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ProfileError("cannot be read: " + ec.message());
    if (size > kMaxBytes) throw ProfileError("larger than " + std::to_string(kMaxBytes / (1024 * 1024)) + " MiB");
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Fails when the file cannot be opened or holds fewer bytes than file_size reported.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw ProfileError("cannot be read");
    }
    return parse(bytes);
}

} // namespace korvane
