#include "core/process/NativeToolRunner.h"

#include "core/bundle/MappedFile.h"
#include "core/text/Utf8.h"
#include "macho/BitcodeModule.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "macho/DyldInfoTables.h"
#include "macho/StaticArchive.h"
#include "macho/SymbolTable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <set>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

using macho::MachOBinary;
using macho::StaticArchive;
using macho::SymbolTable;

// How the LLVM tools pick a slice of a universal file when given no
// architecture: the one named like the host, if any.
enum class HostMatch { named, never, unknown };
#if defined(__x86_64__)
constexpr HostMatch kHostMatch = HostMatch::named;
constexpr std::string_view kHostArchitecture = "x86_64";
#elif defined(__aarch64__)
// The host is named "aarch64", which no slice is ever called.
constexpr HostMatch kHostMatch = HostMatch::never;
constexpr std::string_view kHostArchitecture;
#else
constexpr HostMatch kHostMatch = HostMatch::unknown;
constexpr std::string_view kHostArchitecture;
#endif

// Slices whose architecture name the tools print exactly as
// Architecture::name() spells it.
bool knownName(const macho::Architecture& a)
{
    const std::uint32_t sub = a.cpuSubtype & 0x00FFFFFF;
    switch (a.cpuType) {
    case macho::Architecture::kCpuTypeX86: return sub == 3;
    case macho::Architecture::kCpuTypeX86_64: return sub == 3 || sub == 8;
    case macho::Architecture::kCpuTypeArm: return sub == 6 || sub == 9 || sub == 11 || sub == 12;
    case macho::Architecture::kCpuTypeArm64: return sub == 0 || sub == 2;
    default: return false;
    }
}

// One slice of a file as the tools read it: a thin Mach-O file or a static
// archive of them.
struct Image {
    macho::Architecture architecture; // the universal entry's; unused for a thin file
    std::optional<macho::MachOFile> file;
    std::optional<StaticArchive> archive;
};

struct Contents {
    bool universal = false;
    std::vector<Image> images;
};

// A thin Mach-O file, a static archive, or a universal file whose slices are
// either; nothing when it is none of these or a reader refuses it.
std::optional<Contents> readContents(std::string_view bytes)
{
    try {
        Contents contents;
        if (StaticArchive::hasMagic(bytes)) {
            contents.images.push_back({{}, std::nullopt, StaticArchive::parse(bytes)});
            return contents;
        }
        if (macho::MachOFile::hasMagic(bytes)) {
            macho::MachOFile file = macho::MachOFile::parse(bytes);
            const macho::Architecture architecture = file.architecture();
            contents.images.push_back({architecture, std::move(file), std::nullopt});
            return contents;
        }
        if (!MachOBinary::hasUniversalMagic(bytes)) return std::nullopt;
        contents.universal = true;
        for (const MachOBinary::SliceEntry& entry : MachOBinary::readUniversalHeader(bytes)) {
            const std::string_view slice = bytes.substr(entry.offset, entry.size);
            if (StaticArchive::hasMagic(slice)) {
                contents.images.push_back({entry.architecture, std::nullopt, StaticArchive::parse(slice)});
                continue;
            }
            macho::MachOFile file = macho::MachOFile::parse(slice);
            if (file.architecture().cpuType != entry.architecture.cpuType) return std::nullopt;
            contents.images.push_back({entry.architecture, std::move(file), std::nullopt});
        }
        return contents;
    } catch (const macho::MachOError&) {
        return std::nullopt;
    }
}

// The Mach-O file an archive member holds; nothing for anything else (an
// empty member is skipped by the caller).
std::optional<macho::MachOFile> memberFile(const StaticArchive::Member& member)
{
    if (!macho::MachOFile::hasMagic(member.bytes)) return std::nullopt;
    try {
        return macho::MachOFile::parse(member.bytes);
    } catch (const macho::MachOError&) {
        return std::nullopt;
    }
}

