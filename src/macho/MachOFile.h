#pragma once

#include "macho/Architecture.h"
#include "macho/LoadCommand.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane::macho {

// One thin Mach-O file (32- or 64-bit, either byte order) read from a byte
// span the caller keeps alive. Parsing checks the header, walks every load
// command within its declared area and reads the commands this library knows;
// it throws MachOError for anything truncated, inconsistent or past a cap.
class MachOFile {
public:
    // At most this many load commands; real files have a few dozen.
    static constexpr std::uint32_t kMaxLoadCommands = 4096;

    struct LinkeditData {
        std::uint32_t dataOffset = 0;
        std::uint32_t dataSize = 0;
    };

    static MachOFile parse(std::string_view bytes);
    // True when the first four bytes are a thin Mach-O magic number.
    static bool hasMagic(std::string_view bytes);

    const Architecture& architecture() const { return architecture_; }
    bool is64Bit() const { return is64Bit_; }
    bool isBigEndian() const { return bigEndian_; }
    std::uint32_t fileType() const { return fileType_; }
    std::uint32_t flags() const { return flags_; }
    const std::vector<LoadCommand>& loadCommands() const { return loadCommands_; }

    // LC_CODE_SIGNATURE, if present; its range lies inside the file.
    const std::optional<LinkeditData>& codeSignatureCommand() const { return codeSignature_; }
    // The bytes LC_CODE_SIGNATURE points at, or empty when there is none.
    std::string_view codeSignatureBytes() const;

    std::string_view bytes() const { return bytes_; }

private:
    std::string_view bytes_;
    Architecture architecture_;
    bool is64Bit_ = false;
    bool bigEndian_ = false;
    std::uint32_t fileType_ = 0;
    std::uint32_t flags_ = 0;
    std::vector<LoadCommand> loadCommands_;
    std::optional<LinkeditData> codeSignature_;
};

} // namespace korvane::macho
