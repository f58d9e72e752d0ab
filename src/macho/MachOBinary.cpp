/*
 * Tells a thin Mach-O file from a universal one by its first four bytes read big-endian, checks a
 * universal header's architecture entries, and parses each slice as a thin MachOFile. parse is the
 * entry point: thin input becomes one slice covering every byte at offset 0, while universal input
 * first goes through readUniversalHeader, so each slice range is already in bounds, aligned and
 * apart from the others before it is cut out. A slice's own parse error is rethrown with the slice
 * index and listed architecture in front. preferredSlice chooses among the parsed slices.
 */
#include "macho/MachOBinary.h"

#include "macho/detail/ByteReader.h"
#include "macho/detail/Format.h"

namespace korvane::macho {

using namespace detail;

namespace {

std::uint32_t bigEndianMagic(std::string_view bytes)
{
    // Fewer than four bytes give 0, which is none of the magics, so the checks answer false
    // instead of reading past the end.
    if (bytes.size() < 4) return 0;
    // Universal headers are stored big-endian whatever the slices' byte order, hence the fixed
    // `true`.
    return ByteReader(bytes, true).u32(0, "magic");
}

} // namespace

bool MachOBinary::hasMagic(std::string_view bytes)
{
    // MachOFile::hasMagic reads its magic little-endian and accepts both byte orders, so the two
    // checks together cover every accepted form.
    return hasUniversalMagic(bytes) || MachOFile::hasMagic(bytes);
}

bool MachOBinary::hasUniversalMagic(std::string_view bytes)
{
    const std::uint32_t magic = bigEndianMagic(bytes);
    return magic == kFatMagic || magic == kFatMagic64;
}

std::vector<MachOBinary::SliceEntry> MachOBinary::readUniversalHeader(std::string_view bytes)
{
    const std::uint32_t magic = bigEndianMagic(bytes);
    if (magic != kFatMagic && magic != kFatMagic64) throw MachOError("not a universal file");
    const ByteReader r(bytes, true);
    const bool wide = magic == kFatMagic64;
    const std::uint32_t count = r.u32(4, "nfat_arch");
    if (count == 0) throw MachOError("the universal header lists no architectures");
    // The cap keeps the entry table and the pairwise overlap loop below small; a header listing 33
    // architectures is refused before any entry is read.
    if (count > kMaxSlices) {
        throw MachOError("the universal header lists " + std::to_string(count) +
                         " architectures, more than the " + std::to_string(kMaxSlices) + " accepted");
    }
    const std::size_t entrySize = wide ? kFatArch64Size : kFatArchSize;
    // Computed in 64 bits so count times entrySize cannot wrap; the whole entry table must lie in
    // the file before any entry is read.
    const std::uint64_t headerEnd = kFatHeaderSize + std::uint64_t{count} * entrySize;
    r.require(0, headerEnd, "universal header");

    std::vector<SliceEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = kFatHeaderSize + std::uint64_t{i} * entrySize;
        const std::string where = "universal slice " + std::to_string(i);
        Architecture architecture{r.u32(at, "cputype"), r.u32(at + 4, "cpusubtype")};
        // In a 64-bit entry, offset and size widen to eight bytes, which moves size to at + 16 and
        // align to at + 24.
        const std::uint64_t offset = wide ? r.u64(at + 8, "offset") : r.u32(at + 8, "offset");
        const std::uint64_t size = wide ? r.u64(at + 16, "size") : r.u32(at + 12, "size");
        const std::uint32_t align = r.u32(at + (wide ? 24 : 16), "align");
        // A slice may not begin before the end of the entry table, so slice bytes never alias
        // header bytes.
        if (offset < headerEnd) throw MachOError(where + " starts inside the universal header");
        if (!r.fits(offset, size)) {
            throw MachOError(where + " (" + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                             ") runs past the end of the file (" + std::to_string(bytes.size()) + " bytes)");
        }
        // Capping align first keeps the shift below defined; without it an align of 64 or more
        // would shift past the width of the type.
        if (align > kMaxSliceAlignment) {
            throw MachOError(where + " asks for an alignment of 2^" + std::to_string(align) + ", more than 2^" +
                             std::to_string(kMaxSliceAlignment));
        }
        // For example, align 12 needs a multiple of 4096: offset 0x4000 passes, 0x4800 leaves
        // 0x800 and is refused.
        if (offset % (std::uint64_t{1} << align) != 0) {
            throw MachOError(where + " at offset " + std::to_string(offset) + " is not aligned to 2^" +
                             std::to_string(align));
        }
        for (const SliceEntry& other : entries) {
            // The capability bits (the subtype's top byte) do not make
            // another architecture.
            if (other.architecture.cpuType == architecture.cpuType &&
                (other.architecture.cpuSubtype & 0x00FFFFFF) == (architecture.cpuSubtype & 0x00FFFFFF)) {
                throw MachOError(where + " repeats the architecture " + architecture.name());
            }
            // Ranges are half-open, so slices that touch end to start, such as [0x4000, 0x8000)
            // and [0x8000, 0xC000), count as apart.
            const bool apart = offset + size <= other.offset || other.offset + other.size <= offset;
            // A zero-size slice starting where another starts passes the interval test (offset + 0
            // <= other.offset), so that case is refused on its own.
            if (!apart || (size == 0 && offset == other.offset) || (other.size == 0 && offset == other.offset)) {
                throw MachOError(where + " overlaps the slice at offset " + std::to_string(other.offset));
            }
        }
        entries.push_back({architecture, offset, size});
    }
    return entries;
}