struct Shown {
    const Image* image;
    std::string architecture; // empty: no architecture in the heading
    bool fileHeading = false; // nm: the file's name alone as the heading (a lone Mach-O slice)
    bool hostSlice = false;   // the host's slice, chosen alone
};

// The slices a tool without "-arch" (or with "-arch all") lists, each with
// the architecture its heading names; nothing when that choice cannot be made
// here.
std::optional<std::vector<Shown>> shownSlices(const Contents& contents, bool all)
{
    const auto& images = contents.images;
    if (!contents.universal) return std::vector<Shown>{{&images.front(), {}}};
    if (kHostMatch == HostMatch::unknown) return std::nullopt;
    for (const auto& image : images) {
        if (!knownName(image.architecture)) return std::nullopt;
    }
    if (!all && kHostMatch == HostMatch::named) {
        for (const auto& image : images) {
            if (image.architecture.name() == kHostArchitecture) return std::vector<Shown>{{&image, {}, false, true}};
        }
    }
    std::vector<Shown> shown;
    for (const auto& image : images) {
        const bool several = images.size() > 1;
        shown.push_back({&image, several ? image.architecture.name() : std::string(), !several && image.file});
    }
    return shown;
}

std::optional<SymbolTable> readTable(const macho::MachOFile& file)
{
    try {
        return SymbolTable::read(file);
    } catch (const macho::MachOError&) {
        return std::nullopt;
    }
}

// The letter nm gives a symbol by the names of its section: T, D, B or S.
char letterBySection(const SymbolTable::Section& s)
{
    if (s.segmentName == "__TEXT" && s.sectionName == "__text") return 'T';
    if (s.segmentName == "__DATA" && s.sectionName == "__data") return 'D';
    if (s.segmentName == "__DATA" && s.sectionName == "__bss") return 'B';
    return 'S';
}

// The letter of a symbol table entry in the numbered section (1-based); a
// 64-bit kext's code lies in __TEXT_EXEC.
char sectionLetter(const SymbolTable& table, const macho::MachOFile& file, std::uint8_t section)
{
    const auto& s = table.sections()[section - 1u];
    if (file.is64Bit() && file.fileType() == SymbolTable::kFileTypeKextBundle && s.segmentName == "__TEXT_EXEC" &&
        s.sectionName == "__text") {
        return 'T';
    }
    return letterBySection(s);
}

struct Line {
    std::string_view name;
    char letter;
    std::uint64_t address;
};

