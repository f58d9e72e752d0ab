// The Mach-O reader on fixtures from the builders, and on every kind of damage
// the fuzzer and hostile files can bring: each must end in a MachOError that
// says what is wrong, never in a crash or a read past the data.

#include "macho/CodeSignature.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "core/plist/PropertyList.h"
#include "support/MachOBuilder.h"
#include "support/TestSigningChain.h"
#include "support/UniversalBuilder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace korvane;
using namespace korvane::macho;
using namespace korvane::test;

namespace {

// Reads four bytes starting at `at` as a little-endian value, with no bounds check, so at + 3 must
// lie inside b; bytes 01 02 03 04 give 0x04030201. The top byte is widened to 32 bits before its
// shift so that shifting by 24 cannot overflow the promoted int.
std::uint32_t le32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
// Big-endian twin of le32, used for the code signature and the universal header, whose fields are
// stored high byte first; bytes 01 02 03 04 give 0x01020304.
std::uint32_t be32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24 | static_cast<std::uint8_t>(b[at + 1]) << 16 |
           static_cast<std::uint8_t>(b[at + 2]) << 8 | static_cast<std::uint8_t>(b[at + 3]);
}
// Overwrites four bytes in place, low byte first, and never grows the string, so at + 3 must
// already be inside b; writing 0x04030201 lays down 01 02 03 04.
void putLe32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
// Overwrites four bytes in place, high byte first; writing 0x01020304 lays down 01 02 03 04.
void putBe32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Where the pieces of a signed builder file are.
struct Layout {
    // All three are byte offsets from the start of the whole file.
    std::size_t signatureCommand;  // LC_CODE_SIGNATURE, the last command
    std::size_t signature;         // the superblob
    std::size_t codeDirectory;     // the first blob
};
// Relies on the builder's layout: a 32-byte 64-bit header whose sizeofcmds sits at offset 20, and
// a 16-byte LC_CODE_SIGNATURE placed last. With sizeofcmds = 200 the command starts at 32 + 200 -
// 16 = 216, and its dataoff at +8 locates the superblob. The superblob's magic, length and count
// take 12 bytes, so +16 is the offset field of the first index entry, which is taken as the
// CodeDirectory.
Layout layoutOf(const std::string& file)
{
    Layout l{};
    l.signatureCommand = 32 + le32(file, 20) - 16;
    l.signature = le32(file, l.signatureCommand + 8);
    l.codeDirectory = l.signature + be32(file, l.signature + 16);
    return l;
}

// The exact XML bytes matter, because the reader's entitlements are compared byte for byte against
// this string.
const std::string kEntitlements = PropertyList::toXml(PlistDictionary{{"com.apple.security.app-sandbox", true}});

// Builds a fresh file on each call, so every damage case starts from undamaged bytes.
std::string signedFile()
{
    return MachOBuilder{}.arm64().executable().loadDylib("/usr/lib/libSystem.B.dylib")
        .sign(SigningOptions::distribution().withEntitlements(kEntitlements).withFlags(SigningOptions::kFlagRuntime))
        .build();
}

TEST(MachOReader, ReadsASignedThinFile)
{
    const std::string bytes = signedFile();
    const MachOBinary binary = MachOBinary::parse(bytes);
    ASSERT_FALSE(binary.isUniversal());
    const MachOFile& file = binary.preferredSlice().file;
    EXPECT_EQ(file.architecture().name(), "arm64");
    EXPECT_TRUE(file.is64Bit());
    EXPECT_EQ(file.fileType(), 2u);
    ASSERT_TRUE(file.codeSignatureCommand());
    // The signature data must start on a 16-byte boundary inside the file.
    EXPECT_EQ(file.codeSignatureCommand()->dataOffset % 16, 0u);

    const CodeSignature signature = CodeSignature::parse(file.codeSignatureBytes());
    const CodeDirectory& cd = signature.codeDirectory();
    EXPECT_EQ(cd.version(), 0x20500u);
    EXPECT_EQ(cd.identifier(), "com.example.app");
    EXPECT_EQ(cd.teamIdentifier(), "ABCDE12345");
    EXPECT_EQ(cd.flags(), CodeDirectory::kFlagRuntime);
    EXPECT_EQ(cd.hashType(), CodeDirectory::kHashSha256);
    // The hashed code ends where the signature begins, so the code limit and the signature's
    // offset match.
    EXPECT_EQ(cd.codeLimit(), file.codeSignatureCommand()->dataOffset);
    // One hash per 4096-byte page, rounded up: a code limit of 16400 needs (16400 + 4095) / 4096 =
    // 5 slots.
    EXPECT_EQ(cd.codeSlotCount(), (cd.codeLimit() + 4095) / 4096);
    EXPECT_EQ(cd.specialSlotCount(), 5u);
    EXPECT_EQ(signature.entitlements(), kEntitlements);
    // The entitlements slot holds the hash of the entitlements blob.
    const std::string blob = std::string(signature.blobs()[2].bytes);
    EXPECT_EQ(cd.specialSlot(CodeDirectory::kSlotEntitlements), sha256(blob));
    // No Info.plist went into the signature, so its special slot carries no hash.
    EXPECT_FALSE(cd.hasSpecialSlotHash(CodeDirectory::kSlotInfoPlist));
    ASSERT_TRUE(signature.requirements());
    EXPECT_EQ(signature.requirements()->count, 1u);
    EXPECT_TRUE(signature.cmsSignature());
}

