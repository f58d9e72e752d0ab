// The signing chain the codesign stand-in shows, read from CMS signatures
// made here with OpenSSL: chains of any length and shape end quickly, and a
// chain longer than any real one is refused by name.

#include "codesign/CmsSummary.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

using korvane::codesign::CmsError;
using korvane::codesign::CmsSummary;

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
using Certificate = std::unique_ptr<X509, CertFree>;

X509_NAME* nameOf(const std::string& commonName)
{
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return name;
}

// One certificate per (subject, issuer) pair, all with the same key: the
// chain walk matches names, not signatures.
Certificate certificate(EVP_PKEY* key, const std::string& subject, const std::string& issuer, long serial)
{
    Certificate x(X509_new());
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_set_pubkey(x.get(), key);
    X509_NAME* s = nameOf(subject);
    X509_NAME* i = nameOf(issuer);
    X509_set_subject_name(x.get(), s);
    X509_set_issuer_name(x.get(), i);
    X509_NAME_free(s);
    X509_NAME_free(i);
    X509_sign(x.get(), key, EVP_sha256());
    return x;
}

// A detached CMS signature by certificates[0], carrying all of them.
std::string signedBy(EVP_PKEY* key, const std::vector<Certificate>& certificates)
{
    STACK_OF(X509)* extra = sk_X509_new_null();
    for (std::size_t i = 1; i < certificates.size(); ++i) sk_X509_push(extra, certificates[i].get());
    BIO* content = BIO_new_mem_buf("code directory", -1);
    CMS_ContentInfo* cms =
        CMS_sign(certificates[0].get(), key, extra, content, CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP);
    BIO_free(content);
    sk_X509_free(extra);
    EXPECT_NE(cms, nullptr);
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    return bytes;
}

std::string nameAt(std::size_t i) { return "Certificate " + std::to_string(i); }

// Certificate i is issued by certificate i + 1; the last one is its own
// issuer (a root), or issued by the first (a loop).
std::vector<Certificate> chain(EVP_PKEY* key, std::size_t length, bool loop = false)
{
    std::vector<Certificate> certificates;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t issuer = i + 1 < length ? i + 1 : (loop ? 0 : i);
        certificates.push_back(certificate(key, nameAt(i), nameAt(issuer), static_cast<long>(i + 1)));
    }
    return certificates;
}

std::vector<std::string> names(std::size_t count)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(nameAt(i));
    return out;
}

} // namespace

TEST(CodesignChain, ChainsEndAtTheRootALoopOrTheCap)
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    ASSERT_NE(key, nullptr);

    const std::size_t cap = CmsSummary::kMaxChainLength;
    struct Case {
        const char* name;
        std::vector<Certificate> certificates;
        std::vector<std::string> authorities;
    };
    std::vector<Case> cases;
    cases.push_back({"leaf, intermediate, root", chain(key.get(), 3), names(3)});
    cases.push_back({"as long as the cap", chain(key.get(), cap), names(cap)});
    cases.push_back({"a loop of two", chain(key.get(), 2, true), names(2)});
    // A short chain among hundreds of certificates nobody issued.
    std::vector<Certificate> crowded = chain(key.get(), 3);
    for (long i = 0; i < 300; ++i) {
        crowded.push_back(certificate(key.get(), "Stranger " + std::to_string(i), "Nobody", 1000 + i));
    }
    cases.push_back({"three among strangers", std::move(crowded), names(3)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CmsSummary::read(signedBy(key.get(), c.certificates)).authorities, c.authorities);
    }

    for (const std::size_t length : {cap + 1, std::size_t{200}}) {
        SCOPED_TRACE(length);
        try {
            CmsSummary::read(signedBy(key.get(), chain(key.get(), length)));
            ADD_FAILURE() << "a chain of " << length << " certificates was shown";
        } catch (const CmsError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "the signing certificate chain is longer than " + std::to_string(cap) + " certificates");
        }
    }
}
