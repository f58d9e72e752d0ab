#include "support/TestSigningChain.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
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

Cert newCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
                    bool authority)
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
    addExtension(cert.get(), signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (!authority) addExtension(cert.get(), signer, NID_ext_key_usage, "codeSigning");
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "certificate signature");
    return cert;
}

struct Chain {
    Key rootKey, intermediateKey, leafKey;
    Cert root, intermediate, leaf;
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
        chain->root = newCertificate(TestSigningChain::kRoot, chain->rootKey.get(), nullptr, nullptr, 1, true);
        chain->intermediate = newCertificate(TestSigningChain::kIntermediate, chain->intermediateKey.get(),
                                             chain->root.get(), chain->rootKey.get(), 2, true);
        chain->leaf = newCertificate(leafCommonName, chain->leafKey.get(), chain->intermediate.get(),
                                     chain->intermediateKey.get(), 3, false);
        slot = std::move(chain);
    }
    return *slot;
}

} // namespace

std::string TestSigningChain::signDetached(const std::string& content, const std::string& leafCommonName)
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
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    check(length > 0, "CMS encoding");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1, "SHA-256");
    return std::string(reinterpret_cast<char*>(digest), length);
}

} // namespace korvane::test
