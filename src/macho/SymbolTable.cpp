/*
 * Reads one thin Mach-O file's load commands in file order, checking each command's size and every
 * offset and size it names against the file, and fills a SymbolTable with segments, sections,
 * dylibs and dyld info. Reader holds the ByteReader over the whole file and collects the byte
 * ranges of the header, link-edit tables and section contents; once every command is read, the
 * ranges are sorted and checked for overlap. Only then are the nlist entries decoded, because they
 * are checked against the string table, the full section list and the library count gathered from
 * all commands. Any failure throws MachOError through Reader::refuse, so no partial table is
 * returned.
 */
#include "macho/SymbolTable.h"

#include "macho/detail/ByteReader.h"

#include <algorithm>
#include <string>
#include <utility>

namespace korvane::macho {

using detail::ByteReader;

namespace {

// Load commands this reader knows, from the published format description.
constexpr std::uint32_t kSegment = 0x1;
constexpr std::uint32_t kSymtab = 0x2;
constexpr std::uint32_t kDysymtab = 0xB;
constexpr std::uint32_t kLoadDylib = 0xC;
constexpr std::uint32_t kIdDylib = 0xD;
constexpr std::uint32_t kLoadDylinker = 0xE;
constexpr std::uint32_t kIdDylinker = 0xF;
constexpr std::uint32_t kSegment64 = 0x19;
constexpr std::uint32_t kUuid = 0x1B;
constexpr std::uint32_t kCodeSignature = 0x1D;
constexpr std::uint32_t kSegmentSplitInfo = 0x1E;
constexpr std::uint32_t kLazyLoadDylib = 0x20;
constexpr std::uint32_t kEncryptionInfo = 0x21;
constexpr std::uint32_t kDyldInfo = 0x22;
constexpr std::uint32_t kVersionMinMacOS = 0x24;
constexpr std::uint32_t kVersionMinIPhoneOS = 0x25;
constexpr std::uint32_t kFunctionStarts = 0x26;
constexpr std::uint32_t kDyldEnvironment = 0x27;
constexpr std::uint32_t kDataInCode = 0x29;
constexpr std::uint32_t kSourceVersion = 0x2A;
constexpr std::uint32_t kDylibCodeSignDrs = 0x2B;
constexpr std::uint32_t kEncryptionInfo64 = 0x2C;
constexpr std::uint32_t kLinkerOptimizationHint = 0x2E;
constexpr std::uint32_t kVersionMinTvOS = 0x2F;
constexpr std::uint32_t kVersionMinWatchOS = 0x30;
constexpr std::uint32_t kLinkerOption = 0x2D;
constexpr std::uint32_t kBuildVersion = 0x32;
// These command numbers carry the high bit as part of their value, and the switch below compares
// whole values.
constexpr std::uint32_t kLoadWeakDylib = 0x80000018;
constexpr std::uint32_t kRpath = 0x8000001C;
constexpr std::uint32_t kReexportDylib = 0x8000001F;
constexpr std::uint32_t kDyldInfoOnly = 0x80000022;
constexpr std::uint32_t kLoadUpwardDylib = 0x80000023;
constexpr std::uint32_t kMain = 0x80000028;
constexpr std::uint32_t kDyldExportsTrie = 0x80000033;
constexpr std::uint32_t kDyldChainedFixups = 0x80000034;

// Header flag bit tested against file.flags(): only with it set do undefined symbols have their
// library ordinal in n_desc checked.
constexpr std::uint32_t kTwoLevelNamespace = 0x80;

// Section types whose contents occupy no file bytes.
bool isZeroFill(std::uint32_t flags)
{
    // Only the low byte, the section type, is looked at, so attribute bits do not matter here. For
    // example, flags 0x80000001 count as zero fill here but not for toolsSkipFileChecks, which
    // compares the whole word.
    const std::uint32_t type = flags & 0xFF;
    return type == 0x1 || type == 0xC || type == 0x12;
}

// The LLVM tools skip a section's file checks only for these exact flags
// (zero fill and thread-local zero fill without any attribute bit).
bool toolsSkipFileChecks(std::uint32_t flags)
{
    // The whole flags word is compared, so a zero fill section with any attribute bit set still
    // goes through the tools' file checks.
    return flags == 0x1 || flags == 0x12;
}

// Whether the tools take a section's size as stated or cut it at the end of
// the file: only zero fill and its large kind keep it.
bool toolsKeepSize(std::uint32_t flags)
{
    // Thread-local zero fill (0x12) is zero fill for isZeroFill, but it is not kept here, so its
    // size is still checked against the end of the file.
    const std::uint32_t type = flags & 0xFF;
    return type == 0x1 || type == 0xC;
}

std::string_view fixedName(std::string_view sixteen)
{
    // find returns npos when the 16 bytes hold no NUL, and min with size then keeps all 16 bytes.
    return sixteen.substr(0, std::min(sixteen.find('\0'), sixteen.size()));
}

// A span of file bytes claimed by the header, a table or section contents, with the label used in
// the overlap error.
struct Range {
    std::uint64_t offset;
    std::uint64_t size;
    const char* what;
};

class Reader {
public:
    // All reads go through the file's byte order, and the views they return point into
    // file.bytes(), which must outlive both the Reader and the returned SymbolTable.
    explicit Reader(const MachOFile& file) : file_(file), r_(file.bytes(), file.isBigEndian()) {}


