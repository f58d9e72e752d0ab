#include "macho/CodeDirectory.h"

#include "macho/MachOError.h"
#include "macho/detail/ByteReader.h"
#include "macho/detail/Format.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane::macho {

using namespace detail;

namespace {

std::string boundedName(const ByteReader& r, std::uint32_t offset, const char* what)
{
    const std::string_view name = r.cString(offset, what);
    if (name.size() > CodeDirectory::kMaxNameLength) {
        throw MachOError(std::string(what) + " is longer than " + std::to_string(CodeDirectory::kMaxNameLength) +
                         " bytes");
    }
    return std::string(name);
}

} // namespace

CodeDirectory CodeDirectory::parse(std::string_view blob)
{
    const ByteReader r(blob, true);
    r.require(0, kCodeDirectoryBaseSize, "CodeDirectory");
    if (r.u32(0, "magic") != kBlobCodeDirectory) throw MachOError("CodeDirectory has a wrong magic number");
    if (r.u32(4, "length") != blob.size()) throw MachOError("CodeDirectory length disagrees with its blob");

    CodeDirectory cd;
    cd.bytes_ = blob;
    cd.version_ = r.u32(8, "version");
    cd.flags_ = r.u32(12, "flags");
    cd.hashOffset_ = r.u32(16, "hashOffset");
    const std::uint32_t identOffset = r.u32(20, "identOffset");
    cd.specialSlotCount_ = r.u32(24, "nSpecialSlots");
    cd.codeSlotCount_ = r.u32(28, "nCodeSlots");
    cd.codeLimit_ = r.u32(32, "codeLimit");
    cd.hashSize_ = r.u8(36, "hashSize");
    cd.hashType_ = r.u8(37, "hashType");
    cd.platform_ = r.u8(38, "platform");
    cd.pageSizeLog2_ = r.u8(39, "pageSize");

    if (cd.version_ >= kCodeDirectoryTeam) {
        const std::uint32_t teamOffset = r.u32(48, "teamOffset");
        if (teamOffset != 0) cd.teamIdentifier_ = boundedName(r, teamOffset, "CodeDirectory team identifier");
    }
    if (cd.version_ >= kCodeDirectoryCodeLimit64) {
        const std::uint64_t limit64 = r.u64(56, "codeLimit64");
        if (limit64 != 0) cd.codeLimit_ = limit64;
    }
    if (cd.version_ >= kCodeDirectoryRuntime) cd.runtime_ = r.u32(88, "runtime");

    cd.identifier_ = boundedName(r, identOffset, "CodeDirectory identifier");

    // The special slots lie just below hashOffset, the code slots from it on.
    const std::uint64_t specialBytes = std::uint64_t{cd.specialSlotCount_} * cd.hashSize_;
    const std::uint64_t codeBytes = std::uint64_t{cd.codeSlotCount_} * cd.hashSize_;
    if (specialBytes > cd.hashOffset_) throw MachOError("CodeDirectory special slots start before the blob");
    r.require(cd.hashOffset_ - specialBytes, specialBytes + codeBytes, "CodeDirectory hash slots");
    return cd;
}

std::optional<std::string_view> CodeDirectory::specialSlot(std::uint32_t slot) const
{
    if (slot == 0 || slot > specialSlotCount_) return std::nullopt;
    const std::uint64_t at = hashOffset_ - std::uint64_t{slot} * hashSize_;
    return bytes_.substr(static_cast<std::size_t>(at), hashSize_);
}

std::optional<std::string_view> CodeDirectory::codeSlot(std::uint32_t index) const
{
    if (index >= codeSlotCount_) return std::nullopt;
    const std::uint64_t at = hashOffset_ + std::uint64_t{index} * hashSize_;
    return bytes_.substr(static_cast<std::size_t>(at), hashSize_);
}

bool CodeDirectory::hasSpecialSlotHash(std::uint32_t slot) const
{
    const auto hash = specialSlot(slot);
    return hash && std::any_of(hash->begin(), hash->end(), [](char c) { return c != 0; });
}

std::string CodeDirectory::flagNames(std::uint32_t flags)
{
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 10> names{{
        {kFlagHost, "host"},
        {kFlagAdhoc, "adhoc"},
        {kFlagForceHard, "hard"},
        {kFlagForceKill, "kill"},
        {kFlagForceExpiration, "expires"},
        {kFlagRestrict, "restrict"},
        {kFlagEnforcement, "enforcement"},
        {kFlagLibraryValidation, "library-validation"},
        {kFlagRuntime, "runtime"},
        {kFlagLinkerSigned, "linker-signed"},
    }};
    if (flags == 0) return "none";
    std::string text;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0) continue;
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

std::string CodeDirectory::hashTypeName(std::uint8_t type)
{
    switch (type) {
    case kHashSha1: return "sha1";
    case kHashSha256: return "sha256";
    case kHashSha256Truncated: return "sha256_truncated";
    case kHashSha384: return "sha384";
    default: return "unknown";
    }
}

} // namespace korvane::macho
