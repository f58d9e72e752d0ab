#include "macho/CodeSignature.h"

#include "macho/MachOError.h"
#include "macho/detail/ByteReader.h"
#include "macho/detail/Format.h"

namespace korvane::macho {

using namespace detail;

namespace {

std::string hex(std::uint32_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "0x";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            text += digits[digit];
            started = true;
        }
    }
    return text;
}

} // namespace

CodeSignature CodeSignature::parse(std::string_view bytes)
{
    const ByteReader r(bytes, true);
    r.require(0, kSuperBlobHeaderSize, "code signature header");
    if (r.u32(0, "magic") != kBlobEmbeddedSignature) {
        throw MachOError("the code signature does not start with an embedded-signature blob (magic " +
                         hex(r.u32(0, "magic")) + ")");
    }
    const std::uint32_t length = r.u32(4, "length");
    if (length < kSuperBlobHeaderSize || length > bytes.size()) {
        throw MachOError("the code signature's length " + std::to_string(length) + " does not fit its " +
                         std::to_string(bytes.size()) + " bytes");
    }
    const ByteReader super(bytes.substr(0, length), true);
    const std::uint32_t count = super.u32(8, "count");
    if (count > kMaxBlobs) {
        throw MachOError("the code signature indexes " + std::to_string(count) + " blobs, more than the " +
                         std::to_string(kMaxBlobs) + " accepted");
    }
    super.require(kSuperBlobHeaderSize, std::uint64_t{count} * kBlobIndexSize, "code signature index");

    CodeSignature signature;
    std::optional<CodeDirectory> primary;
    std::vector<CodeDirectory> alternates;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = kSuperBlobHeaderSize + std::uint64_t{i} * kBlobIndexSize;
        const std::uint32_t slot = super.u32(at, "blob type");
        const std::uint32_t offset = super.u32(at + 4, "blob offset");
        const std::string where = "code signature blob " + std::to_string(i) + " (slot " + hex(slot) + ")";
        if (offset < kSuperBlobHeaderSize + std::uint64_t{count} * kBlobIndexSize || !super.fits(offset, kBlobHeaderSize)) {
            throw MachOError(where + " has an offset outside the signature: " + std::to_string(offset));
        }
        const std::uint32_t magic = super.u32(offset, "blob magic");
        const std::uint32_t blobLength = super.u32(offset + 4, "blob length");
        if (blobLength < kBlobHeaderSize || !super.fits(offset, blobLength)) {
            throw MachOError(where + " declares " + std::to_string(blobLength) + " bytes at offset " +
                             std::to_string(offset) + ", outside the signature's " + std::to_string(length));
        }
        const std::string_view blob = super.slice(offset, blobLength, "blob");
        const std::string_view payload = blob.substr(kBlobHeaderSize);
        signature.blobs_.push_back({slot, magic, blob});

        auto expect = [&](std::uint32_t wanted) {
            if (magic != wanted) throw MachOError(where + " has magic " + hex(magic) + ", expected " + hex(wanted));
        };
        auto codeDirectory = [&] {
            expect(kBlobCodeDirectory);
            try {
                return CodeDirectory::parse(blob);
            } catch (const MachOError& error) {
                throw MachOError(where + ": " + error.what());
            }
        };
        auto once = [&](bool seen) {
            if (seen) throw MachOError(where + " repeats a slot");
        };

        if (slot == kSlotCodeDirectory) {
            once(primary.has_value());
            primary = codeDirectory();
        } else if (slot >= kSlotAlternateCodeDirectories && slot < kSlotAlternateCodeDirectories + 5) {
            alternates.push_back(codeDirectory());
        } else if (slot == kSlotRequirements) {
            expect(kBlobRequirements);
            once(signature.requirements_.has_value());
            signature.requirements_ = Requirements{super.u32(offset + 8, "requirement count"), blobLength};
        } else if (slot == kSlotEntitlements) {
            expect(kBlobEntitlements);
            once(signature.entitlements_.has_value());
            signature.entitlements_ = payload;
        } else if (slot == kSlotDerEntitlements) {
            expect(kBlobDerEntitlements);
            once(signature.derEntitlements_.has_value());
            signature.derEntitlements_ = payload;
        } else if (slot == kSlotSignature) {
            expect(kBlobWrapper);
            once(signature.cms_.has_value());
            if (!payload.empty()) signature.cms_ = payload;
        }
    }
    if (!primary) throw MachOError("the code signature has no CodeDirectory");
    signature.codeDirectories_.push_back(std::move(*primary));
    for (CodeDirectory& cd : alternates) signature.codeDirectories_.push_back(std::move(cd));
    return signature;
}

} // namespace korvane::macho
