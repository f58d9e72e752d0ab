#include "macho/DyldInfoTables.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "support/MachOBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::macho;

namespace {

std::string uleb(std::uint64_t value)
{
    std::string out;
    do {
        std::uint8_t b = value & 0x7F;
        value >>= 7;
        if (value) b |= 0x80;
        out += static_cast<char>(b);
    } while (value);
    return out;
}

std::string cstr(const std::string& s)
{
    return s + std::string(1, '\0');
}

// Root with the edges "_a" and "_b": _a a plain export at 0x10, _b a
// resolver stub at 0x20 with its resolver at 0x30.
struct TrieParts {
    std::string nodeAChildren = std::string(1, '\0');
    std::string nodeATerminal = std::string("\x00\x10", 2);
    std::uint64_t edgeB = 14;
};

std::string trie(const TrieParts& p)
{
    std::string root = std::string(1, '\0') + '\x02' + cstr("_a") + uleb(10) + cstr("_b") + uleb(p.edgeB);
    std::string nodeA = uleb(p.nodeATerminal.size()) + p.nodeATerminal + p.nodeAChildren;
    std::string nodeB = uleb(3) + std::string("\x10\x20\x30", 3) + std::string(1, '\0');
    return root + nodeA + nodeB;
}

TEST(DyldInfoTables, ReadsEveryExportOfTheTrie)
{
    const auto exports = DyldInfoTables::readExports(trie({}), 1);
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0].name, "_a");
    EXPECT_EQ(exports[0].flags, 0u);
    EXPECT_EQ(exports[0].address, 0x10u);
    EXPECT_EQ(exports[1].name, "_b");
    EXPECT_EQ(exports[1].flags, DyldInfoTables::kExportStubAndResolver);
    EXPECT_EQ(exports[1].address, 0x20u);
    EXPECT_EQ(exports[1].other, 0x30u);
    EXPECT_TRUE(DyldInfoTables::readExports("", 0).empty());
}

TEST(DyldInfoTables, RefusesDamagedTries)
{
    const auto with = [](auto change) {
        TrieParts p;
        change(p);
        return trie(p);
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a node that leads back to itself",
         with([](TrieParts& p) { p.nodeAChildren = std::string(1, '\x01') + cstr("x") + uleb(10); })},
        {"an edge past the end", with([](TrieParts& p) { p.edgeB = 200; })},
        {"an edge to the root", with([](TrieParts& p) { p.edgeB = 0; })},
        {"an export longer than it says", with([](TrieParts& p) { p.nodeATerminal = std::string("\x00\x90\x01", 3); })},
        {"an unknown export kind", with([](TrieParts& p) { p.nodeATerminal = std::string("\x03\x10", 2); })},
        {"an unknown export flag", with([](TrieParts& p) { p.nodeATerminal = std::string("\x40\x10", 2); })},
        {"a re-export from a library not loaded",
         with([](TrieParts& p) { p.nodeATerminal = std::string("\x08\x02", 2) + cstr("_c"); })},
        {"an unterminated edge", std::string(1, '\0') + '\x01' + "_a"},
        {"a truncated number", std::string("\x80", 1)},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DyldInfoTables::readExports(c.bytes, 1), MachOError) << c.name;
    }
}

