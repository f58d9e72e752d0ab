#pragma once

#include "macho/MachOError.h"
#include "macho/MachOFile.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane::macho {

// The sections and the nlist symbol table of one thin Mach-O file, read with
// every offset checked. read() refuses (MachOError) a file whose load commands
// it does not know, whose segments, sections or link-edit tables lie outside
// the file or overlap, or whose symbols name a string or a section that does
// not exist: whoever needs an exact listing of such a file must ask a tool
// that knows more. It also refuses every file the LLVM tools call malformed
// for its load commands (a repeated command that may appear once, a dylib
// without LC_ID_DYLIB or another file with one, a section outside its
// segment's addresses, section contents that overlap other tables), so that
// no answer built on it lists what those tools refuse.
class SymbolTable {
public:
    // Caps: real binaries stay far below both.
    static constexpr std::uint32_t kMaxSymbols = 8 * 1024 * 1024;
    static constexpr std::uint32_t kMaxSections = 4096;

    struct Section {
        std::string_view segmentName;  // up to the first NUL of the 16 bytes
        std::string_view sectionName;
        std::uint64_t address = 0;
        std::uint64_t size = 0;
        std::uint32_t segment = 0; // index into segments()
        std::uint32_t fileOffset = 0; // of the contents; inside the file unless zero fill
        std::uint32_t flags = 0;
    };

    struct Segment {
        std::string_view name;     // up to the first NUL of the 16 bytes
        std::uint64_t address = 0; // vmaddr
        std::uint64_t fileOffset = 0;
        std::uint64_t fileSize = 0;
    };

    // The compressed dyld information of LC_DYLD_INFO(_ONLY): each table as
    // bytes of the file.
    struct DyldInfo {
        std::string_view rebase;
        std::string_view bind;
        std::string_view weakBind;
        std::string_view lazyBind;
        std::string_view exports;
    };

    struct Symbol {
        std::string_view name;
        std::uint8_t type = 0;         // n_type
        std::uint8_t section = 0;      // n_sect, 1-based; 0 for none
        std::uint16_t description = 0; // n_desc
        std::uint64_t value = 0;       // n_value
    };

    // n_type bits.
    static constexpr std::uint8_t kStab = 0xE0;
    static constexpr std::uint8_t kPrivateExternal = 0x10;
    static constexpr std::uint8_t kTypeMask = 0x0E;
    static constexpr std::uint8_t kExternal = 0x01;
    static constexpr std::uint8_t kUndefined = 0x0;
    static constexpr std::uint8_t kAbsolute = 0x2;
    static constexpr std::uint8_t kIndirect = 0xA;
    static constexpr std::uint8_t kPreboundUndefined = 0xC;
    static constexpr std::uint8_t kInSection = 0xE;

    // Header flag: the symbol table no longer lists every exported symbol.
    static constexpr std::uint32_t kNlistOutOfSyncWithDyldInfo = 0x04000000;
    static constexpr std::uint32_t kFileTypeKextBundle = 0xB;
    static constexpr std::uint32_t kFileTypeDylib = 0x6;
    static constexpr std::uint32_t kFileTypeDylibStub = 0x9;
    static constexpr std::uint32_t kFileTypeDsym = 0xA;

    static SymbolTable read(const MachOFile& file);

    // False when the file has no LC_SYMTAB at all.
    bool present() const { return present_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const std::optional<DyldInfo>& dyldInfo() const { return dyldInfo_; }
    // LC_DYLD_EXPORTS_TRIE or LC_DYLD_CHAINED_FIXUPS: dyld information in
    // the newer form, which tools of different ages read differently.
    bool hasNewerDyldInfo() const { return newerDyldInfo_; }
    // The address of the first segment that maps the start of the file and
    // has contents, the base dyld information is relative to; 0 without one.
    std::uint64_t baseAddress() const;
    const std::vector<Symbol>& symbols() const { return symbols_; }

    // The dylib load commands (LC_ID_DYLIB, LC_LOAD_DYLIB and its weak,
    // re-export, lazy and upward kinds) in file order.
    struct Dylib {
        std::uint32_t command = 0;
        std::string_view name;
        std::uint32_t currentVersion = 0;
        std::uint32_t compatibilityVersion = 0;
    };
    const std::vector<Dylib>& dylibs() const { return dylibs_; }
    // The dylibs a library ordinal counts: every kind but LC_ID_DYLIB.
    std::uint32_t libraryCount() const;

private:
    bool present_ = false;
    std::vector<Section> sections_;
    std::vector<Segment> segments_;
    std::optional<DyldInfo> dyldInfo_;
    bool newerDyldInfo_ = false;
    std::vector<Symbol> symbols_;
    std::vector<Dylib> dylibs_;
};

} // namespace korvane::macho