// The symbols nm adds from the dyld information when the header says the
// symbol table no longer lists every export: exports missing from the table
// (matched by name and address) and the names bound by the bind, lazy bind
// and weak bind tables that no symbol has. Nothing when the additions
// cannot be made exactly as nm makes them: a re-export (listed with its
// indirect name), a resolver of 32-bit ARM code, dyld information in its
// newer form, or tables the readers refuse.
std::optional<std::vector<Line>> dyldInfoAdditions(const SymbolTable& table, const macho::MachOFile& file,
                                                   std::deque<std::string>& names)
{
    namespace Tables = macho::DyldInfoTables;
    std::vector<Line> added;
    if (table.hasNewerDyldInfo()) return std::nullopt;
    if (!table.dyldInfo()) return added; // nothing for nm to read
    const auto& info = *table.dyldInfo();
    const std::uint64_t base = table.baseAddress();
    std::unordered_set<std::string_view> known;
    std::set<std::pair<std::uint64_t, std::string_view>> located;
    for (const auto& symbol : table.symbols()) {
        if (symbol.type & SymbolTable::kStab) continue;
        known.insert(symbol.name);
        located.emplace(symbol.value, symbol.name);
    }
    try {
        for (const Tables::Export& e : Tables::readExports(info.exports, table.libraryCount())) {
            if (located.contains({e.address + base, e.name})) continue;
            if (e.flags & Tables::kExportReexport) return std::nullopt;
            const std::string_view name = names.emplace_back(e.name);
            if ((e.flags & Tables::kExportKindMask) == Tables::kExportKindAbsolute) {
                added.push_back({name, 'A', e.address + base});
            } else {
                const bool resolver = e.flags & Tables::kExportStubAndResolver;
                if (resolver && !file.is64Bit() && file.architecture().cpuType == macho::Architecture::kCpuTypeArm) {
                    return std::nullopt;
                }
                const std::uint64_t address = (resolver ? e.other : e.address) + base;
                // The section holding the address; failing that, nm keeps the
                // names of the last section it looked at.
                std::size_t found = 0;
                const auto& sections = table.sections();
                for (std::size_t i = 0; i < sections.size(); ++i) {
                    const auto& section = sections[i];
                    const bool holds = address >= section.address && address - section.address < section.size;
                    const bool header = e.name == "__mh_execute_header" && section.segmentName == "__TEXT" &&
                                        section.sectionName == "__text";
                    if (holds || header || i + 1 == sections.size()) {
                        found = i + 1;
                        if (holds || header) break;
                    }
                }
                added.push_back({name, found ? letterBySection(sections[found - 1]) : 'S', address});
            }
            known.insert(name);
        }
        for (const auto kind : {Tables::BindKind::regular, Tables::BindKind::lazy, Tables::BindKind::weak}) {
            const std::string_view opcodes = kind == Tables::BindKind::regular ? info.bind
                                             : kind == Tables::BindKind::lazy  ? info.lazyBind
                                                                               : info.weakBind;
            for (const Tables::Binding& b : Tables::readBindings(opcodes, kind, table, file.is64Bit())) {
                if (kind == Tables::BindKind::weak && (b.flags & Tables::kBindNonWeakDefinition)) continue;
                if (!known.insert(b.name).second) continue;
                added.push_back({b.name, 'U', 0});
            }
        }
    } catch (const macho::MachOLimitError&) {
        throw;
    } catch (const macho::MachOError&) {
        return std::nullopt;
    }
    return added;
}

// One line of nm's listing: the address column (or its stand-in), the
// symbol's letter and its name.
void appendSymbolLine(std::string& out, std::string_view column, char letter, std::string_view name)
{
    out += column;
    out += ' ';
    out += letter;
    out += ' ';
    out += name;
    out += '\n';
}

// The external symbols of one thin file as "nm -g" lists them.
bool appendSymbols(std::string& out, const macho::MachOFile& file, const SymbolTable& table)
{
    // With no symbols at all nm complains on standard error.
    if (table.symbols().empty()) return false;

    std::vector<Line> lines;
    for (const auto& symbol : table.symbols()) {
        if (symbol.type & SymbolTable::kStab) continue;
        if (!(symbol.type & SymbolTable::kExternal)) continue;
        switch (symbol.type & SymbolTable::kTypeMask) {
        case SymbolTable::kUndefined:
            // A common symbol's value is its size, listed as its address.
            lines.push_back({symbol.name, symbol.value != 0 ? 'C' : 'U', symbol.value});
            break;
        case SymbolTable::kAbsolute: lines.push_back({symbol.name, 'A', symbol.value}); break;
        case SymbolTable::kInSection:
            lines.push_back({symbol.name, sectionLetter(table, file, symbol.section), symbol.value});
            break;
        default: return false; // indirect and prebound symbols
        }
    }
    // nm adds exported and bound names the table no longer lists.
    std::deque<std::string> names;
    if (file.flags() & SymbolTable::kNlistOutOfSyncWithDyldInfo) {
        const auto added = dyldInfoAdditions(table, file, names);
        if (!added) return false;
        lines.insert(lines.end(), added->begin(), added->end());
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.name < b.name; });
    // The tie order among equal names is the tool's own.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].name == lines[i - 1].name) return false;
    }

    const int width = file.is64Bit() ? 16 : 8;
    const std::string blanks(static_cast<std::size_t>(width), ' ');
    char address[24];
    for (const Line& line : lines) {
        if (line.letter == 'U') {
            appendSymbolLine(out, blanks, line.letter, line.name);
        } else {
            std::snprintf(address, sizeof address, "%0*llx", width, static_cast<unsigned long long>(line.address));
            appendSymbolLine(out, address, line.letter, line.name);
        }
    }
    return true;
}

