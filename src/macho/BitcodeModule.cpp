#include "macho/BitcodeModule.h"

#include "macho/MachOError.h"

#include <algorithm>
#include <map>
#include <string>

namespace korvane::macho {

namespace {

[[noreturn]] void refuse(const std::string& why)
{
    throw MachOError("bitcode: " + why);
}

// Reads the bit stream: fields of up to 64 bits, least significant bit
// first, from 32-bit little-endian words.
class BitReader {
public:
    explicit BitReader(std::string_view data) : data_(data) {}

    std::uint64_t sizeInBits() const { return std::uint64_t{data_.size()} * 8; }
    std::uint64_t position() const { return bit_; }
    bool atEnd() const { return bit_ >= sizeInBits(); }

    std::uint64_t fixed(unsigned width)
    {
        if (width > 64) refuse("a field wider than 64 bits");
        if (width > sizeInBits() - bit_) refuse("the stream ends inside a field");
        std::uint64_t value = 0;
        for (unsigned done = 0; done < width;) {
            const auto byte = static_cast<unsigned char>(data_[static_cast<std::size_t>(bit_ / 8)]);
            const unsigned offset = static_cast<unsigned>(bit_ % 8);
            const unsigned take = std::min(8 - offset, width - done);
            value |= static_cast<std::uint64_t>((byte >> offset) & ((1u << take) - 1)) << done;
            done += take;
            bit_ += take;
        }
        return value;
    }

    std::uint64_t vbr(unsigned width)
    {
        if (width < 2 || width > 32) refuse("a variable-width field of a bad width");
        const std::uint64_t more = std::uint64_t{1} << (width - 1);
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += width - 1) {
            if (shift >= 64) refuse("a variable-width field past 64 bits");
            const std::uint64_t piece = fixed(width);
            value |= (piece & (more - 1)) << shift;
            if (!(piece & more)) return value;
        }
    }

    void align32()
    {
        bit_ = (bit_ + 31) / 32 * 32;
        if (bit_ > sizeInBits()) refuse("the stream ends inside padding");
    }

    void skipWords(std::uint64_t words)
    {
        if (words > (sizeInBits() - bit_) / 32) refuse("a block runs past the end of the stream");
        bit_ += words * 32;
    }

    std::string_view bytes(std::uint64_t count)
    {
        if (bit_ % 8 != 0 || count > (sizeInBits() - bit_) / 8) refuse("a blob runs past the end of the stream");
        const std::string_view out = data_.substr(static_cast<std::size_t>(bit_ / 8), static_cast<std::size_t>(count));
        bit_ += count * 8;
        return out;
    }

private:
    std::string_view data_;
    std::uint64_t bit_ = 0;
};

struct Operand {
    enum Kind { literal, fixed, vbr, array, char6, blob } kind = literal;
    std::uint64_t value = 0;
};
using Abbreviation = std::vector<Operand>;

struct Record {
    std::uint64_t code = 0;
    std::vector<std::uint64_t> values;
    std::string_view blob;
};

constexpr unsigned kEndBlock = 0;
constexpr unsigned kEnterSubblock = 1;
constexpr unsigned kDefineAbbreviation = 2;
constexpr unsigned kUnabbreviatedRecord = 3;

constexpr std::uint64_t kBlockInfoBlock = 0;
constexpr std::uint64_t kModuleBlock = 8;
constexpr std::uint64_t kIdentificationBlock = 13;
constexpr std::uint64_t kStringTableBlock = 23;

// Caps against hostile input; real modules stay far below them.
constexpr std::size_t kMaxAbbreviations = 4096;
constexpr std::size_t kMaxOperands = 1024;
constexpr std::size_t kMaxRecordValues = 1u << 20;

class StreamReader {
public:
    explicit StreamReader(std::string_view data) : r_(data) {}

    BitReader r_;
    std::map<std::uint64_t, std::vector<Abbreviation>> blockInfo_;
    std::size_t abbreviationCount_ = 0;

