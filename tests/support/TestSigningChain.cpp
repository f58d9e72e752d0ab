#include "support/TestSigningChain.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace korvane::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what)
{
    if (!ok) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        throw std::runtime_error(std::string("test signing chain: ") + what + ": " + text);
    }
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

enum class Role { authority, codeSigning, timestamping };

Cert newCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
                    Role role)
{
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Example Corp"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    const bool authority = role == Role::authority;
    addExtension(cert.get(), signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (role == Role::codeSigning) addExtension(cert.get(), signer, NID_ext_key_usage, "codeSigning");
    if (role == Role::timestamping) addExtension(cert.get(), signer, NID_ext_key_usage, "critical,timeStamping");
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "certificate signature");
    return cert;
}

struct Chain {
    Key rootKey, intermediateKey, leafKey, timestampKey;
    Cert root, intermediate, leaf, timestamp;
};

const Chain& chainFor(const std::string& leafCommonName)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Chain>> chains;
    std::lock_guard lock(mutex);
    auto& slot = chains[leafCommonName];
    if (!slot) {
        auto chain = std::make_unique<Chain>();
        chain->rootKey = newKey();
        chain->intermediateKey = newKey();
        chain->leafKey = newKey();
        chain->timestampKey = newKey();
        chain->root = newCertificate(TestSigningChain::kRoot, chain->rootKey.get(), nullptr, nullptr, 1, Role::authority);
        chain->intermediate = newCertificate(TestSigningChain::kIntermediate, chain->intermediateKey.get(),
                                             chain->root.get(), chain->rootKey.get(), 2, Role::authority);
        chain->leaf = newCertificate(leafCommonName, chain->leafKey.get(), chain->intermediate.get(),
                                     chain->intermediateKey.get(), 3, Role::codeSigning);
        chain->timestamp = newCertificate(TestSigningChain::kTimestampAuthority, chain->timestampKey.get(),
                                          chain->intermediate.get(), chain->intermediateKey.get(), 4,
                                          Role::timestamping);
        slot = std::move(chain);
    }
    return *slot;
}

// A timestamp token over the signer's signature value, answered by a
// timestamp authority made for the test, as DER.
std::string timestampToken(const Chain& chain, const std::string& signatureValue)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    check(EVP_Digest(signatureValue.data(), signatureValue.size(), digest, &digestLength, EVP_sha256(), nullptr) == 1,
          "timestamp imprint");
    TS_REQ* request = TS_REQ_new();
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    X509_ALGOR_set_md(algorithm, EVP_sha256());
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, static_cast<int>(digestLength));
    TS_REQ_set_version(request, 1);
    TS_REQ_set_msg_imprint(request, imprint);
    TS_REQ_set_cert_req(request, 1);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    BIO* requestBytes = BIO_new(BIO_s_mem());
    check(i2d_TS_REQ_bio(requestBytes, request) == 1, "timestamp request");
    TS_REQ_free(request);

    TS_RESP_CTX* authority = TS_RESP_CTX_new();
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    check(TS_RESP_CTX_set_signer_cert(authority, chain.timestamp.get()) == 1, "timestamp signer");
    check(TS_RESP_CTX_set_signer_key(authority, chain.timestampKey.get()) == 1, "timestamp key");
    TS_RESP_CTX_set_def_policy(authority, policy);
    TS_RESP_CTX_add_md(authority, EVP_sha256());
    TS_RESP* response = TS_RESP_create_response(authority, requestBytes);
    BIO_free(requestBytes);
    ASN1_OBJECT_free(policy);
    TS_RESP_CTX_free(authority);
    check(response != nullptr, "timestamp response");
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(TS_RESP_get_token(response), &der);
    TS_RESP_free(response);
    check(length > 0, "timestamp token");
    std::string token(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return token;
}

} // namespace

std::string TestSigningChain::signDetached(const std::string& content, const std::string& leafCommonName,
                                           bool timestamped)
{
    const Chain& chain = chainFor(leafCommonName);
    STACK_OF(X509)* extra = sk_X509_new_null();
    // The platform's signatures list the chain leaf first; keep that order.
    sk_X509_push(extra, chain.intermediate.get());
    sk_X509_push(extra, chain.root.get());
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    CMS_ContentInfo* cms = CMS_sign(chain.leaf.get(), chain.leafKey.get(), extra, data,
                                    CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP);
    BIO_free(data);
    sk_X509_free(extra);
    check(cms != nullptr, "CMS signature");
    if (timestamped) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
        const std::string token =
            timestampToken(chain, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                              static_cast<std::size_t>(ASN1_STRING_length(value))));
        check(CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.data(),
                                            static_cast<int>(token.size())) == 1,
              "timestamp attribute");
    }
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    check(length > 0, "CMS encoding");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string TestSigningChain::signAttached(const std::string& content, const std::string& leafCommonName)
{
    const Chain& chain = chainFor(leafCommonName);
    STACK_OF(X509)* extra = sk_X509_new_null();
    sk_X509_push(extra, chain.intermediate.get());
    sk_X509_push(extra, chain.root.get());
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    CMS_ContentInfo* cms = CMS_sign(chain.leaf.get(), chain.leafKey.get(), extra, data, CMS_BINARY | CMS_NOSMIMECAP);
    BIO_free(data);
    sk_X509_free(extra);
    check(cms != nullptr, "CMS signature");
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    check(length > 0, "CMS encoding");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

namespace {
std::string digestOf(const std::string& bytes, const EVP_MD* md)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) == 1, "digest");
    return std::string(reinterpret_cast<char*>(digest), length);
}
} // namespace

std::string sha256(const std::string& bytes) { return digestOf(bytes, EVP_sha256()); }
std::string sha1(const std::string& bytes) { return digestOf(bytes, EVP_sha1()); }

} // namespace korvane::test
