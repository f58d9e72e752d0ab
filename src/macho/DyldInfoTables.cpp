#include "macho/DyldInfoTables.h"

#include <algorithm>
#include <optional>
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
    // Depth first, children in their stored order, with one name that grows
    // and shrinks along the path (no copy of a prefix per pending child). A
    // node may be reached along several paths, as the tools allow; only a
    // node already on the current path is a loop. Every name listed counts
    // against a budget proportional to the trie's size, which also bounds the
    // walk: each path ends in an export whose name is at least as long.
    struct Frame {
        std::size_t node;
        std::size_t next;      // the next child's edge
        std::uint8_t remaining; // children not yet visited
        std::size_t nameLength; // the name's length at this node
    };
    const std::uint64_t budget = kNameBytesPerTrieByte * std::uint64_t{trie.size()};
    std::uint64_t spelled = 0;
    std::vector<Frame> path;
    std::vector<bool> onPath(trie.size(), false);
    std::string name;

    const auto enter = [&](std::size_t node) {
        Cursor c(trie, node, "the export trie");
        const std::uint64_t terminalSize = c.uleb();
        const std::size_t childrenAt = c.position() + terminalSize;
        if (terminalSize > trie.size() || childrenAt >= trie.size()) c.fail("has a node past its end");
        if (terminalSize != 0) {
            Export e;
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
            spelled += name.size();
            if (spelled > budget) {
                throw MachOLimitError("the export trie (" + std::to_string(trie.size()) +
                                      " bytes) spells more than " + std::to_string(budget) +
                                      " bytes of names, " + std::to_string(kNameBytesPerTrieByte) +
                                      " times its size; no real binary does");
            }
            e.name = name;
            exports.push_back(std::move(e));
        }
        const auto count = static_cast<std::uint8_t>(trie[childrenAt]);
        if (count == 0 && terminalSize == 0) c.fail("has a node that neither exports nor branches");
        onPath[node] = true;
        path.push_back({node, childrenAt + 1, count, name.size()});
    };

    enter(0);
    while (!path.empty()) {
        Frame& top = path.back();
        if (top.remaining == 0) {
            onPath[top.node] = false;
            path.pop_back();
            continue;
        }
        Cursor children(trie, top.next, "the export trie");
        const std::string_view edge = children.cString();
        if (edge.empty()) children.fail("has an empty edge");
        const std::uint64_t child = children.uleb();
        if (child == 0 || child >= trie.size()) children.fail("has an edge to no node");
        if (onPath[child]) children.fail("has a loop");
        if (top.nameLength + edge.size() > kMaxNameLength) children.fail("holds too long a name");
        top.next = children.position();
        --top.remaining;
        name.resize(top.nameLength);
        name += edge;
        enter(static_cast<std::size_t>(child)); // may reallocate path: top is not used after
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

    // Segment numbers and offsets as the LLVM tools count them: sections in
    // file order, grouped by the segment name each section states, numbered
    // from 1 when a __PAGEZERO segment exists, each group's offsets measured
    // from its first section's address (not from the segment's own address).
    struct Placed {
        std::uint32_t segment;
        std::uint64_t offset; // in its segment
        std::uint64_t size;
    };
    std::vector<Placed> placed;
    std::uint32_t segmentCount = 0;
    {
        const auto& segments = table.segments();
        const bool pageZero = std::any_of(segments.begin(), segments.end(),
                                          [](const SymbolTable::Segment& s) { return s.name == "__PAGEZERO"; });
        segmentCount = pageZero ? 1 : 0;
        std::optional<std::string_view> current;
        std::uint64_t start = 0;
        for (const auto& section : table.sections()) {
            if (!current || section.segmentName != *current) {
                ++segmentCount;
                current = section.segmentName;
                start = section.address;
            }
            // A section placed before its group's first one: the tools'
            // unsigned arithmetic would wrap where this reader would not.
            if (section.address < start) refuse(std::string(name) + ": a section lies before its segment's first");
            placed.push_back({segmentCount - 1, section.address - start, section.size});
        }
    }

    std::vector<Binding> bindings;
    Cursor c(opcodes, 0, name);
    std::optional<std::string_view> symbol;
    std::uint8_t symbolFlags = 0;
    bool ordinalSet = false;
    std::optional<std::uint32_t> segment;
    std::uint64_t offset = 0;

    // `count` pointers from `at`, `skip` bytes apart, must each lie wholly in
    // one section of the segment. Offsets the tools would cut to 32 bits are
    // refused outright.
    const auto check = [&](std::uint64_t at, std::uint64_t count, std::uint64_t skip) {
        if (!segment) c.fail("names no segment before using one");
        if (*segment >= segmentCount) c.fail("names a segment that does not exist");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t start = at + i * (pointerSize + skip);
            if (start > 0xFFFF'FFF0u) c.fail("binds past 4 GiB into a segment");
            bool inside = false;
            for (const Placed& p : placed) {
                if (p.segment != *segment || start < p.offset || start - p.offset >= p.size) continue;
                if (p.size - (start - p.offset) < pointerSize) c.fail("binds across a section's end");
                inside = true;
                break;
            }
            if (!inside) c.fail("binds outside every section");
        }
    };
    const auto requireBindable = [&] {
        if (!symbol || symbol->empty()) c.fail("binds before naming a symbol");
        if (kind != BindKind::weak && !ordinalSet) c.fail("binds before naming a library");
    };
    const auto emit = [&] {
        if (bindings.size() >= kMaxEntries) c.fail("lists too many bindings");
        bindings.push_back({*symbol, symbolFlags});
    };

    // The tools move to the next place only when they go on reading after a
    // listed entry, by the amount the last binding opcode set: a strong
    // definition listed in the weak table repeats the last step. Mirrored
    // here, so that every place checked is the one they check.
    std::uint64_t step = 0;
    bool listed = false;
    while (true) {
        if (listed) {
            offset += step;
            listed = false;
        }
        if (c.atEnd()) break;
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
            // 0 or a negative number in four bits: -1 and -2 are the special
            // libraries every tool release knows (-3 is newer).
            if (immediate != 0 && immediate < 0x0E) c.fail("names an unknown special library");
            ordinalSet = true;
            break;
        }
        case kSetSymbol:
            symbol = c.cString();
            symbolFlags = immediate;
            if (immediate & ~(0x01 | kBindNonWeakDefinition)) c.fail("has unknown symbol flags");
            if (kind == BindKind::weak && (immediate & kBindNonWeakDefinition)) {
                // A strong definition: listed, never bound.
                emit();
                listed = true;
            }
            break;
        case kSetType:
            if (immediate < 1 || immediate > 3) c.fail("has an unknown binding type");
            break;
        case kSetAddend: (void)c.sleb(); break;
        // Like the tools, every place set or reached is checked at once,
        // also where no binding follows.
        case kSetSegmentAndOffset:
            segment = immediate;
            offset = c.uleb();
            check(offset, 1, 0);
            break;
        case kAddAddress:
            offset += c.uleb();
            check(offset, 1, 0);
            break;
        case kDoBind:
            requireBindable();
            check(offset, 1, 0);
            emit();
            step = pointerSize;
            listed = true;
            break;
        case kDoBindAddAddressUleb:
        case kDoBindAddAddressScaled: {
            if (kind == BindKind::lazy) c.fail("has an opcode lazy bindings do not use");
            requireBindable();
            check(offset, 1, 0);
            // The linker steps back with a number that wraps (a skip of
            // 2^64 - 16 is -16), as the tools and dyld both read it.
            const std::uint64_t skip =
                opcode == kDoBindAddAddressUleb ? c.uleb() : std::uint64_t{immediate} * pointerSize;
            step = pointerSize + skip;
            check(offset + step, 1, 0); // the next place must be one too
            emit();
            listed = true;
            break;
        }
        case kDoBindTimesSkipping: {
            if (kind == BindKind::lazy) c.fail("has an opcode lazy bindings do not use");
            const std::uint64_t count = c.uleb();
            const std::uint64_t skip = c.uleb();
            // The tools list a binding even for a count of 0, and cut both
            // numbers to 32 bits: such streams are left to them.
            if (count == 0) c.fail("binds zero times");
            if (count > kMaxEntries) c.fail("lists too many bindings");
            if (skip > 0xFFFF'FFF0u) c.fail("skips past 4 GiB");
            requireBindable();
            check(offset, count, skip);
            step = pointerSize + skip;
            for (std::uint64_t i = 0; i < count; ++i) emit();
            offset += (count - 1) * step;
            listed = true;
            break;
        }
        default: c.fail("has an unknown opcode");
        }
    }
    return bindings;
}

} // namespace korvane::macho::DyldInfoTables
