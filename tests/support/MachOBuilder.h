#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::test {

// An embedded code signature for MachOBuilder::sign: a CodeDirectory with
// real page hashes over the file up to the signature, and the blobs the
// options ask for. Start from one of the three kinds:
//
//   SigningOptions::distribution()   CMS signature from TestSigningChain,
//                                    team ABCDE12345, requirements
//   SigningOptions::adhoc()          flags adhoc, empty requirement set, no CMS
//   SigningOptions::linkerSigned()   flags adhoc,linker-signed, the directory alone
struct SigningOptions {
    enum class Kind { certificate, adhoc, linkerSigned };

    static constexpr std::uint32_t kFlagAdhoc = 0x2;
    static constexpr std::uint32_t kFlagRuntime = 0x10000;
    static constexpr std::uint32_t kFlagLinkerSigned = 0x20000;

    Kind kind = Kind::certificate;
    std::string identifier = "com.example.app";
    std::optional<std::string> teamIdentifier;
    // Further CodeDirectory flags (kFlagRuntime, ...); the kind adds its own.
    std::uint32_t flags = 0;
    std::uint32_t runtimeVersion = 0;  // packed xxxx.yy.zz, with kFlagRuntime
    // The entitlements blob's property list, written as given.
    std::optional<std::string> entitlements;
    // The DER entitlements blob's content (slot 7), written as given.
    std::optional<std::string> derEntitlements;
    // A SHA-1 primary CodeDirectory with a SHA-256 one in the first
    // alternate slot, as signatures for older systems carry; else SHA-256 alone.
    bool sha1Primary = false;
    // A timestamp token beside the CMS signature (certificate kind).
    bool timestamp = false;
    // The leaf certificate's common name (certificate kind).
    std::string leafCommonName = "Apple Distribution: Example Corp (ABCDE12345)";
    // Bytes whose SHA-256 goes into the Info.plist and resources special
    // slots (the bundle's Info.plist and _CodeSignature/CodeResources).
    std::optional<std::string> boundInfoPlist;
    std::optional<std::string> boundResources;

    static SigningOptions distribution();
    static SigningOptions development();  // leaf "Apple Development: ...", hardened runtime
    static SigningOptions adhoc();
    static SigningOptions linkerSigned();

    SigningOptions& withEntitlements(std::string plist);
    SigningOptions& withFlags(std::uint32_t extra);
};

// Writes a small but well-formed 64-bit Mach-O file from scratch: enough load
// commands, symbols and strings for otool -L, nm and strings to report what a
// test asked for. No code in it runs. Defaults: arm64 executable.
//
//   auto exe = MachOBuilder{}.arm64().executable()
//                  .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit")
//                  .definedSymbol("_OBJC_CLASS_$_Foo").undefinedSymbol("_CCCrypt")
//                  .cstring("CCCrypt").build();
//
// Builders throw std::invalid_argument or std::length_error for input that
// cannot be written (a NUL inside a name, a size past a 32-bit field).
class MachOBuilder {
public:
    // Packs a version the way dylib load commands store it: xxxx.yy.zz.
    static constexpr std::uint32_t version(std::uint32_t major, std::uint32_t minor = 0, std::uint32_t patch = 0)
    {
        return (major << 16) | ((minor & 0xFF) << 8) | (patch & 0xFF);
    }

    MachOBuilder& arm64();
    MachOBuilder& x86_64();

    MachOBuilder& executable();
    // A dylib identifies itself with LC_ID_DYLIB carrying this install name.
    MachOBuilder& dylib(std::string installName = "@rpath/libFixture.dylib");
    MachOBuilder& bundle();
    // A relocatable object file (MH_OBJECT), as a static library's members
    // are: no dyld flags, no LC_MAIN.
    MachOBuilder& object();