// The external symbols of an LLVM IR module as "nm -g" lists them: each
// global value that is not local, not an intrinsic ("llvm." names) and not
// in the "llvm.metadata" section, named as the Mach-O mangling spells it
// ("_" before the name, none before a name that starts with \1), with no
// address but dashes for what the module defines. The letters: W for a weak
// or link-once definition and w for a weak reference, U for a declaration, C
// for a common variable, T for a function, S for a constant variable (on
// Darwin) and D for any other. Nothing when the listing is not one made here:
// module assembly (its symbols come from the assembler), a target that is not
// Darwin, another mangling, import storage, a module without global values
// (nm complains on standard error), same-named symbols.
bool appendBitcodeSymbols(std::string& out, std::string_view bitcode)
{
    std::optional<macho::BitcodeModule> module;
    try {
        module = macho::BitcodeModule::read(bitcode);
    } catch (const macho::MachOError&) {
        return false;
    }
    if (module->hasModuleAsm() || module->globalValues().empty()) return false;

    const std::string& triple = module->triple();
    const std::string_view arch = std::string_view(triple).substr(0, triple.find('-'));
    int width = 0;
    for (const std::string_view a : {"arm64", "arm64e", "aarch64", "x86_64", "x86_64h"}) {
        if (arch == a) width = 16;
    }
    for (const std::string_view a : {"armv7", "armv7s", "armv7k", "thumbv7", "thumbv7s", "thumbv7k", "i386", "arm64_32"}) {
        if (arch == a) width = 8;
    }
    if (width == 0) return false;
    const std::string_view rest = std::string_view(triple).substr(arch.size());
    bool darwin = false;
    for (const std::string_view os : {"-apple-ios", "-apple-macosx", "-apple-darwin", "-apple-tvos", "-apple-watchos"}) {
        if (rest.starts_with(os)) darwin = true;
    }
    if (!darwin) return false;
    bool machOMangling = false;
    for (std::string_view layout = module->dataLayout(); !layout.empty();) {
        const auto dash = layout.find('-');
        if (layout.substr(0, dash) == "m:o") machOMangling = true;
        layout = dash == std::string_view::npos ? std::string_view() : layout.substr(dash + 1);
    }
    if (!machOMangling) return false;

    struct IrLine {
        std::string name;
        char letter;
    };
    std::vector<IrLine> lines;
    for (const auto& value : module->globalValues()) {
        if (value.name.empty() || value.dllStorageClass != 0) return false;
        if (value.name.starts_with("llvm.")) continue;
        if (value.kind == macho::BitcodeModule::Kind::variable && value.section != 0) {
            if (value.section > module->sectionNames().size()) return false;
            if (module->sectionNames()[value.section - 1] == "llvm.metadata") continue;
        }
        const std::uint64_t linkage = value.linkage;
        if (linkage == 3 || linkage == 9 || linkage == 13 || linkage == 14) continue; // internal, private
        const bool weak = linkage == 1 || linkage == 16 || linkage == 10 || linkage == 17 || linkage == 4 ||
                          linkage == 18 || linkage == 11 || linkage == 19 || linkage == 7;
        const bool common = linkage == 8;
        const bool external = linkage == 0 || linkage == 15 || linkage == 12;
        if (!weak && !common && !external) return false; // appending, import or export storage, unknown
        const bool undefined = value.declaration || linkage == 12; // available_externally
        char letter = 0;
        if (weak) {
            letter = undefined ? 'w' : 'W';
        } else if (undefined) {
            letter = 'U';
        } else if (common) {
            letter = 'C';
        } else if (value.kind == macho::BitcodeModule::Kind::function) {
            letter = 'T';
        } else {
            letter = value.constant ? 'S' : 'D';
        }
        std::string name = value.name.front() == '\1' ? std::string(value.name.substr(1)) : "_" + std::string(value.name);
        lines.push_back({std::move(name), letter});
    }
    std::sort(lines.begin(), lines.end(), [](const IrLine& a, const IrLine& b) { return a.name < b.name; });
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].name == lines[i - 1].name) return false;
    }
    const std::string dashes(static_cast<std::size_t>(width), '-');
    const std::string blanks(static_cast<std::size_t>(width), ' ');
    for (const IrLine& line : lines) {
        appendSymbolLine(out, line.letter == 'U' || line.letter == 'w' ? blanks : dashes, line.letter, line.name);
    }
    return true;
}

