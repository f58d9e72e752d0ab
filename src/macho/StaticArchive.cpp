/*
 * Splits a "!<arch>\n" static archive into named members. Each member header is fixed-width text
 * holding a name field, a decimal size and a "`\n" terminator; the member's data follows the
 * header, and the next header starts on an even offset. A "#1/<length>" name is stored at the
 * front of the data and removed from the member's bytes. A __.SYMDEF symbol table is only recorded
 * as present, never listed as a member, and members are views into the caller's bytes.
 */
#include "macho/StaticArchive.h"

#include "macho/MachOError.h"

#include <string>

namespace korvane::macho {

namespace {

// Field widths and offsets inside one member header.
constexpr std::size_t kNameField = 16;
constexpr std::size_t kSizeAt = 48;
constexpr std::size_t kSizeField = 10;
constexpr std::size_t kTerminatorAt = 58;

[[noreturn]] void refuse(std::uint64_t at, const std::string& why)
{
    throw MachOError("archive member header at offset " + std::to_string(at) + ": " + why);
}

// Digits, then only spaces, with at least one digit: the one spelling of a
// number every archive reader agrees on.
std::uint64_t decimal(std::string_view field, std::uint64_t at, const char* what)
{
    // For example "1234" followed by spaces gives 1234, while a leading space, "12a" or an
    // all-space field is refused.
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(field[digits] - '0');
        ++digits;
    }
    if (digits == 0 || field.find_first_not_of(' ', digits) != std::string_view::npos) {
        refuse(at, std::string(what) + " is not a plain decimal number");
    }
    return value; // at most 13 digits: no overflow
}

// Only these four spellings are accepted; any other name starting with "__.SYMDEF" is refused
// below.
bool isSymbolTableName(std::string_view name)
{
    return name == "__.SYMDEF" || name == "__.SYMDEF SORTED" || name == "__.SYMDEF_64" ||
           name == "__.SYMDEF_64 SORTED";
}

} // namespace

StaticArchive StaticArchive::parse(std::string_view bytes)
{
    if (!hasMagic(bytes)) throw MachOError("not a static archive (no \"!<arch>\\n\" at offset 0)");
    StaticArchive archive;
    std::uint64_t at = kMagic.size();
    bool first = true;
    // Stops exactly at the end, since the padding check below never lets at pass bytes.size().
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeaderSize) refuse(at, "the header runs past the end of the archive");
        const std::string_view header = bytes.substr(static_cast<std::size_t>(at), kHeaderSize);
        if (header.substr(kTerminatorAt, 2) != "`\n") refuse(at, "the header does not end in \"`\\n\"");
        const std::uint64_t size = decimal(header.substr(kSizeAt, kSizeField), at, "the size");
        const std::uint64_t dataAt = at + kHeaderSize;
        // Compared against what remains rather than as dataAt + size, so a huge size cannot wrap
        // the sum.
        if (size > bytes.size() - dataAt) refuse(at, "the member runs past the end of the archive");
        std::string_view data = bytes.substr(static_cast<std::size_t>(dataAt), static_cast<std::size_t>(size));

        const std::string_view field = header.substr(0, kNameField);
        std::string_view name;
        bool longName = false;
        // For example "#1/20" takes the data's first 20 bytes as the name, drops trailing NULs
        // from it and leaves the member's data 20 bytes shorter.
        if (field.starts_with("#1/")) {
            longName = true;
            const std::uint64_t length = decimal(field.substr(3), at, "the long name's length");
            if (length > data.size()) refuse(at, "the long name runs past the member");
            name = data.substr(0, static_cast<std::size_t>(length));
            data.remove_prefix(static_cast<std::size_t>(length));
            while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        } else {
            // A short name is padded with spaces: "foo.o" followed by spaces gives "foo.o", while
            // "a b" is refused; a field with no space is taken whole.
            const std::size_t end = field.find(' ');
            name = field.substr(0, end);
            if (end != std::string_view::npos && field.find_first_not_of(' ', end) != std::string_view::npos) {
                refuse(at, "the name holds a space");
            }
        }
        if (name.empty()) refuse(at, "the name is empty");
        if (name.find('\0') != std::string_view::npos) refuse(at, "the name holds a NUL");
        if (name.find('/') != std::string_view::npos) refuse(at, "the name holds a slash");

        if (name.starts_with("__.SYMDEF")) {
            // A symbol table must be the first member and carry a long name; any other placement
            // or form is refused.
            if (!first || !longName || !isSymbolTableName(name)) refuse(at, "a symbol table in a form not read here");
            archive.symbolTable_ = true;
        } else {
            if (archive.members_.size() == kMaxMembers) {
                throw MachOError("the archive holds more than " + std::to_string(kMaxMembers) + " members");
            }
            // The member keeps the offset of its header, not of its data.
            archive.members_.push_back({name, data, at});
        }
        first = false;
        // The next header starts on an even offset; a padding byte the last
        // member needs must be there.
        at = dataAt + size + (size % 2);
        // dataAt + size is where the padding byte would sit, so an odd-sized last member must be
        // followed by one more byte.
        if (at > bytes.size()) refuse(dataAt + size, "the padding byte after the last member is missing");
    }
    return archive;
}

} // namespace korvane::macho