TEST(MachOReader, FlagNames)
{
    // Names are joined with commas in ascending bit order, so 0x12000 lists 0x2000 before 0x10000,
    // and a zero value gives "none".
    EXPECT_EQ(CodeDirectory::flagNames(0), "none");
    EXPECT_EQ(CodeDirectory::flagNames(0x2), "adhoc");
    EXPECT_EQ(CodeDirectory::flagNames(0x20002), "adhoc,linker-signed");
    EXPECT_EQ(CodeDirectory::flagNames(0x12000), "library-validation,runtime");
    EXPECT_EQ(CodeDirectory::flagNames(0x10000), "runtime");
}

TEST(MachOReader, UniversalFilesPreferArm64)
{
    // arm64 is listed second here, so the preference cannot come from position alone.
    const std::string fat = UniversalBuilder{}.slice(MachOBuilder{}.x86_64()).slice(MachOBuilder{}.arm64()).build();
    const MachOBinary binary = MachOBinary::parse(fat);
    ASSERT_TRUE(binary.isUniversal());
    ASSERT_EQ(binary.slices().size(), 2u);
    EXPECT_EQ(binary.slices()[0].architecture.name(), "x86_64");
    EXPECT_EQ(binary.preferredSlice().architecture.name(), "arm64");
    // The preferred slice starts on a 2^14-byte boundary.
    EXPECT_EQ(binary.preferredSlice().offset % 16384, 0u);

    // With no arm64 slice, the only slice present is the one chosen.
    const MachOBinary intelOnly = MachOBinary::parse(UniversalBuilder{}.slice(MachOBuilder{}.x86_64()).build());
    EXPECT_EQ(intelOnly.preferredSlice().architecture.name(), "x86_64");
}

// One way to corrupt a valid file: apply edits the bytes in place, and the reader's error must
// contain message as a substring.
struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* message;  // a part of the error's text
};

TEST(MachOReader, DamagedThinFilesAreRefusedWithTheirReason)
{
    // Offsets 16 and 20 are ncmds and sizeofcmds, and 36 is cmdsize of the first command (32-byte
    // header + 4). Raising ncmds by one makes the extra command start exactly at the end of the
    // area. signatureCommand + 12 is the signature's datasize.
    const std::vector<Damage> cases{
        {"empty", [](std::string& b) { b.clear(); }, "not a Mach-O file"},
        {"header cut short", [](std::string& b) { b.resize(20); }, "Mach-O header"},
        {"too many commands", [](std::string& b) { putLe32(b, 16, 100000); }, "more than the 4096"},
        {"command area past the end", [](std::string& b) { putLe32(b, 20, 0x7FFFFFF0); }, "load command area"},
        {"zero-sized command", [](std::string& b) { putLe32(b, 36, 0); }, "invalid size 0"},
        {"command past its area", [](std::string& b) { putLe32(b, 36, 0x10000); }, "runs past the load command area"},
        {"more commands than the area holds", [](std::string& b) { putLe32(b, 16, le32(b, 16) + 1); }, "starts past"},
        {"signature past the end",
         [](std::string& b) { putLe32(b, layoutOf(b).signatureCommand + 12, 0xFFFFFFF0); }, "past the end of the file"},
        {"file cut inside the signature", [](std::string& b) { b.resize(b.size() - 100); }, "past the end of the file"},
    };
    // Each case damages its own fresh copy, and SCOPED_TRACE tags any failure with the case's
    // name.
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::string bytes = signedFile();
        d.apply(bytes);
        // Success counts as a failure, and any exception other than MachOError escapes and fails
        // the test, so a case passes only with the right error type and text.
        try {
            MachOBinary::parse(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const MachOError& error) {
            EXPECT_NE(std::string(error.what()).find(d.message), std::string::npos) << error.what();
        }
    }
}