    // LC_BUILD_VERSION; none is written unless one of these is called.
    MachOBuilder& ios(std::uint32_t minimumVersion = version(15));
    MachOBuilder& macos(std::uint32_t minimumVersion = version(12));
    // Any LC_BUILD_VERSION platform number (7 = iOS Simulator, 3 = tvOS, ...);
    // the SDK field repeats the minimum unless given.
    MachOBuilder& platform(std::uint32_t platform, std::uint32_t minimumVersion,
                           std::optional<std::uint32_t> sdk = std::nullopt);
    MachOBuilder& iosSimulator(std::uint32_t minimumVersion = version(15));

    // An __LLVM segment whose section holds these bytes: __bundle, as a
    // linked binary built with embedded bitcode carries, or __bitcode, as an
    // object file does (a marker build: one byte).
    MachOBuilder& bitcode(std::string bytes, std::string sectionName = "__bundle");

    // LC_LOAD_DYLIB and LC_LOAD_WEAK_DYLIB, written in call order.
    MachOBuilder& loadDylib(std::string path, std::uint32_t currentVersion = version(1),
                            std::uint32_t compatibilityVersion = version(1), std::uint32_t timestamp = 2);
    MachOBuilder& weakDylib(std::string path, std::uint32_t currentVersion = version(1),
                            std::uint32_t compatibilityVersion = version(1), std::uint32_t timestamp = 2);

    // An external symbol defined in __TEXT,__text (nm: "T name").
    MachOBuilder& definedSymbol(std::string name);
    // An external undefined symbol, looked up by flat namespace at load time.
    MachOBuilder& undefinedSymbol(std::string name);
    // An external common symbol of `size` bytes (nm: "C name", the size as
    // its address), as an object file built with -fcommon holds.
    MachOBuilder& commonSymbol(std::string name, std::uint32_t size);

    // A NUL-terminated string in __TEXT,__cstring, in call order.
    MachOBuilder& cstring(std::string text);
    // About `totalBytes` of pseudo-random printable strings (8 to 40
    // characters each, NUL-terminated) in __TEXT,__cstring, the same for the
    // same seed. The filler holds no vowels, so it never spells a word any
    // check looks for; interleave cstring() calls to plant needles at chosen
    // distances.
    MachOBuilder& randomCstrings(std::size_t totalBytes, std::uint64_t seed = 1);

    // Bytes appended verbatim to a __DATA,__data section (written only when
    // non-empty). paddingBytes adds zeros: the cheap way to a large binary.
    MachOBuilder& rawData(const std::string& bytes);
    MachOBuilder& paddingBytes(std::size_t count);

    // Appends LC_CODE_SIGNATURE and the signature blob (16-byte aligned at
    // the end of __LINKEDIT), as the signing tools do.
    MachOBuilder& sign(SigningOptions options);

    std::string build() const;

private:
    struct Dylib {
        std::uint32_t command;
        std::string path;
        std::uint32_t timestamp;
        std::uint32_t currentVersion;
        std::uint32_t compatibilityVersion;
    };

    MachOBuilder& addDylib(std::uint32_t command, std::string path, std::uint32_t currentVersion,
                           std::uint32_t compatibilityVersion, std::uint32_t timestamp);

    std::uint32_t cpuType_ = 0x0100000C;  // arm64
    std::uint32_t cpuSubtype_ = 0;
    std::uint32_t fileType_ = 2;          // MH_EXECUTE
    std::string installName_;
    std::optional<std::uint32_t> platform_;
    std::uint32_t minimumVersion_ = 0;
    std::optional<std::uint32_t> sdk_;
    std::string bitcode_;
    std::string bitcodeSection_ = "__bundle";
    std::vector<Dylib> dylibs_;
    std::vector<std::string> definedSymbols_;
    std::vector<std::string> undefinedSymbols_;
    std::vector<std::pair<std::string, std::uint32_t>> commonSymbols_;
    std::string cstrings_;
    std::string data_;
    std::optional<SigningOptions> signing_;
};

} // namespace korvane::test