// What nm lists for one Mach-O file: its symbols, or, when `readsBitcode`
// (a file of its own or an archive member, not a universal slice) and its
// first __LLVM,__bitcode section holds more than a marker byte, the symbols
// of that LLVM IR module. Nothing when the listing is not one made here.
struct Listing {
    std::string text;
    bool ir = false;
};

std::optional<Listing> listSymbols(const macho::MachOFile& file, bool readsBitcode)
{
    const auto table = readTable(file);
    if (!table) return std::nullopt;
    Listing listing;
    if (readsBitcode) {
        for (const auto& section : table->sections()) {
            if (section.segmentName != "__LLVM" || section.sectionName != "__bitcode") continue;
            // The first such section decides; a marker byte is no bitcode.
            if (section.size <= 1) break;
            const std::uint32_t type = section.flags & 0xFF;
            if (type == 0x1 || type == 0xC || type == 0x12 || section.fileOffset > file.bytes().size() ||
                section.size > file.bytes().size() - section.fileOffset) {
                return std::nullopt; // zero fill: no contents to read
            }
            listing.ir = true;
            if (!appendBitcodeSymbols(listing.text, file.bytes().substr(section.fileOffset, section.size))) {
                return std::nullopt;
            }
            return listing;
        }
    }
    if (!appendSymbols(listing.text, file, *table)) return std::nullopt;
    return listing;
}

std::string version(std::uint32_t v)
{
    return std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

bool appendDylibs(std::string& out, const macho::MachOFile& file)
{
    const auto table = readTable(file);
    if (!table) return false;
    for (const auto& dylib : table->dylibs()) {
        out += '\t';
        out += dylib.name;
        out += " (compatibility version " + version(dylib.compatibilityVersion) + ", current version " +
               version(dylib.currentVersion);
        switch (dylib.command) {
        case 0x80000018: out += ", weak"; break;
        case 0x8000001F: out += ", reexport"; break;
        case 0x80000023: out += ", upward"; break;
        case 0x20: out += ", lazy"; break;
        default: break;
        }
        out += ")\n";
    }
    return true;
}

bool isFileArgument(const std::string& argument)
{
    return !argument.empty() && argument.front() != '-';
}

bool startable(const std::filesystem::path& tool)
{
    struct stat info {};
    return ::stat(tool.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(tool.c_str(), X_OK) == 0;
}

} // namespace

NativeToolRunner::NativeToolRunner(std::shared_ptr<ProcessRunning> inner, DeveloperTools tools)
    : inner_(std::move(inner)), tools_(std::move(tools))
{
}

std::shared_ptr<ProcessRunning> NativeToolRunner::wrap(std::shared_ptr<ProcessRunning> inner,
                                                       const DeveloperTools& tools)
{
#if defined(__APPLE__)
    // The platform's strings reads sections, not the whole file, and its nm
    // and otool are not the LLVM ones mirrored here.
    (void)tools;
    return inner;
#else
    const char* setting = std::getenv("KORVANE_NATIVE_TOOLS");
    if (setting && std::string_view(setting) == "0") return inner;
    return std::make_shared<NativeToolRunner>(std::move(inner), tools);
#endif
}

namespace {

bool isPrintable(unsigned char c)
{
    return (c >= 0x20 && c <= 0x7E) || c == '\t';
}

// Bit i set when byte i of the n (< 64) at p is printable.
std::uint64_t printableMaskTail(const unsigned char* p, std::size_t n)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < n; ++i) mask |= static_cast<std::uint64_t>(isPrintable(p[i])) << i;
    return mask;
}

