#pragma once

#include "core/plist/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvane::codesign {

// The code a path names: a bundle's main executable (macOS layout with
// Contents/, or the flat iOS layout) or a Mach-O file given directly.
struct SignedCode {
    static constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

    std::filesystem::path executable;
    bool isBundle = false;
    bool isAppBundle = false;  // a bundle whose name ends in ".app"
    std::optional<PlistDictionary> infoPlist;
    std::filesystem::path codeResources;  // _CodeSignature/CodeResources; empty when absent or outside

    // Throws CodeError with a message that names the path.
    static SignedCode locate(const std::filesystem::path& path);

    // The executable's bytes; throws CodeError when it cannot be read or is
    // larger than kMaxFileSize.
    std::string readExecutable() const;
};

class CodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane::codesign
