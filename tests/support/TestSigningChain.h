#pragma once

#include <string>

namespace korvane::test {

// A throwaway certificate chain made with OpenSSL at test time (EC P-256
// keys, ten-year validity): a self-signed root "Example Root CA", an
// intermediate "Example Developer Relations CA" and a code-signing leaf with
// the given common name. Chains are made once per leaf name per process.
//
// signDetached returns a DER CMS SignedData over `content` (detached, with
// the signing-time attribute), holding all three certificates, as a code
// signature's signature slot carries it. With `timestamped`, the signer also
// carries a timestamp token (RFC 3161) over its signature, issued by an
// "Example Timestamp Authority" under the same intermediate.
class TestSigningChain {
public:
    static constexpr const char* kDistributionLeaf = "Apple Distribution: Example Corp (ABCDE12345)";
    static constexpr const char* kIntermediate = "Example Developer Relations CA";
    static constexpr const char* kRoot = "Example Root CA";

    static constexpr const char* kTimestampAuthority = "Example Timestamp Authority";

    static std::string signDetached(const std::string& content, const std::string& leafCommonName,
                                    bool timestamped = false);

    // A DER CMS SignedData that carries `content` itself, as provisioning
    // profiles are made.
    static std::string signAttached(const std::string& content, const std::string& leafCommonName);
};

// SHA-256 and SHA-1 of the bytes, raw (32 and 20 bytes).
std::string sha256(const std::string& bytes);
std::string sha1(const std::string& bytes);

} // namespace korvane::test