// Names a trie spells, all together, are bounded by its size: one long edge
// above many short branches spells each branch's name in full.
TEST(DyldInfoTables, ATrieThatSpellsFarMoreNamesThanItsSizeIsRefusedAsALimit)
{
    const auto uleb3 = [](std::size_t v) {
        return std::string{static_cast<char>((v & 0x7F) | 0x80), static_cast<char>(((v >> 7) & 0x7F) | 0x80),
                           static_cast<char>((v >> 14) & 0x7F)};
    };
    const auto trieWith = [&](std::size_t edge, int fan) {
        // root -edge-> X (fan children) -> leaves, edges "a".."z" and on.
        std::string root = std::string(1, '\0') + '\x01' + std::string(edge, 'A') + '\0';
        const std::size_t x = root.size() + 3;
        root += uleb3(x);
        std::string node = std::string(1, '\0') + static_cast<char>(fan);
        const std::size_t leaves = x + node.size() + static_cast<std::size_t>(fan) * 5;
        for (int i = 0; i < fan; ++i) {
            node += static_cast<char>(0x21 + i) + std::string(1, '\0');
            node += uleb3(leaves + static_cast<std::size_t>(i) * 4);
        }
        std::string trie = root + node;
        for (int i = 0; i < fan; ++i) trie += std::string("\x02\x00\x10\x00", 4);
        return trie;
    };
    // Within the budget: every name.
    const std::string modest = trieWith(100, 50);
    EXPECT_EQ(DyldInfoTables::readExports(modest, 0).size(), 50u);
    // Past it: 200 names of 20,001 bytes from a trie of about 21 KB.
    const std::string bomb = trieWith(20'000, 200);
    ASSERT_GT(200u * 20'001u, DyldInfoTables::kNameBytesPerTrieByte * bomb.size());
    EXPECT_THROW(DyldInfoTables::readExports(bomb, 0), MachOLimitError);
}

TEST(DyldInfoTables, ANodeReachedAlongTwoPathsIsListedOncePerPath)
{
    // "_a" and "_b" both lead to one export node, as the tools allow.
    const std::string shared = std::string(1, '\0') + '\x02' + cstr("_a") + uleb(10) + cstr("_b") + uleb(10) +
                               uleb(2) + std::string("\x00\x20", 2) + std::string(1, '\0');
    ASSERT_EQ(shared.size(), 14u);
    const auto exports = DyldInfoTables::readExports(shared, 0);
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0].name, "_a");
    EXPECT_EQ(exports[1].name, "_b");
    EXPECT_EQ(exports[1].address, 0x20u);
    // A node that neither exports nor branches is malformed.
    const std::string dead = std::string(1, '\0') + '\x01' + cstr("_a") + uleb(6) + std::string(2, '\0');
    EXPECT_THROW(DyldInfoTables::readExports(dead, 0), MachOError);
}

class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes = test::MachOBuilder{}.arm64().executable().loadDylib("/usr/lib/libSystem.B.dylib")
                    .cstring(std::string(64, 'x'))
                    .build();
        binary.emplace(MachOBinary::parse(bytes));
        table.emplace(SymbolTable::read(binary->slices().front().file));
        ASSERT_FALSE(table->sections().empty());
        // The largest section, room for several pointers. Its offset is
        // counted as the LLVM tools count it: from the first section of the
        // same segment, not from the segment's own address.
        const auto& sections = table->sections();
        const auto& text = *std::max_element(sections.begin(), sections.end(),
                                             [](const auto& a, const auto& b) { return a.size < b.size; });
        ASSERT_GE(text.size, 32u);
        const auto& first = *std::find_if(sections.begin(), sections.end(),
                                          [&](const auto& s) { return s.segmentName == text.segmentName; });
        inText = text.address - first.address;
        fromSegmentStart = text.address - table->segments()[text.segment].address;
        ASSERT_NE(inText, fromSegmentStart); // the file's headers come first in __TEXT
        textSegment = static_cast<char>(0x70 | text.segment);
    }

    std::vector<std::string> names(const std::string& opcodes, DyldInfoTables::BindKind kind) const
    {
        std::vector<std::string> out;
        for (const auto& b : DyldInfoTables::readBindings(opcodes, kind, *table, true)) out.emplace_back(b.name);
        return out;
    }

    // Library 1, the symbol, a pointer type, the start of __text, one bind.
    std::string bindOne(const std::string& symbol) const
    {
        return std::string("\x11") + '\x40' + cstr(symbol) + '\x51' + textSegment + uleb(inText) + '\x90';
    }

    std::string bytes;
    std::optional<MachOBinary> binary;
    std::optional<SymbolTable> table;
    std::uint64_t inText = 0;
    std::uint64_t fromSegmentStart = 0;
    char textSegment = 0;
};

