#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::macho {

// One CodeDirectory blob of an embedded signature: the fields of its fixed
// part that its version carries, its identifier and team, and views of its
// hash slots. Parsing checks that every offset and slot range lies inside the
// blob; it throws MachOError otherwise.
class CodeDirectory {
public:
    // Flag bits and the names the platform's display tool gives them.
    static constexpr std::uint32_t kFlagHost = 0x1;
    static constexpr std::uint32_t kFlagAdhoc = 0x2;
    static constexpr std::uint32_t kFlagForceHard = 0x100;
    static constexpr std::uint32_t kFlagForceKill = 0x200;
    static constexpr std::uint32_t kFlagForceExpiration = 0x400;
    static constexpr std::uint32_t kFlagRestrict = 0x800;
    static constexpr std::uint32_t kFlagEnforcement = 0x1000;
    static constexpr std::uint32_t kFlagLibraryValidation = 0x2000;
    static constexpr std::uint32_t kFlagRuntime = 0x10000;
    static constexpr std::uint32_t kFlagLinkerSigned = 0x20000;

    // Hash types.
    static constexpr std::uint8_t kHashSha1 = 1;
    static constexpr std::uint8_t kHashSha256 = 2;
    static constexpr std::uint8_t kHashSha256Truncated = 3;
    static constexpr std::uint8_t kHashSha384 = 4;

    // Special slots, counted downwards from the code slots.
    static constexpr std::uint32_t kSlotInfoPlist = 1;
    static constexpr std::uint32_t kSlotRequirements = 2;
    static constexpr std::uint32_t kSlotResources = 3;
    static constexpr std::uint32_t kSlotEntitlements = 5;
    static constexpr std::uint32_t kSlotDerEntitlements = 7;

    static constexpr std::size_t kMaxNameLength = 4096;

    // `blob` is the whole CodeDirectory blob, magic included.
    static CodeDirectory parse(std::string_view blob);

    std::uint32_t version() const { return version_; }
    std::uint32_t flags() const { return flags_; }
    std::uint32_t specialSlotCount() const { return specialSlotCount_; }
    std::uint32_t codeSlotCount() const { return codeSlotCount_; }
    std::uint64_t codeLimit() const { return codeLimit_; }
    std::uint8_t hashSize() const { return hashSize_; }
    std::uint8_t hashType() const { return hashType_; }
    std::uint8_t platform() const { return platform_; }
    std::uint8_t pageSizeLog2() const { return pageSizeLog2_; }
    std::uint32_t runtimeVersion() const { return runtime_; }  // 0 before version 0x20500
    const std::string& identifier() const { return identifier_; }
    const std::optional<std::string>& teamIdentifier() const { return teamIdentifier_; }
    std::string_view bytes() const { return bytes_; }

    // The hash stored in a special slot (1 = Info.plist, 2 = requirements,
    // ...), or none when the directory has fewer special slots.
    std::optional<std::string_view> specialSlot(std::uint32_t slot) const;
    // The hash of code page `index` (0-based), or none past the last page.
    std::optional<std::string_view> codeSlot(std::uint32_t index) const;
    // True when that special slot exists and holds a hash other than zeros.
    bool hasSpecialSlotHash(std::uint32_t slot) const;

    // "flags=0x10002(adhoc,runtime)" style names: the known bits in
    // ascending order joined by commas, "none" for 0.
    static std::string flagNames(std::uint32_t flags);
    // "sha1", "sha256", "sha256_truncated", "sha384", or "unknown".
    static std::string hashTypeName(std::uint8_t type);

private:
    std::string_view bytes_;
    std::uint32_t version_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t hashOffset_ = 0;
    std::uint32_t specialSlotCount_ = 0;
    std::uint32_t codeSlotCount_ = 0;
    std::uint64_t codeLimit_ = 0;
    std::uint8_t hashSize_ = 0;
    std::uint8_t hashType_ = 0;
    std::uint8_t platform_ = 0;
    std::uint8_t pageSizeLog2_ = 0;
    std::uint32_t runtime_ = 0;
    std::string identifier_;
    std::optional<std::string> teamIdentifier_;
};

} // namespace korvane::macho