    const MachOFile& file_;
    ByteReader r_;
    std::vector<Range> ranges_;

    [[noreturn]] static void refuse(const std::string& why) { throw MachOError(why); }

    // inFile refuses a span that does not fit in the file. It records the span for the overlap
    // check only when linkedit is true and the size is nonzero. Segments, the first section check
    // and the encrypted range pass false because they are meant to contain other tables. An empty
    // table is never recorded, but its offset must still be at most the file size.
    void inFile(std::uint64_t offset, std::uint64_t size, const char* what, bool linkedit = true)
    {
        if (!r_.fits(offset, size)) {
            refuse(std::string(what) + " (" + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                   ") runs past the end of the file");
        }
        if (linkedit && size > 0) ranges_.push_back({offset, size, what});
    }

    void tableInFile(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, const char* what)
    {
        // The count is capped at 2^40 bytes' worth before multiplying, so the product cannot
        // overflow. Every caller passes a nonzero entry size. For example, 2^35 entries of 56
        // bytes exceed 2^40/56 and are refused here, while 1000 entries become an 8000-byte check
        // in inFile.
        if (count > (std::uint64_t{1} << 40) / entrySize) refuse(std::string(what) + " is too large");
        inFile(offset, count * entrySize, what);
    }

    void exactSize(const LoadCommand& c, std::uint32_t size, const char* what)
    {
        if (c.size != size) refuse(std::string(what) + " has the wrong size " + std::to_string(c.size));
    }

    void minimumSize(const LoadCommand& c, std::uint32_t size, const char* what)
    {
        if (c.size < size) refuse(std::string(what) + " is too short (" + std::to_string(c.size) + " bytes)");
    }

    // A string inside the command: its offset lies after the fixed fields and
    // a NUL ends it before the command does.
    std::string_view commandString(const LoadCommand& c, std::uint32_t fixedSize, const char* what)
    {
        // The reader is built over the command's own bytes, so the name offset at 8 is relative to
        // the command. The offset must lie past the fixed fields and before cmdsize. For example,
        // a 40-byte dylib command with name offset 24 leaves 16 bytes, and a NUL must occur within
        // them.
        const ByteReader cr(c.bytes, file_.isBigEndian());
        const std::uint32_t at = cr.u32(8, what);
        if (at < fixedSize || at >= c.size) refuse(std::string(what) + " has its name outside the command");
        const std::string_view rest = c.bytes.substr(at);
        const auto end = rest.find('\0');
        if (end == std::string_view::npos) refuse(std::string(what) + " has an unterminated name");
        return rest.substr(0, end);
    }

