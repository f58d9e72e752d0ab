#include "support/MachOBuilder.h"

#include "support/ByteWriter.h"
#include "support/CodeSignatureWriter.h"

#include <algorithm>
#include <stdexcept>

namespace korvane::test {

namespace detail {

// The on-disk constants this writer uses, from the published Mach-O format.
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kCpuTypeArm64 = 0x0100000C;
constexpr std::uint32_t kCpuTypeX86_64 = 0x01000007;
constexpr std::uint32_t kCpuSubtypeArm64All = 0;
constexpr std::uint32_t kCpuSubtypeX86_64All = 3;

constexpr std::uint32_t kFileObject = 1;
constexpr std::uint32_t kFileExecute = 2;
constexpr std::uint32_t kFileDylib = 6;
constexpr std::uint32_t kFileBundle = 8;

constexpr std::uint32_t kFlagNoUndefs = 0x1;
constexpr std::uint32_t kFlagDyldLink = 0x4;
constexpr std::uint32_t kFlagTwoLevel = 0x80;
constexpr std::uint32_t kFlagPie = 0x200000;
constexpr std::uint32_t kFlagSubsectionsViaSymbols = 0x2000;

constexpr std::uint32_t kCmdSymtab = 0x2;
constexpr std::uint32_t kCmdDysymtab = 0xB;
constexpr std::uint32_t kCmdLoadDylib = 0xC;
constexpr std::uint32_t kCmdIdDylib = 0xD;
constexpr std::uint32_t kCmdSegment64 = 0x19;
constexpr std::uint32_t kCmdLoadWeakDylib = 0x80000018;
constexpr std::uint32_t kCmdBuildVersion = 0x32;
constexpr std::uint32_t kCmdMain = 0x80000028;
constexpr std::uint32_t kCmdCodeSignature = 0x1D;
constexpr std::size_t kLinkeditDataSize = 16;

constexpr std::uint32_t kPlatformMacOS = 1;
constexpr std::uint32_t kPlatformIOS = 2;

constexpr std::uint32_t kProtNone = 0;
constexpr std::uint32_t kProtRead = 1;
constexpr std::uint32_t kProtReadWrite = 3;
constexpr std::uint32_t kProtReadExecute = 5;

constexpr std::uint32_t kSectionPureInstructions = 0x80000400;
constexpr std::uint32_t kSectionCStringLiterals = 0x2;

constexpr std::uint8_t kSymbolUndefined = 0x0;
constexpr std::uint8_t kSymbolExternal = 0x1;
constexpr std::uint8_t kSymbolInSection = 0xE;
constexpr std::uint16_t kDynamicLookupOrdinal = 0xFE;

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kSegmentSize = 72;
constexpr std::size_t kSectionSize = 80;
constexpr std::size_t kSymtabSize = 24;
constexpr std::size_t kDysymtabSize = 80;
constexpr std::size_t kBuildVersionSize = 24;
constexpr std::size_t kMainSize = 24;
constexpr std::size_t kNlistSize = 16;
constexpr std::size_t kDylibHeaderSize = 24;

constexpr std::uint64_t kExecutableBase = 0x100000000;

std::size_t dylibCommandSize(const std::string& path)
{
    return alignUp(kDylibHeaderSize + path.size() + 1, 8);
}

void checkName(const std::string& name, const char* what)
{
    if (name.empty()) throw std::invalid_argument(std::string(what) + " must not be empty");
    if (name.find('\0') != std::string::npos) {
        throw std::invalid_argument(std::string(what) + " must not contain a NUL byte");
    }
}

struct Section {
    const char* sectionName;
    const char* segmentName;
    std::uint64_t address;
    std::uint64_t size;
    std::uint32_t offset;
    std::uint32_t alignPower;
    std::uint32_t flags;
};

void writeSegment(ByteWriter& w, const char* name, std::uint64_t vmAddress, std::uint64_t vmSize,
                  std::uint64_t fileOffset, std::uint64_t fileSize, std::uint32_t maxProt, std::uint32_t initProt,
                  const std::vector<Section>& sections)
{
    w.le32(kCmdSegment64);
    w.le32(static_cast<std::uint32_t>(kSegmentSize + kSectionSize * sections.size()));
    w.fixedName(name, 16);
    w.le64(vmAddress);
    w.le64(vmSize);
    w.le64(fileOffset);
    w.le64(fileSize);
    w.le32(maxProt);
    w.le32(initProt);
    w.le32(static_cast<std::uint32_t>(sections.size()));
    w.le32(0);
    for (const Section& s : sections) {
        w.fixedName(s.sectionName, 16);
        w.fixedName(s.segmentName, 16);
        w.le64(s.address);
        w.le64(s.size);
        w.le32(s.offset);
        w.le32(s.alignPower);
        w.le32(0);  // reloff
        w.le32(0);  // nreloc
        w.le32(s.flags);
        w.le32(0);
        w.le32(0);
        w.le32(0);
    }
}

void writeDylibCommand(ByteWriter& w, std::uint32_t command, const std::string& path, std::uint32_t timestamp,
                       std::uint32_t currentVersion, std::uint32_t compatibilityVersion)
{
    const std::size_t size = dylibCommandSize(path);
    w.le32(command);
    w.le32(static_cast<std::uint32_t>(size));
    w.le32(static_cast<std::uint32_t>(kDylibHeaderSize));  // the name follows the fixed part
    w.le32(timestamp);
    w.le32(currentVersion);
    w.le32(compatibilityVersion);
    w.bytes(path);
    w.zeros(size - kDylibHeaderSize - path.size());
}

// splitmix64: tiny, fast and the same on every platform.
std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace detail

using namespace detail;

MachOBuilder& MachOBuilder::arm64()
{
    cpuType_ = kCpuTypeArm64;
    cpuSubtype_ = kCpuSubtypeArm64All;
    return *this;
}

MachOBuilder& MachOBuilder::x86_64()
{
    cpuType_ = kCpuTypeX86_64;
    cpuSubtype_ = kCpuSubtypeX86_64All;
    return *this;
}

MachOBuilder& MachOBuilder::executable()
{
    fileType_ = kFileExecute;
    installName_.clear();
    return *this;
}

MachOBuilder& MachOBuilder::dylib(std::string installName)
{
    checkName(installName, "install name");
    fileType_ = kFileDylib;
    installName_ = std::move(installName);
    return *this;
}

MachOBuilder& MachOBuilder::bundle()
{
    fileType_ = kFileBundle;
    installName_.clear();
    return *this;
}

MachOBuilder& MachOBuilder::object()
{
    fileType_ = kFileObject;
    installName_.clear();
    return *this;
}

MachOBuilder& MachOBuilder::ios(std::uint32_t minimumVersion)
{
    platform_ = kPlatformIOS;
    minimumVersion_ = minimumVersion;
    return *this;
}

MachOBuilder& MachOBuilder::platform(std::uint32_t platform, std::uint32_t minimumVersion, std::optional<std::uint32_t> sdk)
{
    platform_ = platform;
    minimumVersion_ = minimumVersion;
    sdk_ = sdk;
    return *this;
}

MachOBuilder& MachOBuilder::iosSimulator(std::uint32_t minimumVersion)
{
    return platform(7, minimumVersion);
}

MachOBuilder& MachOBuilder::bitcode(std::string bytes, std::string sectionName)
{
    if (bytes.empty()) throw std::invalid_argument("the bitcode section must not be empty");
    if (sectionName.empty() || sectionName.size() > 16) throw std::invalid_argument("a section name has 1 to 16 bytes");
    bitcode_ = std::move(bytes);
    bitcodeSection_ = std::move(sectionName);
    return *this;
}

MachOBuilder& MachOBuilder::macos(std::uint32_t minimumVersion)
{
    platform_ = kPlatformMacOS;
    minimumVersion_ = minimumVersion;
    return *this;
}

MachOBuilder& MachOBuilder::addDylib(std::uint32_t command, std::string path, std::uint32_t currentVersion,
                                     std::uint32_t compatibilityVersion, std::uint32_t timestamp)
{
    checkName(path, "dylib path");
    dylibs_.push_back({command, std::move(path), timestamp, currentVersion, compatibilityVersion});
    return *this;
}

MachOBuilder& MachOBuilder::loadDylib(std::string path, std::uint32_t currentVersion,
                                      std::uint32_t compatibilityVersion, std::uint32_t timestamp)
{
    return addDylib(kCmdLoadDylib, std::move(path), currentVersion, compatibilityVersion, timestamp);
}

MachOBuilder& MachOBuilder::weakDylib(std::string path, std::uint32_t currentVersion,
                                      std::uint32_t compatibilityVersion, std::uint32_t timestamp)
{
    return addDylib(kCmdLoadWeakDylib, std::move(path), currentVersion, compatibilityVersion, timestamp);
}

MachOBuilder& MachOBuilder::definedSymbol(std::string name)
{
    checkName(name, "symbol name");
    definedSymbols_.push_back(std::move(name));
    return *this;
}

MachOBuilder& MachOBuilder::undefinedSymbol(std::string name)
{
    checkName(name, "symbol name");
    undefinedSymbols_.push_back(std::move(name));
    return *this;
}

MachOBuilder& MachOBuilder::commonSymbol(std::string name, std::uint32_t size)
{
    checkName(name, "symbol name");
    if (size == 0) throw std::invalid_argument("a common symbol has a size");
    commonSymbols_.emplace_back(std::move(name), size);
    return *this;
}

MachOBuilder& MachOBuilder::cstring(std::string text)
{
    if (text.find('\0') != std::string::npos) throw std::invalid_argument("a C string must not contain a NUL byte");
    cstrings_ += text;
    cstrings_ += '\0';
    return *this;
}

MachOBuilder& MachOBuilder::randomCstrings(std::size_t totalBytes, std::uint64_t seed)
{
    static constexpr char kAlphabet[] = "bcdfghjklmnpqrstvwxzBCDFGHJKLMNPQRSTVWXZ0123456789";
    static constexpr std::size_t kAlphabetSize = sizeof(kAlphabet) - 1;
    std::uint64_t state = seed;
    const std::size_t start = cstrings_.size();
    // Grow geometrically: many calls in a row would otherwise copy the whole
    // section each time.
    const std::size_t needed = start + totalBytes + 48;  // the last string may overshoot
    if (needed > cstrings_.capacity()) cstrings_.reserve(std::max(needed, 2 * cstrings_.capacity()));
    cstrings_.resize(needed);
    char* out = cstrings_.data() + start;
    std::size_t written = 0;
    // One random byte per character, scaled to the alphabet by a multiply
    // and shift: a division per character would dominate large fillers.
    auto pick = [](std::uint64_t byte, std::size_t range) { return static_cast<std::size_t>((byte & 0xFF) * range >> 8); };
    while (written < totalBytes) {
        std::uint64_t bits = nextRandom(state);
        const std::size_t length = 8 + pick(bits, 33);
        for (std::size_t i = 0; i < length; ++i) {
            if (i % 7 == 0) bits = nextRandom(state);
            bits >>= 8;
            out[written++] = kAlphabet[pick(bits, kAlphabetSize)];
        }
        out[written++] = '\0';
    }
    cstrings_.resize(start + written);
    return *this;
}

MachOBuilder& MachOBuilder::sign(SigningOptions options)
{
    checkName(options.identifier, "signing identifier");
    signing_ = std::move(options);
    return *this;
}

SigningOptions SigningOptions::distribution()
{
    SigningOptions options;
    options.teamIdentifier = "ABCDE12345";
    return options;
}

SigningOptions SigningOptions::development()
{
    SigningOptions options = distribution();
    options.leafCommonName = "Apple Development: Jane Doe (FGHIJ67890)";
    options.flags = kFlagRuntime;
    options.runtimeVersion = MachOBuilder::version(14);
    return options;
}

SigningOptions SigningOptions::adhoc()
{
    SigningOptions options;
    options.kind = Kind::adhoc;
    return options;
}

SigningOptions SigningOptions::linkerSigned()
{
    SigningOptions options;
    options.kind = Kind::linkerSigned;
    return options;
}

SigningOptions& SigningOptions::withEntitlements(std::string plist)
{
    entitlements = std::move(plist);
    return *this;
}

SigningOptions& SigningOptions::withFlags(std::uint32_t extra)
{
    flags |= extra;
    return *this;
}

MachOBuilder& MachOBuilder::rawData(const std::string& bytes)
{
    data_ += bytes;
    return *this;
}

MachOBuilder& MachOBuilder::paddingBytes(std::size_t count)
{
    data_.append(count, '\0');
    return *this;
}

std::string MachOBuilder::build() const
{
    const bool isExecutable = fileType_ == kFileExecute;
    const bool isDylib = fileType_ == kFileDylib;
    const bool hasData = !data_.empty();
    const std::uint64_t pageSize = cpuType_ == kCpuTypeArm64 ? 0x4000 : 0x1000;
    const std::uint64_t base = isExecutable ? kExecutableBase : 0;

    {
        std::vector<std::string> all = definedSymbols_;
        all.insert(all.end(), undefinedSymbols_.begin(), undefinedSymbols_.end());
        for (const auto& common : commonSymbols_) all.push_back(common.first);
        std::sort(all.begin(), all.end());
        if (std::adjacent_find(all.begin(), all.end()) != all.end()) {
            throw std::invalid_argument("a symbol is listed twice: " + *std::adjacent_find(all.begin(), all.end()));
        }
    }

    // Load commands, in the order the linker writes them. A code signature
    // adds LC_CODE_SIGNATURE (a 16-byte linkedit_data_command) as the last
    // command, with its blob appended 16-byte aligned at the end of
    // __LINKEDIT, growing that segment's file size.
    std::size_t commandCount = 0;
    std::size_t commandsSize = 0;
    auto count = [&](std::size_t size) {
        ++commandCount;
        commandsSize += size;
    };
    if (isExecutable) count(kSegmentSize);                 // __PAGEZERO
    count(kSegmentSize + 2 * kSectionSize);                // __TEXT
    if (hasData) count(kSegmentSize + kSectionSize);       // __DATA
    if (!bitcode_.empty()) count(kSegmentSize + kSectionSize);  // __LLVM
    count(kSegmentSize);                                   // __LINKEDIT
    if (isDylib) count(dylibCommandSize(installName_));
    count(kSymtabSize);
    count(kDysymtabSize);
    if (platform_) count(kBuildVersionSize);
    if (isExecutable) count(kMainSize);
    for (const Dylib& d : dylibs_) count(dylibCommandSize(d.path));
    if (signing_) count(kLinkeditDataSize);

    // File layout: header and commands, __text, __cstring, then each later
    // segment on a page boundary. Virtual addresses mirror file offsets.
    const std::uint64_t textOffset = alignUp(kHeaderSize + commandsSize, 16);
    const std::uint64_t textSize = 4 * std::max<std::size_t>(1, definedSymbols_.size());
    const std::uint64_t cstringOffset = textOffset + textSize;
    const std::uint64_t textSegmentSize = alignUp(cstringOffset + cstrings_.size(), pageSize);
    const std::uint64_t dataOffset = textSegmentSize;
    const std::uint64_t dataSegmentSize = hasData ? alignUp(data_.size(), pageSize) : 0;
    const std::uint64_t llvmOffset = dataOffset + dataSegmentSize;
    const std::uint64_t llvmSegmentSize = alignUp(bitcode_.size(), pageSize);
    const std::uint64_t linkeditOffset = llvmOffset + llvmSegmentSize;

    std::string stringTable(1, '\0');
    std::vector<std::uint32_t> nameOffsets;
    std::vector<std::string> commonNames;
    for (const auto& common : commonSymbols_) commonNames.push_back(common.first);
    const std::vector<std::string>* const lists[] = {&definedSymbols_, &undefinedSymbols_, &commonNames};
    for (const std::vector<std::string>* names : lists) {
        for (const std::string& name : *names) {
            nameOffsets.push_back(checked32(stringTable.size(), "string table offset"));
            stringTable += name;
            stringTable += '\0';
        }
    }
    stringTable.resize(alignUp(stringTable.size(), 8), '\0');
    const std::size_t undefinedCount = undefinedSymbols_.size() + commonSymbols_.size();
    const std::size_t symbolCount = definedSymbols_.size() + undefinedCount;
    const std::uint64_t symbolsOffset = linkeditOffset;
    const std::uint64_t stringsOffset = symbolsOffset + kNlistSize * symbolCount;
    const std::uint64_t signatureOffset = alignUp(stringsOffset + stringTable.size(), 16);
    const std::uint64_t signatureSize = signing_ ? CodeSignatureWriter::reservedSize(*signing_, signatureOffset) : 0;
    const std::uint64_t linkeditSize = signing_ ? signatureOffset + signatureSize - linkeditOffset
                                                : stringsOffset + stringTable.size() - linkeditOffset;

    // Every offset below lands in a 32-bit field.
    checked32(commandsSize, "load commands size");
    checked32(cstringOffset + cstrings_.size(), "__cstring end");
    checked32(dataOffset + data_.size(), "__data end");
    checked32(llvmOffset + bitcode_.size(), "__LLVM end");
    checked32(stringsOffset + stringTable.size(), "string table end");
    checked32(signatureOffset + signatureSize, "code signature end");

    std::string out;
    out.reserve(linkeditOffset + linkeditSize);
    ByteWriter w(out);

    std::uint32_t flags = kFlagDyldLink | kFlagTwoLevel;
    if (undefinedSymbols_.empty()) flags |= kFlagNoUndefs;
    if (fileType_ == kFileObject) flags = kFlagSubsectionsViaSymbols;
    if (isExecutable) flags |= kFlagPie;
    w.le32(kMagic64);
    w.le32(cpuType_);
    w.le32(cpuSubtype_);
    w.le32(fileType_);
    w.le32(static_cast<std::uint32_t>(commandCount));
    w.le32(static_cast<std::uint32_t>(commandsSize));
    w.le32(flags);
    w.le32(0);

    if (isExecutable) writeSegment(w, "__PAGEZERO", 0, kExecutableBase, 0, 0, kProtNone, kProtNone, {});
    writeSegment(w, "__TEXT", base, textSegmentSize, 0, textSegmentSize, kProtReadExecute, kProtReadExecute,
                 {{"__text", "__TEXT", base + textOffset, textSize, static_cast<std::uint32_t>(textOffset), 2,
                   kSectionPureInstructions},
                  {"__cstring", "__TEXT", base + cstringOffset, cstrings_.size(),
                   static_cast<std::uint32_t>(cstringOffset), 0, kSectionCStringLiterals}});
    if (hasData) {
        writeSegment(w, "__DATA", base + dataOffset, dataSegmentSize, dataOffset, dataSegmentSize, kProtReadWrite,
                     kProtReadWrite,
                     {{"__data", "__DATA", base + dataOffset, data_.size(), static_cast<std::uint32_t>(dataOffset),
                       3, 0}});
    }
    if (!bitcode_.empty()) {
        writeSegment(w, "__LLVM", base + llvmOffset, llvmSegmentSize, llvmOffset, llvmSegmentSize, kProtRead, kProtRead,
                     {{bitcodeSection_.c_str(), "__LLVM", base + llvmOffset, bitcode_.size(),
                       static_cast<std::uint32_t>(llvmOffset), 0, 0}});
    }
    writeSegment(w, "__LINKEDIT", base + linkeditOffset, alignUp(std::max<std::uint64_t>(linkeditSize, 1), pageSize),
                 linkeditOffset, linkeditSize, kProtRead, kProtRead, {});
    if (isDylib) writeDylibCommand(w, kCmdIdDylib, installName_, 1, MachOBuilder::version(1), MachOBuilder::version(1));

    w.le32(kCmdSymtab);
    w.le32(kSymtabSize);
    w.le32(static_cast<std::uint32_t>(symbolsOffset));
    w.le32(static_cast<std::uint32_t>(symbolCount));
    w.le32(static_cast<std::uint32_t>(stringsOffset));
    w.le32(static_cast<std::uint32_t>(stringTable.size()));

    // Symbols are stored defined-first, so the dynamic table's index ranges
    // are two plain runs; no locals, no indirect symbols.
    w.le32(kCmdDysymtab);
    w.le32(kDysymtabSize);
    w.le32(0);  // ilocalsym
    w.le32(0);  // nlocalsym
    w.le32(0);  // iextdefsym
    w.le32(static_cast<std::uint32_t>(definedSymbols_.size()));
    w.le32(static_cast<std::uint32_t>(definedSymbols_.size()));  // iundefsym
    w.le32(static_cast<std::uint32_t>(undefinedCount));
    w.zeros(kDysymtabSize - 32);  // tables of contents, modules, references, relocations: none

    if (platform_) {
        w.le32(kCmdBuildVersion);
        w.le32(kBuildVersionSize);
        w.le32(*platform_);
        w.le32(minimumVersion_);
        w.le32(sdk_.value_or(minimumVersion_));  // sdk
        w.le32(0);                // ntools
    }
    if (isExecutable) {
        w.le32(kCmdMain);
        w.le32(kMainSize);
        w.le64(textOffset);  // entryoff
        w.le64(0);           // stacksize: default
    }
    for (const Dylib& d : dylibs_) {
        writeDylibCommand(w, d.command, d.path, d.timestamp, d.currentVersion, d.compatibilityVersion);
    }
    if (signing_) {
        w.le32(kCmdCodeSignature);
        w.le32(kLinkeditDataSize);
        w.le32(static_cast<std::uint32_t>(signatureOffset));
        w.le32(static_cast<std::uint32_t>(signatureSize));
    }
    if (w.size() != kHeaderSize + commandsSize) throw std::logic_error("load command sizes disagree with their count");

    // __text: one 4-byte return per defined symbol, each symbol at its own.
    w.padTo(textOffset);
    for (std::uint64_t i = 0; i < textSize / 4; ++i) {
        if (cpuType_ == kCpuTypeArm64) {
            w.le32(0xD65F03C0);  // ret
        } else {
            w.bytes("\xC3\xCC\xCC\xCC");  // ret; int3 x3
        }
    }
    w.bytes(cstrings_);
    w.padTo(textSegmentSize);
    if (hasData) {
        w.bytes(data_);
        w.padTo(dataOffset + dataSegmentSize);
    }
    if (!bitcode_.empty()) {
        w.bytes(bitcode_);
        w.padTo(llvmOffset + llvmSegmentSize);
    }

    std::size_t index = 0;
    for (std::size_t i = 0; i < definedSymbols_.size(); ++i, ++index) {
        w.le32(nameOffsets[index]);
        w.u8(kSymbolInSection | kSymbolExternal);
        w.u8(1);  // section ordinal of __TEXT,__text
        w.le16(0);
        w.le64(base + textOffset + 4 * i);
    }
    for (std::size_t i = 0; i < undefinedSymbols_.size(); ++i, ++index) {
        w.le32(nameOffsets[index]);
        w.u8(kSymbolUndefined | kSymbolExternal);
        w.u8(0);
        w.le16(static_cast<std::uint16_t>(kDynamicLookupOrdinal << 8));
        w.le64(0);
    }
    for (std::size_t i = 0; i < commonSymbols_.size(); ++i, ++index) {
        w.le32(nameOffsets[index]);
        w.u8(kSymbolUndefined | kSymbolExternal);
        w.u8(0);
        w.le16(0x300);  // alignment 2^3
        w.le64(commonSymbols_[i].second);
    }
    w.bytes(stringTable);
    if (signing_) {
        // The page hashes cover everything before the signature, headers included.
        w.padTo(signatureOffset);
        const std::string signature = CodeSignatureWriter::write(*signing_, out);
        w.bytes(signature);
        w.padTo(signatureOffset + signatureSize);
    }
    if (w.size() != linkeditOffset + linkeditSize) throw std::logic_error("__LINKEDIT size disagrees with its content");
    return out;
}

} // namespace korvane::test
