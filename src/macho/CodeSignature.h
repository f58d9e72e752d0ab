#pragma once

#include "macho/CodeDirectory.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane::macho {

// An embedded code signature: the superblob LC_CODE_SIGNATURE points at and
// the blobs it indexes. Views into the caller's bytes. Parsing checks every
// index entry and blob length against the superblob and throws MachOError for
// anything out of bounds or malformed; blobs of unknown types are kept in the
// index and otherwise ignored.
class CodeSignature {
public:
    static constexpr std::uint32_t kMaxBlobs = 64;

    // Slot types of the superblob index.
    static constexpr std::uint32_t kSlotCodeDirectory = 0;
    static constexpr std::uint32_t kSlotRequirements = 2;
    static constexpr std::uint32_t kSlotEntitlements = 5;
    static constexpr std::uint32_t kSlotDerEntitlements = 7;
    static constexpr std::uint32_t kSlotAlternateCodeDirectories = 0x1000;  // up to 0x1004
    static constexpr std::uint32_t kSlotSignature = 0x10000;

    struct BlobEntry {
        std::uint32_t slot = 0;
        std::uint32_t magic = 0;
        std::string_view bytes;  // the whole blob, magic and length included
    };

    // The internal requirement set: its count and its blob's length.
    struct Requirements {
        std::uint32_t count = 0;
        std::uint32_t size = 0;
    };

    static CodeSignature parse(std::string_view bytes);

    const std::vector<BlobEntry>& blobs() const { return blobs_; }
    // The primary CodeDirectory (slot 0).
    const CodeDirectory& codeDirectory() const { return codeDirectories_.front(); }
    // Every CodeDirectory: the primary first, then the alternates in index order.
    const std::vector<CodeDirectory>& codeDirectories() const { return codeDirectories_; }
    const std::optional<Requirements>& requirements() const { return requirements_; }
    // The entitlements property list (XML) without its blob header.
    const std::optional<std::string_view>& entitlements() const { return entitlements_; }
    // The DER-encoded entitlements without their blob header.
    const std::optional<std::string_view>& derEntitlements() const { return derEntitlements_; }
    // The CMS signature (DER) from the signature slot's wrapper blob; none for
    // an ad-hoc signature, and none when the wrapper is empty.
    const std::optional<std::string_view>& cmsSignature() const { return cms_; }

private:
    std::vector<BlobEntry> blobs_;
    std::vector<CodeDirectory> codeDirectories_;
    std::optional<Requirements> requirements_;
    std::optional<std::string_view> entitlements_;
    std::optional<std::string_view> derEntitlements_;
    std::optional<std::string_view> cms_;
};

} // namespace korvane::macho