TEST_F(BindingsTest, EveryBindingNamesItsSymbol)
{
    using Kind = DyldInfoTables::BindKind;
    const std::string done(1, '\0');
    // Lazy bindings are separated by the end opcode; the others end there.
    const std::string two = bindOne("_x") + done + bindOne("_y") + done;
    EXPECT_EQ(names(two, Kind::lazy), (std::vector<std::string>{"_x", "_y"}));
    EXPECT_EQ(names(two, Kind::regular), (std::vector<std::string>{"_x"}));
    // Three binds in a row, the pointer after each.
    const std::string times = std::string("\x11") + '\x40' + cstr("_z") + textSegment + uleb(inText) + '\xC0' +
                              uleb(2) + uleb(0) + '\x90';
    EXPECT_EQ(names(times, Kind::regular), (std::vector<std::string>{"_z", "_z", "_z"}));
    // The linker steps back with a skip that wraps: 2^64 - 16 is -16.
    const std::string back = std::string("\x11") + '\x40' + cstr("_b") + textSegment + uleb(inText + 8) + '\xA0' +
                             uleb(~std::uint64_t{15}) + '\x90';
    EXPECT_EQ(names(back, Kind::regular), (std::vector<std::string>{"_b", "_b"}));
    // A strong definition in the weak table is listed with its flag.
    const std::string strong = std::string("\x48") + cstr("_w");
    const auto weak = DyldInfoTables::readBindings(strong, Kind::weak, *table, true);
    ASSERT_EQ(weak.size(), 1u);
    EXPECT_EQ(weak[0].flags, DyldInfoTables::kBindNonWeakDefinition);
}

TEST_F(BindingsTest, RefusesWhatNoLinkerWrites)
{
    using Kind = DyldInfoTables::BindKind;
    const struct {
        const char* name;
        std::string opcodes;
        Kind kind;
    } cases[] = {
        {"a library not loaded", std::string("\x12") + '\x40' + cstr("_x") + textSegment + uleb(inText) + '\x90',
         Kind::regular},
        {"a segment that does not exist", std::string("\x11") + '\x40' + cstr("_x") + '\x7E' + uleb(0) + '\x90',
         Kind::regular},
        {"a bind outside every section", std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(1u << 30) + '\x90',
         Kind::regular},
        {"a bind before a symbol", std::string("\x11") + textSegment + uleb(inText) + '\x90', Kind::regular},
        {"a bind before a library", std::string("\x40") + cstr("_x") + textSegment + uleb(inText) + '\x90',
         Kind::regular},
        {"an unknown opcode", bindOne("_x") + '\xD0', Kind::regular},
        {"an unknown binding type", std::string("\x57"), Kind::regular},
        {"a library in weak bindings", std::string("\x11"), Kind::weak},
        {"a repeated bind in lazy bindings", std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(inText) +
                                                 '\xC0' + uleb(2) + uleb(0),
         Kind::lazy},
        {"an unterminated name", std::string("\x40_x"), Kind::regular},
        // Where the segment's address would put it inside __cstring, but
        // the tools measure from __text, the segment's first section.
        {"an offset measured from the segment's address",
         std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(fromSegmentStart + 8) + '\x90',
         Kind::regular},
        {"a place outside every section that is never bound",
         std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(1u << 20), Kind::regular},
        {"a next place outside every section",
         std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(inText) + '\xA0' + uleb(1u << 20),
         Kind::regular},
        {"an empty symbol name", std::string("\x11") + '\x40' + cstr("") + textSegment + uleb(inText) + '\x90',
         Kind::regular},
        {"a repeated bind of no pointers",
         std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(inText) + '\xC0' + uleb(0) + uleb(0),
         Kind::regular},
        {"a count beyond the cap", std::string("\x11") + '\x40' + cstr("_x") + textSegment + uleb(inText) + '\xC0' +
                                       uleb(1ull << 40) + uleb(0),
         Kind::regular},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DyldInfoTables::readBindings(c.opcodes, c.kind, *table, true), MachOError) << c.name;
    }
}

} // namespace
