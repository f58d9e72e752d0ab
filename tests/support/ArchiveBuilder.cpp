#include "support/ArchiveBuilder.h"

#include "support/MachOBuilder.h"

#include <stdexcept>
#include <string_view>

namespace korvane::test {

namespace {

std::string field(std::string_view value, std::size_t width)
{
    if (value.size() > width) throw std::length_error("an archive header field is too long: " + std::string(value));
    return std::string(value) + std::string(width - value.size(), ' ');
}

// The 60-byte header: name, date, owner, group, mode, size, terminator.
std::string header(std::string_view name, std::size_t size)
{
    return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("100644", 8) +
           field(std::to_string(size), 10) + "`\n";
}

void append(std::string& out, const std::string& name, const std::string& bytes, bool longName)
{
    if (longName) {
        // The name padded with NULs to put the contents on an 8-byte
        // boundary of the archive (headers start on even offsets only).
        std::string padded = name + '\0';
        while ((out.size() + 60 + padded.size()) % 8 != 0) padded += '\0';
        out += header("#1/" + std::to_string(padded.size()), padded.size() + bytes.size());
        out += padded;
    } else {
        out += header(name, bytes.size());
    }
    out += bytes;
    if (out.size() % 2 != 0) out += '\n';
}

} // namespace

ArchiveBuilder& ArchiveBuilder::symbolTable(SymbolTable kind)
{
    symbolTable_ = kind;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::member(std::string name, std::string bytes)
{
    if (name.empty() || name.find('\0') != std::string::npos) throw std::invalid_argument("a bad member name");
    members_.push_back({std::move(name), std::move(bytes), true});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::member(std::string name, const MachOBuilder& file)
{
    return member(std::move(name), file.build());
}

ArchiveBuilder& ArchiveBuilder::shortNamedMember(std::string name, std::string bytes)
{
    if (name.empty() || name.size() > 16 || name.find_first_of(std::string(" \0", 2)) != std::string::npos) {
        throw std::invalid_argument("a short member name has 1 to 16 bytes and no space or NUL");
    }
    members_.push_back({std::move(name), std::move(bytes), false});
    return *this;
}

std::string ArchiveBuilder::build() const
{
    std::string out = "!<arch>\n";
    if (symbolTable_ != SymbolTable::none) {
        // An empty ranlib table: its size, then the string table's size.
        append(out, symbolTable_ == SymbolTable::sorted ? "__.SYMDEF SORTED" : "__.SYMDEF", std::string(8, '\0'),
               true);
    }
    for (const Member& m : members_) append(out, m.name, m.bytes, m.longName);
    return out;
}

} // namespace korvane::test