// Bit i set when byte i of the 64 at p is printable.
std::uint64_t printableMask64(const unsigned char* p)
{
#if defined(__SSE2__)
    // As signed bytes, 0x20..0x7E are exactly those above 0x1F and below 0x7F.
    const __m128i low = _mm_set1_epi8(0x1F);
    const __m128i high = _mm_set1_epi8(0x7F);
    const __m128i tab = _mm_set1_epi8('\t');
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i printable =
            _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high)), _mm_cmpeq_epi8(v, tab));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(printable))) << (16 * k);
    }
    return mask;
#else
    return printableMaskTail(p, 64);
#endif
}

} // namespace

std::string NativeToolRunner::stringsOutput(std::string_view bytes)
{
    std::string out;
    appendPrintableRuns(out, bytes);
    out.shrink_to_fit();
    return out;
}

std::optional<std::string> NativeToolRunner::stringsOfFile(const std::filesystem::path& path,
                                                           const std::function<void()>& afterEachRead)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
#if defined(POSIX_FADV_SEQUENTIAL)
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    // The file is read front to back in chunks into one buffer; each chunk is
    // searched up to its last byte that is not printable, and the printable
    // bytes after it (a run that may go on) wait at the buffer's front for the
    // next chunk. A run longer than a chunk is written as it comes.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(2 * kChunk);
    // The output holds at most five bytes for every four read (a run of four
    // and its line feed). Reserving that at once means the output is never
    // copied as it grows; a block this large is mapped from the system, and
    // only the pages written are ever made resident.
    constexpr std::uint64_t kLargestReservation = std::uint64_t{256} << 20;
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min(size + size / 4 + 1, kLargestReservation)));
    std::size_t carried = 0;   // bytes waiting at the buffer's front
    bool continuing = false;   // a run of four or more is written, without its end
    std::uint64_t position = 0;
    while (true) {
        const ssize_t got = ::pread(fd, buffer.get() + carried, kChunk, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileChangedError(path, std::string("the file could not be read to its end: ") + std::strerror(errno));
        }
        if (afterEachRead) afterEachRead();
        position += static_cast<std::uint64_t>(got);
        const bool end = got == 0;
        const std::string_view view(buffer.get(), carried + static_cast<std::size_t>(got));
        std::size_t from = 0;
        if (continuing) {
            while (from < view.size() && isPrintable(static_cast<unsigned char>(view[from]))) ++from;
            out.append(view.substr(0, from));
            if (from < view.size() || end) {
                out += '\n';
                continuing = false;
            }
        }
        if (end) {
            appendPrintableRuns(out, view.substr(from));
            break;
        }
        std::size_t cut = view.size();
        while (cut > from && isPrintable(static_cast<unsigned char>(view[cut - 1]))) --cut;
        if (cut == from) {
            // Printable to the end: a run that goes on, or too short to tell.
            const std::string_view run = view.substr(from);
            if (run.size() >= 4) {
                out.append(run);
                continuing = true;
                carried = 0;
            } else {
                std::memmove(buffer.get(), run.data(), run.size());
                carried = run.size();
            }
            continue;
        }
        appendPrintableRuns(out, view.substr(from, cut - from));
        const std::string_view tail = view.substr(cut);
        std::memmove(buffer.get(), tail.data(), tail.size());
        carried = tail.size();
    }
    if (position < size) {
        throw FileChangedError(path, "the file became shorter while it was read (" + std::to_string(size) +
                                         " bytes when opened, " + std::to_string(position) +
                                         " read); scan again once it no longer changes");
    }
    // No shrink_to_fit: the scan reads the output once into its string facts
    // and lets it go, and a copy would only raise the peak.
    return out;
}

