// The symbol-table reader and the in-process answers for nm -g, otool -L and
// strings built on it. Any crash, sanitizer report or exception other than the
// reader's own error is a finding; input the answers do not fully know must
// come back as "ask the real tool", never as a guess that breaks.
#include "core/process/NativeToolRunner.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "macho/SymbolTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const macho::MachOBinary binary = macho::MachOBinary::parse(bytes);
        std::size_t touched = 0;
        for (const macho::MachOBinary::Slice& slice : binary.slices()) {
            try {
                const macho::SymbolTable table = macho::SymbolTable::read(slice.file);
                for (const auto& symbol : table.symbols()) touched += symbol.name.size();
                for (const auto& section : table.sections()) touched += section.sectionName.size();
                for (const auto& dylib : table.dylibs()) touched += dylib.name.size();
            } catch (const macho::MachOError&) {
            }
        }
        if (touched == SIZE_MAX) __builtin_trap();
    } catch (const macho::MachOError&) {
    }
    (void)NativeToolRunner::nmOutput("/fuzz", bytes, false);
    (void)NativeToolRunner::nmOutput("/fuzz", bytes, true);
    (void)NativeToolRunner::otoolOutput("/fuzz", bytes);
    (void)NativeToolRunner::stringsOutput(bytes);
    return 0;
}
