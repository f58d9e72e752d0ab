#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::test {

class MachOBuilder;

// Joins thin 64-bit Mach-O files (or static archives of them) into one universal file: a big-endian
// FAT_MAGIC header, then each slice on a 2^14 boundary, in call order.
//
//   auto fat = UniversalBuilder{}.slice(MachOBuilder{}.arm64())
//                                .slice(MachOBuilder{}.x86_64()).build();
class UniversalBuilder {
public:
    // The slice's CPU type and subtype are read from its own header. Anything
    // but a 64-bit Mach-O, or a second slice of an architecture already
    // present, is refused with std::invalid_argument.
    UniversalBuilder& slice(std::string thinBytes);
    UniversalBuilder& slice(const MachOBuilder& thin);
    // Any bytes (a static archive, say) as the slice of the given CPU type
    // and subtype, as written in the header.
    UniversalBuilder& slice(std::string bytes, std::uint32_t cpuType, std::uint32_t cpuSubtype);

    std::string build() const;

private:
    struct Slice {
        std::string bytes;
        std::uint32_t cpuType;
        std::uint32_t cpuSubtype;
    };
    std::vector<Slice> slices_;
};

} // namespace korvane::test