void NativeToolRunner::appendPrintableRuns(std::string& out, std::string_view bytes)
{
    // Printable ASCII and tab, at least four in a row, each run on a line.
    // The bytes are read 64 at a time into a bit mask of printable bytes;
    // only the runs of four or more are then visited one by one, so that
    // binary data, where short runs abound, costs a few instructions a byte.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const std::size_t words = (size + 63) / 64;
    const auto maskAt = [&](std::size_t word) -> std::uint64_t {
        if (word >= words) return 0;
        const std::size_t offset = word * 64;
        return offset + 64 <= size ? printableMask64(data + offset)
                                   : printableMaskTail(data + offset, size - offset);
    };
    std::uint64_t current = maskAt(0);
    std::uint64_t next = maskAt(1);
    std::uint64_t carry = 0; // the last byte of the previous word was printable
    for (std::size_t word = 0; word < words; ++word) {
        const std::uint64_t m = current;
        // Bit i: bytes i to i + 3 are all printable (looking into the next word).
        const std::uint64_t four =
            m & ((m >> 1) | (next << 63)) & ((m >> 2) | (next << 62)) & ((m >> 3) | (next << 61));
        // Bit i: a run begins at byte i.
        const std::uint64_t starts = m & ~((m << 1) | carry);
        for (std::uint64_t long_runs = starts & four; long_runs != 0; long_runs &= long_runs - 1) {
            const int bit = std::countr_zero(long_runs);
            const std::size_t start = word * 64 + static_cast<std::size_t>(bit);
            // The run's length within this word, then in the next, then
            // byte by byte beyond that.
            std::size_t end = start + static_cast<std::size_t>(std::countr_one(m >> bit));
            if (end == (word + 1) * 64) {
                end += static_cast<std::size_t>(std::countr_one(next));
                if (end == (word + 2) * 64) {
                    while (end < size && isPrintable(data[end])) ++end;
                }
            }
            out.append(bytes.data() + start, end - start);
            out += '\n';
        }
        carry = m >> 63;
        current = next;
        next = maskAt(word + 2);
    }
}

std::optional<std::string> NativeToolRunner::nmOutput(std::string_view path, std::string_view bytes,
                                                      bool allArchitectures)
{
    const auto contents = readContents(bytes);
    if (!contents) return std::nullopt;
    const auto shown = shownSlices(*contents, allArchitectures);
    if (!shown) return std::nullopt;
    std::string out;
    for (const Shown& s : *shown) {
        if (s.image->archive) {
            // Each member under a heading of its own; the symbol table and
            // empty members are no object files to nm.
            for (const StaticArchive::Member& member : s.image->archive->members()) {
                if (member.bytes.empty()) continue;
                const auto file = memberFile(member);
                if (!file) return std::nullopt;
                const auto listing = listSymbols(*file, true);
                if (!listing) return std::nullopt;
                out += '\n';
                if (listing->ir && !contents->universal) {
                    // "MEMBER:"
                    out += member.name;
                } else if (listing->ir && !s.hostSlice) {
                    // "PATH:MEMBER:"
                    out += path;
                    out += ':';
                    out += member.name;
                } else {
                    // "PATH(MEMBER):", with the architecture when several slices are listed
                    out += path;
                    out += '(';
                    out += member.name;
                    out += ')';
                    if (!s.architecture.empty()) out += " (for architecture " + s.architecture + ")";
                }
                out += ":\n";
                out += listing->text;
            }
            continue;
        }
        if (!s.architecture.empty()) {
            out += '\n';
            out += path;
            out += " (for architecture " + s.architecture + "):\n";
        } else if (s.fileHeading) {
            out += path;
            out += ":\n";
        }
        // A universal file's Mach-O slices are read as Mach-O files whatever
        // bitcode they embed.
        const auto listing = listSymbols(*s.image->file, !contents->universal);
        if (!listing) return std::nullopt;
        out += listing->text;
    }
    return out;
}

