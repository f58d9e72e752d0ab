#pragma once

#include "macho/MachOError.h"
#include "macho/SymbolTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::macho {

// The export trie and the bind opcode streams of LC_DYLD_INFO, decoded with
// every read checked. Both refuse (MachOError) anything a linker does not
// write: an unknown opcode, flag or symbol kind, a loop or a dangling edge in
// the trie, a library ordinal past the dylibs the file loads, or a binding
// outside every section of its segment. Whoever needs an exact account of
// such a file must ask a tool that knows more, except for a trie that spells
// far more names than its size (MachOLimitError): no tool should list that.
namespace DyldInfoTables {

// Caps on what one file may list; real binaries stay far below them.
inline constexpr std::size_t kMaxEntries = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxNameLength = 64 * 1024;
// The names an export trie spells, all together, at most this many times the
// trie's own size; a trie that spells more is refused with MachOLimitError.
// Each export costs a trie at least seven bytes (edge, its end, child offset,
// the node's sizes, flags and address), so even long names that differ only
// in their last bytes stay far below it.
inline constexpr std::uint64_t kNameBytesPerTrieByte = 128;

// Export flags.
inline constexpr std::uint64_t kExportKindMask = 0x03;
inline constexpr std::uint64_t kExportKindRegular = 0x00;
inline constexpr std::uint64_t kExportKindThreadLocal = 0x01;
inline constexpr std::uint64_t kExportKindAbsolute = 0x02;
inline constexpr std::uint64_t kExportWeakDefinition = 0x04;
inline constexpr std::uint64_t kExportReexport = 0x08;
inline constexpr std::uint64_t kExportStubAndResolver = 0x10;

struct Export {
    std::string name;
    std::uint64_t flags = 0;
    std::uint64_t address = 0;  // not for re-exports
    std::uint64_t other = 0;    // the resolver's address, or a re-export's library ordinal
    std::string importName;     // a re-export's name in its library, when it differs
};

// Every terminal node of the trie, depth first. A node reached along several
// paths is listed once per path; a node on its own path is a loop. Throws
// MachOLimitError when the names together pass the budget above.
std::vector<Export> readExports(std::string_view trie, std::uint32_t libraryCount);

enum class BindKind { regular, weak, lazy };

inline constexpr std::uint8_t kBindNonWeakDefinition = 0x08;

struct Binding {
    std::string_view name; // a view into the opcode bytes
    std::uint8_t flags = 0;
};

// Every binding the stream makes, in order, with its symbol's name and flags.
// `table` gives the segments and sections the bound addresses must lie in;
// `wide` is true for a 64-bit file. Places are read as the LLVM tools read
// them, and checked where they check them: segment numbers count the groups
// of sections that name one segment (from 1 after a __PAGEZERO), offsets
// start at each group's first section, and every place set or reached must
// lie in a section, also where no binding follows. A stream those tools would
// read differently (offsets cut to 32 bits, a repeated binding of zero
// pointers, special library -3) is refused.
std::vector<Binding> readBindings(std::string_view opcodes, BindKind kind, const SymbolTable& table, bool wide);

} // namespace DyldInfoTables

} // namespace korvane::macho