MachOBinary MachOBinary::parse(std::string_view bytes)
{
    MachOBinary binary;
    if (!hasUniversalMagic(bytes)) {
        MachOFile file = MachOFile::parse(bytes);
        const Architecture architecture = file.architecture();
        binary.slices_.push_back({architecture, 0, bytes.size(), std::move(file)});
        return binary;
    }

    binary.universal_ = true;
    const std::vector<SliceEntry> entries = readUniversalHeader(bytes);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SliceEntry& entry = entries[i];
        const std::string where = "universal slice " + std::to_string(i);
        // The range was checked by readUniversalHeader, so substr never clamps here.
        const std::string_view sliceBytes = bytes.substr(entry.offset, entry.size);
        // The immediately invoked lambda lets the catch rebuild the message while file is still
        // initialized straight from the return.
        MachOFile file = [&] {
            try {
                return MachOFile::parse(sliceBytes);
            } catch (const MachOError& error) {
                throw MachOError(where + " (" + entry.architecture.name() + "): " + error.what());
            }
        }();
        // Only the CPU type is compared, so a slice listed with one subtype of a CPU but holding
        // another subtype of it is accepted.
        if (file.architecture().cpuType != entry.architecture.cpuType) {
            throw MachOError(where + " is listed as " + entry.architecture.name() + " but holds " +
                             file.architecture().name());
        }
        binary.slices_.push_back({entry.architecture, entry.offset, entry.size, std::move(file)});
    }
    return binary;
}

const MachOBinary::Slice& MachOBinary::preferredSlice() const
{
    // First pass: arm64 whose subtype, capability bits masked off, is not 2 (arm64e); the second
    // pass then takes any arm64 slice.
    for (const Slice& slice : slices_) {
        if (slice.architecture.cpuType == Architecture::kCpuTypeArm64 &&
            (slice.architecture.cpuSubtype & 0x00FFFFFF) != 2) {
            return slice;
        }
    }
    for (const Slice& slice : slices_) {
        if (slice.architecture.cpuType == Architecture::kCpuTypeArm64) return slice;
    }
    // After parse, slices_ holds at least one slice: a thin file adds one and a universal header
    // must list at least one.
    return slices_.front();
}

} // namespace korvane::macho
