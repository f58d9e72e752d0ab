// The symbol-table, static archive and bitcode module readers and the
// in-process answers for nm -g, otool -L and strings built on them, with the
// dyld information tables nm reads. Any crash, sanitizer report or exception other than the
// reader's own error is a finding; input the answers do not fully know must
// come back as "ask the real tool", never as a guess that breaks.
#include "core/process/NativeToolRunner.h"
#include "macho/BitcodeModule.h"
#include "macho/DyldInfoTables.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "macho/StaticArchive.h"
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
                // The dyld information tables, and the same bytes read as
                // each table, so that the opcode readers see every shape.
                const std::string_view raw = bytes.substr(0, 4096);
                for (const std::string_view trie : {table.dyldInfo() ? table.dyldInfo()->exports : raw, raw}) {
                    try {
                        for (const auto& e : macho::DyldInfoTables::readExports(trie, table.libraryCount())) {
                            touched += e.name.size();
                        }
                    } catch (const macho::MachOError&) {
                    }
                }
                using Kind = macho::DyldInfoTables::BindKind;
                for (const Kind kind : {Kind::regular, Kind::lazy, Kind::weak}) {
                    try {
                        touched += macho::DyldInfoTables::readBindings(raw, kind, table, slice.file.is64Bit()).size();
                    } catch (const macho::MachOError&) {
                    }
                }
            } catch (const macho::MachOError&) {
            }
        }
        if (touched == SIZE_MAX) __builtin_trap();
    } catch (const macho::MachOError&) {
    }
    // An archive's members, each read as the answers read it; the answers
    // below walk the same members (and a universal file's archive slices).
    try {
        const macho::StaticArchive archive = macho::StaticArchive::parse(bytes);
        std::size_t total = 0;
        for (const auto& member : archive.members()) {
            if (member.bytes.data() < bytes.data() || member.bytes.data() + member.bytes.size() > bytes.data() + bytes.size()) {
                __builtin_trap();
            }
            total += member.name.size() + member.bytes.size();
        }
        if (total == SIZE_MAX) __builtin_trap();
    } catch (const macho::MachOError&) {
    }
    // The same bytes as the bitcode an object file embeds.
    try {
        const macho::BitcodeModule module = macho::BitcodeModule::read(bytes);
        std::size_t names = 0;
        for (const auto& value : module.globalValues()) names += value.name.size();
        if (names == SIZE_MAX) __builtin_trap();
    } catch (const macho::MachOError&) {
    }
    // A trie that spells far more names than its size is the one refusal
    // that is not "ask the real tool": the file is unreadable.
    for (const bool all : {false, true}) {
        try {
            (void)NativeToolRunner::nmOutput("/fuzz", bytes, all);
        } catch (const macho::MachOLimitError&) {
        }
    }
    (void)NativeToolRunner::otoolOutput("/fuzz", bytes);
    (void)NativeToolRunner::stringsOutput(bytes);
    return 0;
}