    void linkeditData(const LoadCommand& c, const char* what)
    {
        // A link-edit data command is exactly 16 bytes: the data offset is at 8 and its size at
        // 12, and the data is recorded as a link-edit range.
        exactSize(c, 16, what);
        inFile(r_.u32(c.offset + 8, what), r_.u32(c.offset + 12, what), what);
    }
};

} // namespace

// Every check that needs the whole command list (LC_ID_DYLIB presence, LC_DYSYMTAB indices,
// overlap) runs after the loop, so the order of commands in the file does not matter to them.
SymbolTable SymbolTable::read(const MachOFile& file)
{
    Reader rd(file);
    const ByteReader& r = rd.r_;
    const bool wide = file.is64Bit();
    SymbolTable table;
    // Both LC_SYMTAB values are kept for the symbol decoding after the loop. The LC_DYSYMTAB
    // location is kept because its symbol indices can only be checked once nsyms is known, and
    // LC_SYMTAB may come later.
    std::uint64_t symbolsOffset = 0;
    std::uint32_t symbolCount = 0;
    std::uint64_t stringsOffset = 0;
    std::uint32_t stringsSize = 0;
    bool sawDysymtab = false;
    std::uint64_t dysymtabAt = 0;
    bool sawIdDylib = false;
    // Commands the tools accept once per file, by the group a second one
    // would be counted against.
    std::vector<std::uint32_t> onceSeen;
    // A linear search is enough for the few groups. Groups are keys, not always the command
    // itself: every LC_VERSION_MIN kind uses kVersionMinMacOS, and both encryption kinds use
    // kEncryptionInfo, so a macOS and an iOS version-min command together are refused.
    const auto once = [&](std::uint32_t group, const char* what) {
        if (std::find(onceSeen.begin(), onceSeen.end(), group) != onceSeen.end()) {
            Reader::refuse(std::string("more than one ") + what);
        }
        onceSeen.push_back(group);
    };
    const std::uint32_t fileType = file.fileType();
    // Dylib stubs and dSYM files skip the tools' per-section file checks below, but not the other
    // section checks.
    const bool toolsCheckSections = fileType != kFileTypeDylibStub && fileType != kFileTypeDsym;
    const std::uint64_t fileSize = file.bytes().size();

    // The header is 32 bytes in a 64-bit file and 28 in a 32-bit one, followed by sizeofcmds bytes
    // of commands. For example, a 64-bit file with sizeofcmds 1000 claims bytes 0 to 1032, so any
    // table starting inside that span is refused as an overlap.
    const std::uint64_t headerEnd = (wide ? 32u : 28u) + std::uint64_t{r.u32(20, "sizeofcmds")};
    rd.ranges_.push_back({0, headerEnd, "header and load commands"});

    for (const LoadCommand& c : file.loadCommands()) {
        const std::uint64_t at = c.offset;
        switch (c.command) {
        case kSegment:
        case kSegment64: {
            const bool seg64 = c.command == kSegment64;
            // The segment command's fixed part and each section header differ in size between the
            // 32-bit and 64-bit forms, and so do the field offsets read below.
            const std::uint32_t fixed = seg64 ? 72 : 56;
            const std::uint32_t sectionSize = seg64 ? 80 : 68;
            rd.minimumSize(c, fixed, "segment command");
            const std::uint32_t count = r.u32(at + (seg64 ? 64 : 48), "nsects");
            // The cap applies to sections across all segments together, since sections_
            // accumulates over the loop.
            if (table.sections_.size() + count > kMaxSections) {
                Reader::refuse("more than " + std::to_string(kMaxSections) + " sections");
            }
            // For example, a 64-bit segment with 3 sections must be 72 + 3 * 80 = 312 bytes. The
            // product is taken in 64 bits so a large nsects cannot wrap.
            if (c.size != fixed + std::uint64_t{count} * sectionSize) {
                Reader::refuse("segment command size does not match its section count");
            }
            const std::uint64_t fileOffset = seg64 ? r.u64(at + 40, "fileoff") : r.u32(at + 32, "fileoff");
            const std::uint64_t segmentFileSize = seg64 ? r.u64(at + 48, "filesize") : r.u32(at + 36, "filesize");
            const std::uint64_t vmAddress = seg64 ? r.u64(at + 24, "vmaddr") : r.u32(at + 24, "vmaddr");
            const std::uint64_t vmSize = seg64 ? r.u64(at + 32, "vmsize") : r.u32(at + 28, "vmsize");
            // A vmsize of 0 exempts the segment from the file-bytes comparison below.
            rd.inFile(fileOffset, segmentFileSize, "segment", false);
            if (vmSize != 0 && segmentFileSize > vmSize) Reader::refuse("a segment holds more file bytes than memory");
            // Taken before the push, so it is the index the new segment gets and the one its
            // sections store.
            const auto segmentIndex = static_cast<std::uint32_t>(table.segments_.size());
            table.segments_.push_back(
                {fixedName(r.slice(at + 8, 16, "segname")), vmAddress, fileOffset, segmentFileSize});
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t s = at + fixed + std::uint64_t{i} * sectionSize;
                // Each section header holds sectname in its first 16 bytes and segname in the next
                // 16.
                Section section{fixedName(r.slice(s + 16, 16, "segname")), fixedName(r.slice(s, 16, "sectname"))};
                const std::uint64_t size = seg64 ? r.u64(s + 40, "size") : r.u32(s + 36, "size");
                section.address = seg64 ? r.u64(s + 32, "addr") : r.u32(s + 32, "addr");
                section.size = size;
                section.segment = segmentIndex;
                const std::uint32_t offset = r.u32(s + (seg64 ? 48 : 40), "offset");
                const std::uint32_t relocations = r.u32(s + (seg64 ? 56 : 48), "reloff");
                const std::uint32_t relocationCount = r.u32(s + (seg64 ? 60 : 52), "nreloc");
                const std::uint32_t flags = r.u32(s + (seg64 ? 64 : 56), "flags");
                const std::uint64_t fileOffset_ = fileOffset; // the segment's
                // A section that has contents must lie inside the file and inside its segment's
                // file bytes. For example, with a segment at 0x4000 of filesize 0x1000, a section
                // at 0x4800 of size 0x900 ends at 0x5100, past 0x5000, and is refused. inFile has
                // already bounded offset + size by the file size, so the sum cannot wrap.
                if (!isZeroFill(flags) && size > 0) {
                    rd.inFile(offset, size, "section", false);
                    if (offset < fileOffset_ || offset + size > fileOffset_ + segmentFileSize) {
                        Reader::refuse("section lies outside its segment");
                    }
                }
                // What the LLVM tools check of every section.
                if (toolsCheckSections && !toolsSkipFileChecks(flags)) {
                    // The subtraction form avoids overflow of offset + size. A fileoff of 0 means
                    // the segment maps the header, so its contents may not start inside the load
                    // commands. These contents are recorded for the overlap check.
                    if (offset > fileSize || size > fileSize - offset) {
                        Reader::refuse("section contents run past the end of the file");
                    }
                    if (fileOffset_ == 0 && offset < headerEnd && size != 0) {
                        Reader::refuse("section contents lie inside the load commands");
                    }
                    if (size > segmentFileSize) Reader::refuse("a section is larger than its segment's file bytes");
                    if (size > 0) rd.ranges_.push_back({offset, size, "section contents"});
                }
                // Unlike the checks above, this applies to every file type, thread-local zero fill
                // included.
                if (!toolsKeepSize(flags) && (offset > fileSize || size > fileSize - offset)) {
                    Reader::refuse("a section's size runs past the end of the file");
                }
                if (toolsCheckSections && size != 0 && section.address < vmAddress) {
                    Reader::refuse("a section starts before its segment's address");
                }
                // The comparison with vmSize - size tests address + size <= vmaddr + vmsize
                // without overflow. For example, with vmaddr 0x1000 and vmsize 0x2000, a section
                // at 0x2800 of size 0x1000 gives 0x1800 > 0x1000 and is refused.
                if (vmSize != 0 && size != 0 &&
                    (section.address < vmAddress || size > vmSize ||
                     section.address - vmAddress > vmSize - size)) {
                    Reader::refuse("a section ends past its segment's addresses");
                }
                // Relocation entries are 8 bytes each. With nreloc 0, nothing is recorded, but
                // reloff must still be at most the file size.
                rd.tableInFile(relocations, relocationCount, 8, "relocation entries");
                section.fileOffset = offset;
                section.flags = flags;
                table.sections_.push_back(section);
            }
            break;
        }
        case kSymtab: {
            // The command is exactly 24 bytes of 32-bit fields; the values are only bounds-checked
            // here and decoded after the loop.
            rd.exactSize(c, 24, "LC_SYMTAB");
            if (table.present_) Reader::refuse("more than one LC_SYMTAB");
            table.present_ = true;
            symbolsOffset = r.u32(at + 8, "symoff");
            symbolCount = r.u32(at + 12, "nsyms");
            stringsOffset = r.u32(at + 16, "stroff");
            stringsSize = r.u32(at + 20, "strsize");
            // Checked before tableInFile so the refusal names the cap; the same bound limits the
            // reserve below.
            if (symbolCount > kMaxSymbols) {
                Reader::refuse("the symbol table holds " + std::to_string(symbolCount) + " symbols, more than the " +
                               std::to_string(kMaxSymbols) + " accepted");
            }
            // An nlist entry is 16 bytes in a 64-bit file and 12 in a 32-bit one.
            rd.tableInFile(symbolsOffset, symbolCount, wide ? 16 : 12, "symbol table");
            rd.inFile(stringsOffset, stringsSize, "string table");
            break;
        }
        case kDysymtab: {
            // The six table pairs at 32 to 76 are bounds-checked now. The three symbol index pairs
            // at 8 to 28 wait until after the loop.
            rd.exactSize(c, 80, "LC_DYSYMTAB");
            if (sawDysymtab) Reader::refuse("more than one LC_DYSYMTAB");
            sawDysymtab = true;
            dysymtabAt = at;
            rd.tableInFile(r.u32(at + 32, "tocoff"), r.u32(at + 36, "ntoc"), 8, "table of contents");
            rd.tableInFile(r.u32(at + 40, "modtaboff"), r.u32(at + 44, "nmodtab"), wide ? 56 : 52, "module table");
            rd.tableInFile(r.u32(at + 48, "extrefsymoff"), r.u32(at + 52, "nextrefsyms"), 4, "external references");
            rd.tableInFile(r.u32(at + 56, "indirectsymoff"), r.u32(at + 60, "nindirectsyms"), 4, "indirect symbols");
            rd.tableInFile(r.u32(at + 64, "extreloff"), r.u32(at + 68, "nextrel"), 8, "external relocations");
            rd.tableInFile(r.u32(at + 72, "locreloff"), r.u32(at + 76, "nlocrel"), 8, "local relocations");
            break;
        }
        case kLoadDylib:
        case kIdDylib:
        case kLoadWeakDylib:
        case kReexportDylib:
        case kLazyLoadDylib:
        case kLoadUpwardDylib: {
            // A dylib command is 24 bytes, with the name offset at 8 and the two version numbers
            // at 16 and 20.
            rd.minimumSize(c, 24, "dylib command");
            // Only one LC_ID_DYLIB is allowed, and only in a dylib or a dylib stub; its absence
            // from those file types is refused after the loop.
            if (c.command == kIdDylib) {
                if (sawIdDylib) Reader::refuse("more than one LC_ID_DYLIB");
                sawIdDylib = true;
                if (fileType != kFileTypeDylib && fileType != kFileTypeDylibStub) {
                    Reader::refuse("LC_ID_DYLIB in a file that is not a dynamic library");
                }
            }
            Dylib dylib;
            dylib.command = c.command;
            dylib.name = rd.commandString(c, 24, "dylib command");
            dylib.currentVersion = r.u32(at + 16, "current_version");
            dylib.compatibilityVersion = r.u32(at + 20, "compatibility_version");
            // LC_ID_DYLIB is stored too, in file order, and libraryCount leaves it out.
            table.dylibs_.push_back(dylib);
            break;
        }
        case kLoadDylinker:
        case kIdDylinker:
        case kDyldEnvironment:
        case kRpath:
            // Path commands are only checked, never stored: the name offset must be at least 12
            // and the name NUL-terminated inside the command.
            rd.minimumSize(c, 12, "path command");
            rd.commandString(c, 12, "path command");
            break;
        case kUuid:
            rd.exactSize(c, 24, "LC_UUID");
            once(kUuid, "LC_UUID");
            break;
        case kCodeSignature:
        case kSegmentSplitInfo:
        case kFunctionStarts:
        case kDataInCode:
        case kDylibCodeSignDrs:
        case kLinkerOptimizationHint:
            rd.linkeditData(c, "link-edit data command");
            // Keyed by the command number itself, so each of these kinds may appear once while
            // different kinds may appear together.
            once(c.command, "link-edit data command of one kind");
            break;
        case kDyldExportsTrie:
        case kDyldChainedFixups:
            rd.linkeditData(c, "link-edit data command");
            once(c.command, "link-edit data command of one kind");
            table.newerDyldInfo_ = true;
            break;
        case kDyldInfo:
        case kDyldInfoOnly: {
            // Both DYLD_INFO kinds share one slot. The five offset and size pairs run from 8 to 40
            // in the order of DyldInfo's fields, so field 8 gives i 0 and field 40 gives i 4. Each
            // table is recorded, so the five may not overlap each other.
            rd.exactSize(c, 48, "LC_DYLD_INFO");
            if (table.dyldInfo_) Reader::refuse("more than one LC_DYLD_INFO");
            std::string_view parts[5];
            for (std::uint64_t field = 8, i = 0; field < 48; field += 8, ++i) {
                const std::uint32_t offset = r.u32(at + field, "dyld info offset");
                const std::uint32_t size = r.u32(at + field + 4, "dyld info size");
                rd.inFile(offset, size, "dyld info");
                parts[i] = r.slice(offset, size, "dyld info");
            }
            table.dyldInfo_ = DyldInfo{parts[0], parts[1], parts[2], parts[3], parts[4]};
            break;
        }
        case kVersionMinMacOS:
        case kVersionMinIPhoneOS:
        case kVersionMinTvOS:
        case kVersionMinWatchOS:
            rd.exactSize(c, 16, "version command");
            once(kVersionMinMacOS, "LC_VERSION_MIN command");
            break;
        case kLinkerOption: {
            // The options an object file asks the linker for: `count`
            // NUL-terminated strings (runs of NULs between them aside), as
            // the tools count them.
            rd.minimumSize(c, 12, "LC_LINKER_OPTION");
            // The strings start after the cmd, cmdsize and count fields. For example,
            // "-lz\0\0-framework\0Foo\0" followed by padding NULs counts as 3: NUL runs are
            // skipped, so neither empty strings nor padding are counted.
            std::string_view rest = c.bytes.substr(12);
            std::uint32_t strings = 0;
            while (true) {
                const auto start = rest.find_first_not_of('\0');
                if (start == std::string_view::npos) break;
                rest.remove_prefix(start);
                const auto end = rest.find('\0');
                if (end == std::string_view::npos) Reader::refuse("LC_LINKER_OPTION has an unterminated string");
                ++strings;
                rest.remove_prefix(end + 1);
            }
            if (strings != r.u32(at + 8, "LC_LINKER_OPTION count")) {
                Reader::refuse("LC_LINKER_OPTION's string count does not match its strings");
            }
            break;
        }
        case kSourceVersion:
            rd.exactSize(c, 16, "LC_SOURCE_VERSION");
            once(kSourceVersion, "LC_SOURCE_VERSION");
            break;
        case kMain:
            rd.exactSize(c, 24, "LC_MAIN");
            once(kMain, "LC_MAIN");
            break;
        case kBuildVersion: {
            rd.minimumSize(c, 24, "LC_BUILD_VERSION");
            // The 24 fixed bytes are followed by 8 bytes per tool, with ntools at 20. For example,
            // 2 tools need exactly 40 bytes.
            if (c.size != 24 + std::uint64_t{r.u32(at + 20, "ntools")} * 8) {
                Reader::refuse("LC_BUILD_VERSION size does not match its tool count");
            }
            break;
        }
        case kEncryptionInfo:
        case kEncryptionInfo64:
            // The 32-bit form is 20 bytes and the 64-bit form 24. The encrypted range is not
            // recorded because it lies over section contents that are already recorded.
            rd.exactSize(c, c.command == kEncryptionInfo ? 20 : 24, "encryption info");
            once(kEncryptionInfo, "LC_ENCRYPTION_INFO command");
            rd.inFile(r.u32(at + 8, "cryptoff"), r.u32(at + 12, "cryptsize"), "encrypted range", false);
            break;
        default:
            // Any command number not listed above is refused, so every accepted file contains only
            // commands checked here.
            Reader::refuse("load command " + std::to_string(c.command) + " is not one this reader knows");
        }
    }

