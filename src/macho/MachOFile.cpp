/*
 * Recognises a thin Mach-O file by its magic read little-endian, which also gives its word size
 * and byte order: the byte-swapped magics mean the rest of the file is big-endian. parse then
 * reads the header with a reader in that order, checks that the declared load command area lies in
 * the file, and walks the commands one after another, each starting where the previous one's size
 * ends. Only LC_CODE_SIGNATURE is decoded further; every command is kept as a view, so the
 * caller's buffer must outlive the returned file.
 */
#include "macho/MachOFile.h"

#include "macho/detail/ByteReader.h"
#include "macho/detail/Format.h"

namespace korvane::macho {

using namespace detail;

namespace {

std::uint32_t littleEndianMagic(std::string_view bytes)
{
    if (bytes.size() < 4) return 0;
    return ByteReader(bytes, false).u32(0, "magic");
}

} // namespace

bool MachOFile::hasMagic(std::string_view bytes)
{
    const std::uint32_t magic = littleEndianMagic(bytes);
    return magic == kMagic32 || magic == kMagic64 || magic == kCigam32 || magic == kCigam64;
}

MachOFile MachOFile::parse(std::string_view bytes)
{
    const std::uint32_t magic = littleEndianMagic(bytes);
    // The magic was read above and hasMagic rereads it; if it is none of the four, nothing else is
    // read.
    if (!hasMagic(bytes)) throw MachOError("not a Mach-O file (no Mach-O magic number at offset 0)");

    MachOFile file;
    file.bytes_ = bytes;
    file.is64Bit_ = magic == kMagic64 || magic == kCigam64;
    file.bigEndian_ = magic == kCigam32 || magic == kCigam64;
    const ByteReader r(bytes, file.bigEndian_);
    const std::size_t headerSize = file.is64Bit_ ? kHeaderSize64 : kHeaderSize32;
    // The header must fit before any of its fields are read.
    r.require(0, headerSize, "Mach-O header");

    file.architecture_ = {r.u32(4, "cputype"), r.u32(8, "cpusubtype")};
    file.fileType_ = r.u32(12, "filetype");
    const std::uint32_t commandCount = r.u32(16, "ncmds");
    const std::uint32_t commandsSize = r.u32(20, "sizeofcmds");
    file.flags_ = r.u32(24, "flags");

    // Checked before reserve, so reserve never asks for more than kMaxLoadCommands entries.
    if (commandCount > kMaxLoadCommands) {
        throw MachOError("the header declares " + std::to_string(commandCount) +
                         " load commands, more than the " + std::to_string(kMaxLoadCommands) + " accepted");
    }
    // Because the whole area lies in the file, every read below that stays within commandsEnd is
    // also in bounds.
    r.require(headerSize, commandsSize, "load command area");
    const std::uint64_t commandsEnd = headerSize + std::uint64_t{commandsSize};

    std::uint64_t offset = headerSize;
    file.loadCommands_.reserve(commandCount);
    for (std::uint32_t i = 0; i < commandCount; ++i) {
        const std::string where = "load command " + std::to_string(i);
        // The command's own header must fit in the area before cmd and cmdsize are read.
        if (offset + kLoadCommandHeaderSize > commandsEnd) {
            throw MachOError(where + " at offset " + std::to_string(offset) + " starts past the load command area");
        }
        LoadCommand command;
        command.command = r.u32(offset, "cmd");
        command.size = r.u32(offset + 4, "cmdsize");
        command.offset = offset;
        const std::uint32_t alignment = file.is64Bit_ ? 8 : 4;
        // A size at least the header's size makes offset advance each pass; for example cmdsize 20
        // in a 64-bit file is refused, since 20 % 8 is 4.
        if (command.size < kLoadCommandHeaderSize || command.size % alignment != 0) {
            throw MachOError(where + " has an invalid size " + std::to_string(command.size));
        }
        if (offset + command.size > commandsEnd) {
            throw MachOError(where + " (" + std::to_string(command.size) + " bytes at offset " +
                             std::to_string(offset) + ") runs past the load command area");
        }
        command.bytes = r.slice(offset, command.size, "load command");

        // The kCmdRequiredByDyld bit is masked off so the command is recognised with or without
        // it.
        if ((command.command & ~kCmdRequiredByDyld) == kCmdCodeSignature) {
            if (command.size < kLinkeditDataCommandSize) {
                throw MachOError(where + " (LC_CODE_SIGNATURE) is shorter than its 16 fields' bytes");
            }
            if (file.codeSignature_) throw MachOError(where + " is a second LC_CODE_SIGNATURE");
            const LinkeditData data{r.u32(offset + 8, "dataoff"), r.u32(offset + 12, "datasize")};
            // Checked against the whole file, which is what lets codeSignatureBytes cut its range
            // without further checks.
            if (!r.fits(data.dataOffset, data.dataSize)) {
                throw MachOError("LC_CODE_SIGNATURE points at " + std::to_string(data.dataSize) +
                                 " bytes at offset " + std::to_string(data.dataOffset) +
                                 ", past the end of the file (" + std::to_string(bytes.size()) + " bytes)");
            }
            file.codeSignature_ = data;
        }
        file.loadCommands_.push_back(command);
        offset += command.size;
    }
    return file;
}

std::string_view MachOFile::codeSignatureBytes() const
{
    if (!codeSignature_) return {};
    return bytes_.substr(codeSignature_->dataOffset, codeSignature_->dataSize);
}

} // namespace korvane::macho