    Abbreviation defineAbbreviation()
    {
        const std::uint64_t count = r_.vbr(5);
        if (count == 0 || count > kMaxOperands) refuse("an abbreviation with a bad operand count");
        if (++abbreviationCount_ > kMaxAbbreviations) refuse("too many abbreviations");
        Abbreviation abbreviation;
        for (std::uint64_t i = 0; i < count; ++i) {
            Operand op;
            if (r_.fixed(1)) {
                op.kind = Operand::literal;
                op.value = r_.vbr(8);
            } else {
                const std::uint64_t encoding = r_.fixed(3);
                switch (encoding) {
                case 1: op.kind = Operand::fixed; op.value = r_.vbr(5); break;
                case 2: op.kind = Operand::vbr; op.value = r_.vbr(5); break;
                case 3: op.kind = Operand::array; break;
                case 4: op.kind = Operand::char6; break;
                case 5: op.kind = Operand::blob; break;
                default: refuse("an unknown operand encoding");
                }
                if (op.kind == Operand::fixed && op.value > 64) refuse("a fixed operand wider than 64 bits");
                if (op.kind == Operand::vbr && (op.value < 2 || op.value > 32)) refuse("a bad variable-width operand");
            }
            abbreviation.push_back(op);
        }
        // An array takes the operand after it as its element, which ends the
        // list; a blob ends it too.
        for (std::size_t i = 0; i < abbreviation.size(); ++i) {
            const Operand::Kind kind = abbreviation[i].kind;
            if (kind == Operand::array) {
                if (i + 2 != abbreviation.size()) refuse("an array that is not the last but one operand");
                const Operand::Kind element = abbreviation[i + 1].kind;
                if (element == Operand::array || element == Operand::blob) refuse("an array of arrays or blobs");
            } else if (kind == Operand::blob && i + 1 != abbreviation.size()) {
                refuse("a blob that is not the last operand");
            }
        }
        if (abbreviation.front().kind == Operand::array || abbreviation.front().kind == Operand::blob) {
            refuse("a record code that is an array or a blob");
        }
        return abbreviation;
    }

    std::uint64_t scalar(const Operand& op)
    {
        switch (op.kind) {
        case Operand::literal: return op.value;
        case Operand::fixed: return r_.fixed(static_cast<unsigned>(op.value));
        case Operand::vbr: return r_.vbr(static_cast<unsigned>(op.value));
        case Operand::char6: {
            static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";
            return static_cast<unsigned char>(kChars[r_.fixed(6)]);
        }
        default: refuse("an aggregate operand where a value belongs");
        }
    }

    Record record(unsigned id, const std::vector<Abbreviation>& abbreviations)
    {
        Record out;
        if (id == kUnabbreviatedRecord) {
            out.code = r_.vbr(6);
            const std::uint64_t count = r_.vbr(6);
            if (count > kMaxRecordValues) refuse("a record with too many values");
            out.values.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t i = 0; i < count; ++i) out.values.push_back(r_.vbr(6));
            return out;
        }
        if (id - 4 >= abbreviations.size()) refuse("a record with an undefined abbreviation");
        const Abbreviation& abbreviation = abbreviations[id - 4];
        out.code = scalar(abbreviation.front());
        for (std::size_t i = 1; i < abbreviation.size(); ++i) {
            const Operand& op = abbreviation[i];
            if (op.kind == Operand::array) {
                const std::uint64_t count = r_.vbr(6);
                if (count > kMaxRecordValues) refuse("an array with too many values");
                for (std::uint64_t k = 0; k < count; ++k) out.values.push_back(scalar(abbreviation[i + 1]));
                break;
            }
            if (op.kind == Operand::blob) {
                const std::uint64_t length = r_.vbr(6);
                r_.align32();
                out.blob = r_.bytes(length);
                r_.align32();
                break;
            }
            out.values.push_back(scalar(op));
        }
        return out;
    }

