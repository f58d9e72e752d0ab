#include "codesign/CmsSummary.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace korvane::codesign {

namespace {

struct CmsFree {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
struct CertsFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct TsFree {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct TstFree {
    void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};

std::string openSslReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "malformed data";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The subject's common name; the whole subject on one line when it has none.
std::string commonName(X509* certificate)
{
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length >= 0) {
            std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
            return name;
        }
    }
    char line[512];
    X509_NAME_oneline(subject, line, sizeof line);
    return line;
}

// A name's hash over its canonical form, as the issuer check compares names:
// equal names, equal keys (and a rare collision is sorted out by the check).
unsigned long nameKey(const X509_NAME* name)
{
    return X509_NAME_hash_ex(name, nullptr, nullptr, nullptr);
}

std::optional<std::time_t> toTime(const ASN1_TIME* time)
{
    if (!time) return std::nullopt;
    std::tm tm{};
    if (ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    return timegm(&tm);
}

std::optional<std::time_t> timestampTime(CMS_SignerInfo* signer)
{
    const int index = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    if (index < 0) return std::nullopt;
    X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, index);
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (!value || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const unsigned char* p = value->value.sequence->data;
    std::unique_ptr<PKCS7, TsFree> token(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
    if (!token) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::unique_ptr<TS_TST_INFO, TstFree> info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) {
        ERR_clear_error();
        return std::nullopt;
    }
    return toTime(TS_TST_INFO_get_time(info.get()));
}

} // namespace

CmsSummary CmsSummary::read(std::string_view der)
{
    if (der.size() > static_cast<std::size_t>(LONG_MAX)) throw CmsError("the CMS signature is too large");
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms) throw CmsError("the CMS signature cannot be parsed: " + openSslReason());
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        throw CmsError("the CMS signature is not SignedData");
    }

    CmsSummary summary;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) == 0) throw CmsError("the CMS signature has no signer");
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);

    std::unique_ptr<STACK_OF(X509), CertsFree> certificates(CMS_get1_certs(cms.get()));
    const int count = certificates ? sk_X509_num(certificates.get()) : 0;
    X509* current = nullptr;
    for (int i = 0; i < count; ++i) {
        X509* candidate = sk_X509_value(certificates.get(), i);
        if (CMS_SignerInfo_cert_cmp(signer, candidate) == 0) {
            current = candidate;
            break;
        }
    }
    // Leaf, then its issuer, and so on; each certificate at most once, which
    // also ends a loop of certificates that claim to issue each other. The
    // certificates are indexed by subject once, so that each step looks only
    // at those whose subject is the current issuer; and no real chain is
    // longer than a few certificates, so a longer one is refused.
    std::unordered_multimap<unsigned long, X509*> bySubject;
    bySubject.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        X509* candidate = sk_X509_value(certificates.get(), i);
        bySubject.emplace(nameKey(X509_get_subject_name(candidate)), candidate);
    }
    std::unordered_set<X509*> seen;
    while (current) {
        if (summary.authorities.size() == kMaxChainLength) {
            ERR_clear_error();
            throw CmsError("the signing certificate chain is longer than " + std::to_string(kMaxChainLength) +
                           " certificates");
        }
        seen.insert(current);
        summary.authorities.push_back(commonName(current));
        if (X509_check_issued(current, current) == X509_V_OK) break;  // self-signed root
        X509* issuer = nullptr;
        const auto [first, last] = bySubject.equal_range(nameKey(X509_get_issuer_name(current)));
        for (auto it = first; it != last && !issuer; ++it) {
            if (!seen.contains(it->second) && X509_check_issued(it->second, current) == X509_V_OK) issuer = it->second;
        }
        current = issuer;
    }
    ERR_clear_error();

    const int timeIndex = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (timeIndex >= 0) {
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, timeIndex), 0);
        if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
            summary.signingTime = toTime(value->value.utctime);
        }
    }
    summary.timestamp = timestampTime(signer);
    ERR_clear_error();
    return summary;
}

} // namespace korvane::codesign
