#pragma once

#include "macho/Architecture.h"
#include "macho/MachOFile.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::macho {

// A Mach-O file as found on disk: thin, or universal (FAT_MAGIC or
// FAT_MAGIC_64) with one thin file per architecture. Every slice is parsed;
// a slice that is out of bounds, overlaps the header or another slice, is
// misaligned, repeats an architecture (capability bits aside), is not Mach-O
// or does not hold the architecture its entry names makes parse throw
// MachOError.
class MachOBinary {
public:
    static constexpr std::uint32_t kMaxSlices = 32;
    // A slice's alignment is at most 2^15, and its offset a multiple of it.
    static constexpr std::uint32_t kMaxSliceAlignment = 15;

    struct Slice {
        Architecture architecture;
        std::uint64_t offset = 0;  // 0 for a thin file
        std::uint64_t size = 0;
        MachOFile file;
    };

    // One architecture's entry of a universal header.
    struct SliceEntry {
        Architecture architecture;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    static MachOBinary parse(std::string_view bytes);
    // True for a thin Mach-O magic or a universal magic.
    static bool hasMagic(std::string_view bytes);
    // True for a universal magic (FAT_MAGIC or FAT_MAGIC_64).
    static bool hasUniversalMagic(std::string_view bytes);
    // The entries of a universal header, with every check parse makes of
    // them (count, bounds, alignment, overlap, repeated architectures) but
    // none of the slices' contents; throws MachOError.
    static std::vector<SliceEntry> readUniversalHeader(std::string_view bytes);

    bool isUniversal() const { return universal_; }
    const std::vector<Slice>& slices() const { return slices_; }
    // The slice a display shows: arm64 when present, else arm64e, else the
    // first.
    const Slice& preferredSlice() const;

private:
    bool universal_ = false;
    std::vector<Slice> slices_;
};

} // namespace korvane::macho
