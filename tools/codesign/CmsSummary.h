#pragma once

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::codesign {

// What a signature display shows of a CMS signature: the signing chain's
// common names, leaf first, and its times.
struct CmsSummary {
    // The longest signing chain shown; a longer one is refused (CmsError).
    static constexpr std::size_t kMaxChainLength = 16;

    // Leaf first, then each issuer found among the signature's certificates.
    std::vector<std::string> authorities;
    // The signing-time signed attribute.
    std::optional<std::time_t> signingTime;
    // The time of a timestamp token in the unsigned attributes.
    std::optional<std::time_t> timestamp;

    // Parses DER-encoded CMS SignedData (OpenSSL). Throws CmsError when the
    // bytes are not one.
    static CmsSummary read(std::string_view der);
};

class CmsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane::codesign
