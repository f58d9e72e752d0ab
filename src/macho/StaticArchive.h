#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::macho {

// A static library ("!<arch>\n" archive) in the BSD form Apple's libtool
// writes: an optional symbol table first ("__.SYMDEF", "__.SYMDEF SORTED" or
// their _64 kinds, under a "#1/N" long name), then the members, each behind a
// 60-byte header and named either in the header (padded with spaces) or by
// "#1/N", the name in the N bytes after the header (padded with NULs). Each
// member starts on an even offset.
//
// parse reads the member list from a byte span the caller keeps alive, with
// every size checked against the span, and throws MachOError for anything
// outside that form or that the LLVM tools read in a way of their own: a
// member running past the end, a size or name length that is not plain
// decimal, a header without its terminator, bytes after the last member, a
// symbol table under a short name or anywhere but first, names that are
// empty, hold a NUL, a slash or (short names) an inner space, and more than
// kMaxMembers members.
class StaticArchive {
public:
    static constexpr std::string_view kMagic = "!<arch>\n";
    static constexpr std::size_t kHeaderSize = 60;
    static constexpr std::size_t kMaxMembers = 1u << 20;

    struct Member {
        std::string_view name;
        std::string_view bytes;   // the contents, after any long name
        std::uint64_t offset = 0; // of the member's header in the archive
    };

    static bool hasMagic(std::string_view bytes) { return bytes.starts_with(kMagic); }
    static StaticArchive parse(std::string_view bytes);

    // The members after the symbol table, in file order.
    const std::vector<Member>& members() const { return members_; }
    bool hasSymbolTable() const { return symbolTable_; }

private:
    std::vector<Member> members_;
    bool symbolTable_ = false;
};

} // namespace korvane::macho
