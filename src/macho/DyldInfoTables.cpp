#include "macho/DyldInfoTables.h"

#include <optional>
#include <unordered_set>
#include <utility>

namespace korvane::macho::DyldInfoTables {

namespace {

[[noreturn]] void refuse(const std::string& why)
{
    throw MachOError(why);
}

// A cursor over one table, reading the variable-length numbers and strings
// the tables are made of.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t at, const char* table) : bytes_(bytes), at_(at), table_(table) {}

    bool atEnd() const { return at_ >= bytes_.size(); }
    std::size_t position() const { return at_; }

    std::uint8_t byte()
    {
        if (atEnd()) fail("ends early");
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }

    std::uint64_t uleb()
    {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = byte();
            if (shift >= 64 || (shift == 63 && (b & 0x7F) > 1)) fail("holds a number too large");
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
        }
    }

    std::int64_t sleb()
    {
        std::int64_t value = 0;
        unsigned shift = 0;
        std::uint8_t b = 0;
        do {
            b = byte();
            if (shift >= 64) fail("holds a number too large");
            value |= static_cast<std::int64_t>(static_cast<std::uint64_t>(b & 0x7F) << shift);
            shift += 7;
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40)) value |= static_cast<std::int64_t>(~std::uint64_t{0} << shift);
        return value;
    }

    std::string_view cString()
    {
        const std::string_view rest = bytes_.substr(std::min(at_, bytes_.size()));
        const auto end = rest.find('\0');
        if (end == std::string_view::npos) fail("holds a name without its end");
        if (end > kMaxNameLength) fail("holds a name longer than " + std::to_string(kMaxNameLength) + " bytes");
        at_ += end + 1;
        return rest.substr(0, end);
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        refuse(std::string(table_) + " " + what + " at offset " + std::to_string(at_));
    }

private:
    std::string_view bytes_;
    std::size_t at_;
    const char* table_;
};

} // namespace

std::vector<Export> readExports(std::string_view trie, std::uint32_t libraryCount)
{
    std::vector<Export> exports;
    if (trie.empty()) return exports;
    struct Pending {
        std::size_t node;
        std::string prefix;
    };
    std::vector<Pending> stack{{0, {}}};
    std::unordered_set<std::size_t> visited;
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(pending.node).second) refuse("the export trie has a loop");
        Cursor c(trie, pending.node, "the export trie");
        const std::uint64_t terminalSize = c.uleb();
        const std::size_t childrenAt = c.position() + terminalSize;
        if (terminalSize > trie.size() || childrenAt > trie.size()) c.fail("has a node past its end");
        if (terminalSize != 0) {
            Export e;
            e.name = pending.prefix;
            e.flags = c.uleb();
            if (e.flags & ~std::uint64_t{0x1F}) c.fail("has unknown export flags");
            if ((e.flags & kExportKindMask) > kExportKindAbsolute) c.fail("has an unknown export kind");
            if (e.flags & kExportReexport) {
                if (e.flags & kExportStubAndResolver) c.fail("has a re-export with a resolver");
                e.other = c.uleb();
                if (e.other == 0 || e.other > libraryCount) c.fail("names a library that is not loaded");
                e.importName = std::string(c.cString());
            } else {
                e.address = c.uleb();
                if (e.flags & kExportStubAndResolver) e.other = c.uleb();
            }
            if (c.position() != childrenAt) c.fail("has an export whose size does not match");
            if (exports.size() >= kMaxEntries) c.fail("lists too many exports");
            exports.push_back(std::move(e));
        }
        Cursor children(trie, childrenAt, "the export trie");
        const std::uint8_t count = children.byte();
        std::vector<Pending> found;
        for (std::uint8_t i = 0; i < count; ++i) {
            const std::string_view edge = children.cString();
            if (edge.empty()) children.fail("has an empty edge");
            const std::uint64_t child = children.uleb();
            if (child == 0 || child >= trie.size()) children.fail("has an edge to no node");
            if (pending.prefix.size() + edge.size() > kMaxNameLength) children.fail("holds too long a name");
            found.push_back({static_cast<std::size_t>(child), pending.prefix + std::string(edge)});
        }
        // Depth first, children in their stored order.
        for (auto it = found.rbegin(); it != found.rend(); ++it) stack.push_back(std::move(*it));
    }
    return exports;
}

