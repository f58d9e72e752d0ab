#pragma once

#include <string>
#include <vector>

namespace korvane::test {

class MachOBuilder;

// Joins thin 64-bit Mach-O files into one universal file: a big-endian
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

    std::string build() const;

private:
    std::vector<std::string> slices_;
};

} // namespace korvane::test