    if ((fileType == kFileTypeDylib || fileType == kFileTypeDylibStub) && !sawIdDylib) {
        Reader::refuse("a dynamic library without LC_ID_DYLIB");
    }
    if (sawDysymtab) {
        if (!table.present_) Reader::refuse("LC_DYSYMTAB without LC_SYMTAB");
        // The local, external defined and undefined ranges at 8, 16 and 24 must each end within
        // nsyms, with the sum taken in 64 bits. For example, with nsyms 100, index 90 and count 20
        // give 110 and are refused. A count of 0 exempts its index.
        for (const std::uint64_t field : {8u, 16u, 24u}) {
            const std::uint64_t first = r.u32(dysymtabAt + field, "LC_DYSYMTAB index");
            const std::uint64_t count = r.u32(dysymtabAt + field + 4, "LC_DYSYMTAB count");
            if (count != 0 && first + count > symbolCount) {
                Reader::refuse("LC_DYSYMTAB names symbols past the end of the symbol table");
            }
        }
    }

    // No two link-edit tables (nor section contents) may share bytes.
    auto& ranges = rd.ranges_;
    // Only neighbours are compared. If two ranges overlap, the range sorted just after the earlier
    // one starts before that one ends, so some neighbouring pair is caught. Ranges with equal
    // offsets always overlap, since none recorded is empty.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].offset < ranges[i - 1].offset + ranges[i - 1].size) {
            Reader::refuse(std::string(ranges[i].what) + " overlaps " + ranges[i - 1].what);
        }
    }

    // Without LC_SYMTAB, the table has sections and dylibs but no symbols.
    if (!table.present_) return table;
    const std::string_view strings = r.slice(stringsOffset, stringsSize, "string table");
    const std::size_t entrySize = wide ? 16 : 12;
    table.symbols_.reserve(symbolCount);
    for (std::uint32_t i = 0; i < symbolCount; ++i) {
        // Entry layout: n_strx at 0, n_type at 4, n_sect at 5, n_desc at 6 and n_value at 8, which
        // is 8 bytes wide in a 64-bit file.
        const std::uint64_t e = symbolsOffset + std::uint64_t{i} * entrySize;
        Symbol symbol;
        const std::uint32_t nameIndex = r.u32(e, "n_strx");
        symbol.type = r.u8(e + 4, "n_type");
        symbol.section = r.u8(e + 5, "n_sect");
        symbol.description = r.u16(e + 6, "n_desc");
        symbol.value = wide ? r.u64(e + 8, "n_value") : r.u32(e + 8, "n_value");
        // String index 0 means "no name": listed with an empty one.
        if (nameIndex != 0) {
            // The index must fall inside the string table, and the name must end with a NUL before
            // the table does.
            if (nameIndex >= strings.size()) {
                Reader::refuse("symbol " + std::to_string(i) + " has a bad string index");
            }
            const std::string_view rest = strings.substr(nameIndex);
            const auto end = rest.find('\0');
            if (end == std::string_view::npos) {
                Reader::refuse("symbol " + std::to_string(i) + " has an unterminated name");
            }
            symbol.name = rest.substr(0, end);
        }
        // n_sect is 1-based over all sections of all segments in file order, so it must be from 1
        // up to the count gathered by the loop.
        if ((symbol.type & kStab) == 0 && (symbol.type & kTypeMask) == kInSection &&
            (symbol.section == 0 || symbol.section > table.sections_.size())) {
            Reader::refuse("symbol " + std::to_string(i) + " has a bad section index");
        }
        // For an indirect symbol, n_value is an index into the string table.
        if ((symbol.type & kStab) == 0 && (symbol.type & kTypeMask) == kIndirect && symbol.value >= strings.size()) {
            Reader::refuse("symbol " + std::to_string(i) + " has a bad indirect name index");
        }
        // A two-level undefined symbol names its library by ordinal (0, the
        // file itself, and dynamic lookup aside).
        const std::uint8_t kind = symbol.type & kTypeMask;
        // Undefined symbols with a nonzero value are not checked. The ordinal is the high byte of
        // n_desc: for example, n_desc 0x0300 gives ordinal 3, which needs at least three dylib
        // commands besides LC_ID_DYLIB. Because symbols are read after all commands, every dylib
        // counts wherever it appears.
        if ((symbol.type & kStab) == 0 && (file.flags() & kTwoLevelNamespace) &&
            ((kind == kUndefined && symbol.value == 0) || kind == kPreboundUndefined)) {
            const std::uint32_t ordinal = symbol.description >> 8;
            if (ordinal != 0 && ordinal != 0xFE && ordinal != 0xFF && ordinal > table.libraryCount()) {
                Reader::refuse("symbol " + std::to_string(i) + " names a library that is not loaded");
            }
        }
        table.symbols_.push_back(symbol);
    }
    return table;
}

std::uint64_t SymbolTable::baseAddress() const
{
    for (const Segment& segment : segments_) {
        // The first such segment in file order wins. A segment at offset 0 with no file bytes is
        // passed over.
        if (segment.fileOffset == 0 && segment.fileSize != 0) return segment.address;
    }
    return 0;
}

std::uint32_t SymbolTable::libraryCount() const
{
    return static_cast<std::uint32_t>(
        std::count_if(dylibs_.begin(), dylibs_.end(), [](const Dylib& d) { return d.command != kIdDylib; }));
}

} // namespace korvane::macho