std::vector<Binding> readBindings(std::string_view opcodes, BindKind kind, const SymbolTable& table, bool wide)
{
    constexpr std::uint8_t kDone = 0x00;
    constexpr std::uint8_t kSetDylibOrdinalImm = 0x10;
    constexpr std::uint8_t kSetDylibOrdinalUleb = 0x20;
    constexpr std::uint8_t kSetDylibSpecialImm = 0x30;
    constexpr std::uint8_t kSetSymbol = 0x40;
    constexpr std::uint8_t kSetType = 0x50;
    constexpr std::uint8_t kSetAddend = 0x60;
    constexpr std::uint8_t kSetSegmentAndOffset = 0x70;
    constexpr std::uint8_t kAddAddress = 0x80;
    constexpr std::uint8_t kDoBind = 0x90;
    constexpr std::uint8_t kDoBindAddAddressUleb = 0xA0;
    constexpr std::uint8_t kDoBindAddAddressScaled = 0xB0;
    constexpr std::uint8_t kDoBindTimesSkipping = 0xC0;

    const char* name = kind == BindKind::regular ? "the bind table"
                       : kind == BindKind::weak  ? "the weak bind table"
                                                 : "the lazy bind table";
    const std::uint64_t pointerSize = wide ? 8 : 4;
    const std::uint32_t libraryCount = table.libraryCount();
    const auto& segments = table.segments();
    const auto& sections = table.sections();

    std::vector<Binding> bindings;
    Cursor c(opcodes, 0, name);
    std::optional<std::string_view> symbol;
    std::uint8_t symbolFlags = 0;
    bool ordinalSet = false;
    std::optional<std::uint32_t> segment;
    std::uint64_t offset = 0;

    // The pointer at `offset` of the segment must lie wholly in one of its sections.
    const auto bind = [&] {
        if (!symbol) c.fail("binds before naming a symbol");
        if (kind != BindKind::weak && !ordinalSet) c.fail("binds before naming a library");
        if (!segment) c.fail("binds before naming a segment");
        const std::uint64_t base = segments[*segment].address;
        bool inside = false;
        for (const auto& section : sections) {
            if (section.segment != *segment || section.address < base) continue;
            const std::uint64_t start = section.address - base;
            if (offset >= start && offset - start < section.size) {
                if (section.size - (offset - start) < pointerSize) c.fail("binds across a section's end");
                inside = true;
                break;
            }
        }
        if (!inside) c.fail("binds outside every section");
        if (bindings.size() >= kMaxEntries) c.fail("lists too many bindings");
        bindings.push_back({*symbol, symbolFlags});
    };

    while (!c.atEnd()) {
        const std::uint8_t op = c.byte();
        const std::uint8_t opcode = op & 0xF0;
        const std::uint8_t immediate = op & 0x0F;
        switch (opcode) {
        case kDone:
            if (kind != BindKind::lazy) return bindings;
            break; // lazy bindings are separated by it
        case kSetDylibOrdinalImm:
        case kSetDylibOrdinalUleb: {
            if (kind == BindKind::weak) c.fail("sets a library in weak bindings");
            const std::uint64_t ordinal = opcode == kSetDylibOrdinalImm ? immediate : c.uleb();
            if (ordinal > libraryCount) c.fail("names a library that is not loaded");
            ordinalSet = true;
            break;
        }
        case kSetDylibSpecialImm: {
            if (kind == BindKind::weak) c.fail("sets a library in weak bindings");
            // 0 or a negative number in four bits: -1 to -3 are the special libraries.
            if (immediate != 0 && immediate < 0x0D) c.fail("names an unknown special library");
            ordinalSet = true;
            break;
        }
        case kSetSymbol:
            symbol = c.cString();
            symbolFlags = immediate;
            if (immediate & ~(0x01 | kBindNonWeakDefinition)) c.fail("has unknown symbol flags");
            if (kind == BindKind::weak && (immediate & kBindNonWeakDefinition)) {
                // A strong definition: listed, never bound.
                bindings.push_back({*symbol, symbolFlags});
            }
            break;
        case kSetType:
            if (immediate < 1 || immediate > 3) c.fail("has an unknown binding type");
            break;
        case kSetAddend: (void)c.sleb(); break;
        case kSetSegmentAndOffset:
            if (immediate >= segments.size()) c.fail("names a segment that does not exist");
            segment = immediate;
            offset = c.uleb();
            break;
        case kAddAddress: offset += c.uleb(); break;
        case kDoBind:
            bind();
            offset += pointerSize;
            break;
        case kDoBindAddAddressUleb:
            if (kind == BindKind::lazy) c.fail("has an opcode lazy bindings do not use");
            bind();
            offset += pointerSize + c.uleb();
            break;
        case kDoBindAddAddressScaled:
            if (kind == BindKind::lazy) c.fail("has an opcode lazy bindings do not use");
            bind();
            offset += pointerSize + std::uint64_t{immediate} * pointerSize;
            break;
        case kDoBindTimesSkipping: {
            if (kind == BindKind::lazy) c.fail("has an opcode lazy bindings do not use");
            const std::uint64_t count = c.uleb();
            const std::uint64_t skip = c.uleb();
            if (count > kMaxEntries) c.fail("lists too many bindings");
            for (std::uint64_t i = 0; i < count; ++i) {
                bind();
                offset += pointerSize + skip;
            }
            break;
        }
        default: c.fail("has an unknown opcode");
        }
    }
    return bindings;
}

} // namespace korvane::macho::DyldInfoTables