    // The abbreviations a block starts with: those the block information
    // gives its kind.
    std::vector<Abbreviation> startingAbbreviations(std::uint64_t blockId) const
    {
        const auto found = blockInfo_.find(blockId);
        return found == blockInfo_.end() ? std::vector<Abbreviation>{} : found->second;
    }

    struct Entered {
        std::uint64_t id;
        unsigned width;
        std::uint64_t end; // in bits
    };

    Entered enter()
    {
        const std::uint64_t id = r_.vbr(8);
        const std::uint64_t width = r_.vbr(4);
        if (width < 2 || width > 32) refuse("a block with a bad abbreviation width");
        r_.align32();
        const std::uint64_t words = r_.fixed(32);
        if (words > (r_.sizeInBits() - r_.position()) / 32) refuse("a block runs past the end of the stream");
        return {id, static_cast<unsigned>(width), r_.position() + words * 32};
    }

    void skip(const Entered& block) { r_.skipWords((block.end - r_.position()) / 32); }

    void readBlockInfo(const Entered& block)
    {
        std::vector<Abbreviation>* current = nullptr;
        while (true) {
            const auto id = static_cast<unsigned>(r_.fixed(block.width));
            if (id == kEndBlock) {
                r_.align32();
                return;
            }
            if (id == kEnterSubblock) {
                skip(enter());
                continue;
            }
            if (id == kDefineAbbreviation) {
                if (!current) refuse("an abbreviation before SETBID");
                current->push_back(defineAbbreviation());
                continue;
            }
            const Record rec = record(id, {});
            if (rec.code == 1) { // SETBID
                if (rec.values.size() != 1) refuse("a bad SETBID");
                current = &blockInfo_[rec.values[0]];
            }
        }
    }
};

std::string characters(const std::vector<std::uint64_t>& values)
{
    std::string out;
    for (const std::uint64_t v : values) {
        if (v > 0xFF) refuse("a character record with a value past a byte");
        out += static_cast<char>(v);
    }
    return out;
}

// Whether the producer string names a release whose bitcode LLVM 14 reads:
// "LLVM14.0.6" and older, or "APPLE_1_1300.0.29.30_0" (Apple's major release
// times 100) and older.
bool knownProducer(const std::string& producer)
{
    const auto number = [&](std::size_t at) {
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (at + digits < producer.size() && digits < 9 && producer[at + digits] >= '0' &&
               producer[at + digits] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(producer[at + digits] - '0');
            ++digits;
        }
        return digits == 0 ? UINT64_MAX : value;
    };
    if (producer.starts_with("LLVM")) return number(4) <= 14;
    if (producer.starts_with("APPLE_1_")) return number(8) < 1400;
    return false;
}

} // namespace

