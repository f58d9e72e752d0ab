// Everything the Mach-O reader and the signature display read from a file:
// thin and universal headers, load commands, the signature superblob, its
// CodeDirectories and the CMS signature. Any crash, sanitizer report or
// exception other than the readers' own errors is a finding.
#include "codesign/CmsSummary.h"
#include "macho/CodeSignature.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvane;

namespace {

void readSignature(std::string_view bytes)
{
    try {
        const macho::CodeSignature signature = macho::CodeSignature::parse(bytes);
        std::size_t touched = 0;
        for (const macho::CodeDirectory& cd : signature.codeDirectories()) {
            touched += cd.identifier().size() + cd.teamIdentifier().value_or("").size();
            touched += macho::CodeDirectory::flagNames(cd.flags()).size();
            for (std::uint32_t slot = 0; slot <= cd.specialSlotCount() && slot < 16; ++slot) {
                touched += cd.hasSpecialSlotHash(slot);
            }
            if (cd.codeSlotCount() > 0) touched += cd.codeSlot(cd.codeSlotCount() - 1)->size();
        }
        touched += signature.entitlements().value_or("").size();
        if (signature.cmsSignature()) {
            try {
                touched += codesign::CmsSummary::read(*signature.cmsSignature()).authorities.size();
            } catch (const codesign::CmsError&) {
            }
        }
        if (touched == SIZE_MAX) __builtin_trap();
    } catch (const macho::MachOError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const macho::MachOBinary binary = macho::MachOBinary::parse(bytes);
        for (const macho::MachOBinary::Slice& slice : binary.slices()) {
            (void)slice.architecture.name();
            if (slice.file.codeSignatureCommand()) readSignature(slice.file.codeSignatureBytes());
        }
        (void)binary.preferredSlice();
    } catch (const macho::MachOError&) {
    }
    // The signature reader on the input itself, so that mutations reach it
    // without first building a Mach-O file around each signature.
    readSignature(bytes);
    return 0;
}
