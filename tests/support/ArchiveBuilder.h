#pragma once

#include <string>
#include <vector>

namespace korvane::test {

class MachOBuilder;

// Writes a static library ("!<arch>\n" archive) the way Apple's libtool
// does: a "__.SYMDEF SORTED" symbol table first, then each member under a
// "#1/N" long name padded with NULs so that its contents start 8-byte
// aligned, every member on an even offset. The symbol table lists no
// symbols (nm and otool never read it).
//
//   auto lib = ArchiveBuilder{}.member("a.o", MachOBuilder{}.object().definedSymbol("_a"))
//                              .member("b.o", MachOBuilder{}.object().undefinedSymbol("_a")).build();
class ArchiveBuilder {
public:
    enum class SymbolTable { sorted, unsorted, none };

    ArchiveBuilder& symbolTable(SymbolTable kind);
    ArchiveBuilder& member(std::string name, std::string bytes);
    ArchiveBuilder& member(std::string name, const MachOBuilder& file);
    // A member named in its header (at most 16 bytes, padded with spaces),
    // as the older short form writes it.
    ArchiveBuilder& shortNamedMember(std::string name, std::string bytes);

    std::string build() const;

private:
    struct Member {
        std::string name;
        std::string bytes;
        bool longName;
    };

    SymbolTable symbolTable_ = SymbolTable::sorted;
    std::vector<Member> members_;
};

} // namespace korvane::test
