#include "support/UniversalBuilder.h"

#include "support/ByteWriter.h"
#include "support/MachOBuilder.h"

#include <stdexcept>

namespace korvane::test {

namespace detail {
constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kThinMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kSliceAlignPower = 14;
constexpr std::size_t kFatHeaderSize = 8;
constexpr std::size_t kFatArchSize = 20;
} // namespace detail

using namespace detail;

UniversalBuilder& UniversalBuilder::slice(std::string thinBytes)
{
    if (thinBytes.size() < 32 || readLe32(thinBytes, 0) != kThinMagic64) {
        throw std::invalid_argument("a universal slice must be a 64-bit little-endian Mach-O file");
    }
    const std::uint32_t cpuType = readLe32(thinBytes, 4);
    const std::uint32_t cpuSubtype = readLe32(thinBytes, 8);
    return slice(std::move(thinBytes), cpuType, cpuSubtype);
}

UniversalBuilder& UniversalBuilder::slice(std::string bytes, std::uint32_t cpuType, std::uint32_t cpuSubtype)
{
    // The tools refuse a universal file holding one architecture twice.
    for (const Slice& s : slices_) {
        if (s.cpuType == cpuType && s.cpuSubtype == cpuSubtype) {
            throw std::invalid_argument("a universal file cannot hold the same architecture twice");
        }
    }
    slices_.push_back({std::move(bytes), cpuType, cpuSubtype});
    return *this;
}

UniversalBuilder& UniversalBuilder::slice(const MachOBuilder& thin)
{
    return slice(thin.build());
}

std::string UniversalBuilder::build() const
{
    if (slices_.empty()) throw std::invalid_argument("a universal file needs at least one slice");
    const std::uint64_t alignment = std::uint64_t{1} << kSliceAlignPower;

    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = kFatHeaderSize + kFatArchSize * slices_.size();
    for (const Slice& s : slices_) {
        offset = alignUp(offset, alignment);
        offsets.push_back(offset);
        offset += s.bytes.size();
    }
    // FAT_MAGIC stores 32-bit offsets and sizes.
    checked32(offset, "universal file size");

    std::string out;
    out.reserve(offset);
    ByteWriter w(out);
    w.be32(kFatMagic);
    w.be32(static_cast<std::uint32_t>(slices_.size()));
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        w.be32(slices_[i].cpuType);
        w.be32(slices_[i].cpuSubtype);
        w.be32(static_cast<std::uint32_t>(offsets[i]));
        w.be32(static_cast<std::uint32_t>(slices_[i].bytes.size()));
        w.be32(kSliceAlignPower);
    }
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        w.padTo(offsets[i]);
        w.bytes(slices_[i].bytes);
    }
    return out;
}

} // namespace korvane::test