BitcodeModule BitcodeModule::read(std::string_view bytes)
{
    // A Darwin wrapper: magic, version, offset and size of the bitcode, CPU type.
    if (bytes.size() >= 20 && bytes.substr(0, 4) == std::string_view("\xDE\xC0\x17\x0B", 4)) {
        const auto le32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
            return v;
        };
        const std::uint64_t offset = le32(8);
        const std::uint64_t size = le32(12);
        if (offset > bytes.size() || size > bytes.size() - offset) refuse("the wrapper points past the section");
        bytes = bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }
    if (!bytes.starts_with(std::string_view("BC\xC0\xDE", 4))) refuse("no bitcode magic");
    if (bytes.size() % 4 != 0) refuse("a stream that is not a whole number of words");

    StreamReader s(bytes.substr(4));
    BitcodeModule module;
    bool identified = false;
    bool sawModule = false;
    std::uint64_t version = 0;
    std::string_view strings;
    bool sawStrings = false;
    struct Named {
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<Named> names;

    while (!s.r_.atEnd()) {
        // Top level: two-bit abbreviation ids, blocks only.
        if (s.r_.fixed(2) != kEnterSubblock) refuse("something other than a block at the top level");
        const StreamReader::Entered block = s.enter();
        if (block.id == kBlockInfoBlock) {
            s.readBlockInfo(block);
            continue;
        }
        if (block.id != kIdentificationBlock && block.id != kModuleBlock && block.id != kStringTableBlock) {
            s.skip(block);
            continue;
        }
        if (block.id == kModuleBlock && (sawModule || !identified)) refuse("a second module, or one without identification");
        std::vector<Abbreviation> abbreviations = s.startingAbbreviations(block.id);
        while (true) {
            const auto id = static_cast<unsigned>(s.r_.fixed(block.width));
            if (id == kEndBlock) {
                s.r_.align32();
                break;
            }
            if (id == kEnterSubblock) {
                const StreamReader::Entered inner = s.enter();
                if (inner.id == kBlockInfoBlock) {
                    s.readBlockInfo(inner);
                } else {
                    s.skip(inner);
                }
                continue;
            }
            if (id == kDefineAbbreviation) {
                abbreviations.push_back(s.defineAbbreviation());
                continue;
            }
            const Record rec = s.record(id, abbreviations);
            const auto& v = rec.values;
            if (block.id == kIdentificationBlock) {
                if (rec.code == 1) module.producer_ = characters(v);
                if (rec.code == 2) {
                    if (v.size() != 1 || v[0] != 0) refuse("an epoch other than 0");
                    identified = true;
                }
                continue;
            }
            if (block.id == kStringTableBlock) {
                if (rec.code == 1) {
                    strings = rec.blob;
                    sawStrings = true;
                }
                continue;
            }
            switch (rec.code) {
            case 1: // VERSION
                if (v.empty()) refuse("an empty version record");
                version = v[0];
                break;
            case 2: module.triple_ = characters(v); break;
            case 3: module.dataLayout_ = characters(v); break;
            case 4: module.moduleAsm_ = module.moduleAsm_ || !v.empty(); break;
            case 5: module.sectionNames_.push_back(characters(v)); break;
            case 7: { // GLOBALVAR: strtab offset and size, type, flags, initializer, linkage, ...
                if (version < 2) refuse("a module older than the string table form");
                if (v.size() < 8) refuse("a short global variable record");
                GlobalValue value;
                value.kind = Kind::variable;
                value.constant = v[3] & 1;
                value.declaration = v[4] == 0;
                value.linkage = v[5];
                value.section = v[7];
                if (v.size() > 12) value.dllStorageClass = v[12];
                names.push_back({v[0], v[1]});
                module.values_.push_back(value);
                break;
            }
            case 8: { // FUNCTION: strtab offset and size, type, calling convention, prototype, linkage, ...
                if (version < 2) refuse("a module older than the string table form");
                if (v.size() < 10) refuse("a short function record");
                GlobalValue value;
                value.kind = Kind::function;
                value.declaration = v[4] != 0;
                value.linkage = v[5];
                value.section = v[8];
                if (v.size() > 13) value.dllStorageClass = v[13];
                names.push_back({v[0], v[1]});
                module.values_.push_back(value);
                break;
            }
            case 9:  // ALIAS_OLD
            case 14: // ALIAS
            case 18: // IFUNC
                refuse("an alias or indirect function");
            default: break;
            }
        }
        if (block.id == kModuleBlock) sawModule = true;
        if (s.r_.position() != block.end) refuse("a block whose length does not match its contents");
    }
    if (!sawModule) refuse("no module");
    if (!knownProducer(module.producer_)) refuse("a producer newer than the releases read here: " + module.producer_);
    if (!module.values_.empty() && !sawStrings) refuse("no string table");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].offset > strings.size() || names[i].size > strings.size() - names[i].offset) {
            refuse("a name past the string table");
        }
        module.values_[i].name = strings.substr(static_cast<std::size_t>(names[i].offset),
                                                static_cast<std::size_t>(names[i].size));
    }
    return module;
}

} // namespace korvane::macho