std::optional<std::string> NativeToolRunner::otoolOutput(std::string_view path, std::string_view bytes)
{
    const auto contents = readContents(bytes);
    if (!contents) return std::nullopt;
    const auto shown = shownSlices(*contents, false);
    if (!shown) return std::nullopt;
    std::string out;
    for (const Shown& s : *shown) {
        const std::string architecture =
            s.architecture.empty() ? std::string() : " (architecture " + s.architecture + ")";
        if (s.image->archive) {
            // "Archive : PATH", then each member as a file of its own.
            out += "Archive : ";
            out += path;
            out += architecture + "\n";
            for (const StaticArchive::Member& member : s.image->archive->members()) {
                if (member.bytes.empty()) continue;
                const auto file = memberFile(member);
                if (!file) return std::nullopt;
                out += path;
                out += '(';
                out += member.name;
                out += ')';
                out += architecture + ":\n";
                if (!appendDylibs(out, *file)) return std::nullopt;
            }
            continue;
        }
        out += path;
        out += architecture + ":\n";
        if (!appendDylibs(out, *s.image->file)) return std::nullopt;
    }
    return out;
}

std::optional<ProcessOutput> NativeToolRunner::answer(const ProcessInvocation& invocation) const
{
    if (invocation.currentDirectory || !invocation.environment.empty()) return std::nullopt;
    const auto& args = invocation.arguments;
    enum class Tool { strings, nm, nmAll, otool } tool;
    std::string file;
    if (invocation.executable == tools_.strings && args.size() == 1 && isFileArgument(args[0])) {
        tool = Tool::strings;
        file = args[0];
    } else if (invocation.executable == tools_.nm && args.size() == 2 && args[0] == "-g" &&
               isFileArgument(args[1])) {
        tool = Tool::nm;
        file = args[1];
    } else if (invocation.executable == tools_.nm && args.size() == 4 && args[0] == "-g" && args[1] == "-arch" &&
               args[2] == "all" && isFileArgument(args[3])) {
        tool = Tool::nmAll;
        file = args[3];
    } else if (invocation.executable == tools_.otool && args.size() == 2 && args[0] == "-L" &&
               isFileArgument(args[1])) {
        tool = Tool::otool;
        file = args[1];
    } else {
        return std::nullopt;
    }
    if (!startable(invocation.executable)) return std::nullopt;

    std::optional<std::string> out;
    if (tool == Tool::strings) {
        // Read with pread, not mapped: a whole-file pass needs no mapping,
        // keeps no pages, and a file that shrinks is an error, not SIGBUS.
        out = stringsOfFile(file);
    } else {
        const auto mapped = MappedFile::open(file);
        if (!mapped) return std::nullopt;
        try {
            switch (tool) {
            case Tool::nm: out = nmOutput(file, mapped->bytes(), false); break;
            case Tool::nmAll: out = nmOutput(file, mapped->bytes(), true); break;
            case Tool::otool: out = otoolOutput(file, mapped->bytes()); break;
            case Tool::strings: break;
            }
        } catch (const macho::MachOLimitError& error) {
            mapped->requireIntact(file);
            // No tool could list it either: the binary is reported as
            // unreadable, the way the tools report a file they refuse.
            return ProcessOutput{
                .command = invocation.commandText(),
                .exitCode = 1,
                .standardOutput = {},
                .standardError = lenientUtf8(invocation.executable.filename().string() + ": error: " + file + ": " +
                                             error.what() + "; the file is unreadable\n"),
                .limit = ProcessOutput::Limit::memory,
            };
        }
        // Whatever was read from a file that shrank meanwhile is not its
        // contents, and neither answer nor fallback would be about it.
        mapped->requireIntact(file);
    }
    if (!out) return std::nullopt;
    return ProcessOutput{
        .command = invocation.commandText(),
        .exitCode = 0,
        .standardOutput = lenientUtf8(std::move(*out)),
        .standardError = {},
    };
}

ProcessOutput NativeToolRunner::execute(const ProcessInvocation& invocation, const StreamCallback& streamOutput)
{
    if (!streamOutput) {
        if (auto answered = answer(invocation)) return std::move(*answered);
    }
    return inner_->run(invocation, streamOutput);
}

std::shared_ptr<const ProcessOutput> NativeToolRunner::executeShared(const ProcessInvocation& invocation)
{
    if (auto answered = answer(invocation)) return std::make_shared<const ProcessOutput>(std::move(*answered));
    return inner_->runShared(invocation);
}

} // namespace korvane