TEST(MachOReader, DamagedSignaturesAreRefusedWithTheirReason)
{
    // Superblob fields: +4 length, +8 count, then 8-byte index entries (type, offset) from +12, so
    // +20 is the second entry's type. CodeDirectory fields: +4 length, +20 identifier offset, +24
    // special slot count, +28 code slot count.
    const std::vector<Damage> cases{
        {"wrong superblob magic", [](std::string& b) { putBe32(b, layoutOf(b).signature, 0xFADE0CC1); },
         "does not start with an embedded-signature blob"},
        {"superblob longer than its room", [](std::string& b) { putBe32(b, layoutOf(b).signature + 4, 0x7FFFFFFF); },
         "does not fit"},
        {"too many blobs", [](std::string& b) { putBe32(b, layoutOf(b).signature + 8, 5000); }, "more than the 64"},
        {"blob offset outside", [](std::string& b) { putBe32(b, layoutOf(b).signature + 16, 0x7FFFFFF0); },
         "offset outside the signature"},
        {"blob offset inside the index", [](std::string& b) { putBe32(b, layoutOf(b).signature + 16, 4); },
         "offset outside the signature"},
        {"blob length past the superblob", [](std::string& b) { putBe32(b, layoutOf(b).codeDirectory + 4, 0x7FFFFFF0); },
         "outside the signature"},
        {"identifier offset outside", [](std::string& b) { putBe32(b, layoutOf(b).codeDirectory + 20, 0x7FFFFFF0); },
         "CodeDirectory identifier"},
        {"identifier without its NUL",
         [](std::string& b) {
             // Moves the identifier offset to the blob's last byte and overwrites that byte with
             // 'x', so the string runs to the end of the blob with no NUL.
             const Layout l = layoutOf(b);
             putBe32(b, l.codeDirectory + 20, be32(b, l.codeDirectory + 4) - 1);
             b[l.codeDirectory + be32(b, l.codeDirectory + 4) - 1] = 'x';
         },
         "not terminated"},
        {"code slots past the blob", [](std::string& b) { putBe32(b, layoutOf(b).codeDirectory + 28, 0x7FFFFFFF); },
         "hash slots"},
        {"special slots before the blob", [](std::string& b) { putBe32(b, layoutOf(b).codeDirectory + 24, 0x7FFFFFFF); },
         "special slots"},
        {"slot 0 twice", [](std::string& b) { putBe32(b, layoutOf(b).signature + 20, 0); }, "repeats a slot"},
        {"blob of the wrong kind", [](std::string& b) { putBe32(b, layoutOf(b).signature + 20, 5); },
         "has magic 0xfade0c01, expected 0xfade7171"},
        {"no CodeDirectory", [](std::string& b) { putBe32(b, layoutOf(b).signature + 12, 0x9999); }, "no CodeDirectory"},
    };
    // Both parse steps sit inside the try, so the damage may be refused by either the file parser
    // or the signature parser.
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::string bytes = signedFile();
        d.apply(bytes);
        try {
            const MachOBinary binary = MachOBinary::parse(bytes);
            CodeSignature::parse(binary.preferredSlice().file.codeSignatureBytes());
            ADD_FAILURE() << "accepted";
        } catch (const MachOError& error) {
            EXPECT_NE(std::string(error.what()).find(d.message), std::string::npos) << error.what();
        }
    }
}

TEST(MachOReader, DamagedUniversalFilesAreRefusedWithTheirReason)
{
    // Universal header fields are big-endian: +4 holds the count, and 20-byte entries start at +8
    // (CPU type, subtype, offset, size, alignment). So 8 + 20 and 8 + 24 are the second entry's
    // type and subtype. The "overlap" case stretches slice 0's size to reach the end of the file,
    // across slice 1. The "alignment" cases set the exponent to 16, or to 15 where slice 0's
    // offset is not a multiple of 2^15.
    const std::vector<Damage> cases{
        {"no architectures", [](std::string& b) { putBe32(b, 4, 0); }, "lists no architectures"},
        {"too many architectures", [](std::string& b) { putBe32(b, 4, 40); }, "more than the 32"},
        {"slice past the end", [](std::string& b) { putBe32(b, 8 + 12, 0x7FFFFFFF); }, "runs past the end"},
        {"slice inside the header", [](std::string& b) { putBe32(b, 8 + 8, 8); }, "inside the universal header"},
        {"architecture twice", [](std::string& b) { putBe32(b, 8 + 20, be32(b, 8)); putBe32(b, 8 + 24, be32(b, 12)); },
         "repeats the architecture"},
        // The capability bits (the subtype's top byte) make no other architecture.
        {"architecture twice, once with a capability bit",
         [](std::string& b) {
             // Copies the first entry's type and subtype into the second entry; setting bit 31 of
             // the subtype must still count as the same architecture.
             putBe32(b, 8 + 20, be32(b, 8));
             putBe32(b, 8 + 24, be32(b, 12) | 0x80000000);
         },
         "repeats the architecture"},
        {"alignment over 2^15", [](std::string& b) { putBe32(b, 8 + 16, 16); }, "alignment of 2^16"},
        {"slice off its alignment", [](std::string& b) { putBe32(b, 8 + 16, 15); }, "is not aligned to 2^15"},
        {"slices that overlap",
         [](std::string& b) { putBe32(b, 8 + 12, static_cast<std::uint32_t>(b.size()) - be32(b, 8 + 8)); },
         "overlaps the slice"},
        {"slice holds another architecture", [](std::string& b) { putBe32(b, 8, 7); }, "is listed as i386 but holds"},
        {"slice that is not Mach-O", [](std::string& b) { b[be32(b, 8 + 8)] = 'X'; }, "universal slice 0 (x86_64)"},
    };
    // Each case starts from a fresh two-slice file, x86_64 first and arm64 second, so the entry
    // offsets above always point at those slices.
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::string bytes = UniversalBuilder{}.slice(MachOBuilder{}.x86_64()).slice(MachOBuilder{}.arm64()).build();
        d.apply(bytes);
        try {
            MachOBinary::parse(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const MachOError& error) {
            EXPECT_NE(std::string(error.what()).find(d.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
