#include "support/CodeSignatureWriter.h"

#include "support/ByteWriter.h"
#include "support/TestSigningChain.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace korvane::test::detail::CodeSignatureWriter {

namespace {

constexpr std::uint32_t kSuperBlob = 0xFADE0CC0;
constexpr std::uint32_t kCodeDirectory = 0xFADE0C02;
constexpr std::uint32_t kRequirementSet = 0xFADE0C01;
constexpr std::uint32_t kRequirement = 0xFADE0C00;
constexpr std::uint32_t kEntitlements = 0xFADE7171;
constexpr std::uint32_t kDerEntitlements = 0xFADE7172;
constexpr std::uint32_t kWrapper = 0xFADE0B01;

constexpr std::uint32_t kSlotCodeDirectory = 0;
constexpr std::uint32_t kSlotInfo = 1;
constexpr std::uint32_t kSlotRequirements = 2;
constexpr std::uint32_t kSlotResources = 3;
constexpr std::uint32_t kSlotEntitlements = 5;
constexpr std::uint32_t kSlotDerEntitlements = 7;
constexpr std::uint32_t kSlotSignature = 0x10000;

constexpr std::uint32_t kPageShift = 12;
constexpr std::uint32_t kSlotAlternate = 0x1000;

// One kind of CodeDirectory hash: its type number, its size and the function.
struct HashKind {
    std::uint8_t type;
    std::uint32_t size;
    std::string (*hash)(const std::string&);
};
const HashKind kSha256{2, 32, &sha256};
const HashKind kSha1{1, 20, &sha1};
constexpr std::uint32_t kCmsReserve = 12000;
constexpr std::uint32_t kDesignatedRequirement = 3;
constexpr std::uint32_t kExpressionForm = 1;
constexpr std::uint32_t kOpIdent = 2;
constexpr std::uint64_t kExecSegMainBinary = 1;

bool isLinkerSigned(const SigningOptions& o) { return o.kind == SigningOptions::Kind::linkerSigned; }

std::uint32_t version(const SigningOptions& o) { return isLinkerSigned(o) ? 0x20400 : 0x20500; }
std::uint32_t headerSize(const SigningOptions& o) { return isLinkerSigned(o) ? 88 : 96; }

std::uint32_t specialSlots(const SigningOptions& o)
{
    if (isLinkerSigned(o)) return 0;
    if (o.derEntitlements) return kSlotDerEntitlements;
    if (o.entitlements) return kSlotEntitlements;
    if (o.boundResources) return kSlotResources;
    return kSlotRequirements;
}

std::uint64_t codeSlots(std::uint64_t codeLimit) { return (codeLimit + (1u << kPageShift) - 1) >> kPageShift; }

std::uint64_t directorySize(const SigningOptions& o, std::uint64_t codeLimit, const HashKind& kind)
{
    std::uint64_t size = headerSize(o) + o.identifier.size() + 1;
    if (o.teamIdentifier) size += o.teamIdentifier->size() + 1;
    return size + (specialSlots(o) + codeSlots(codeLimit)) * kind.size;
}

// The directories a signature carries: SHA-256 alone, or a SHA-1 primary with
// a SHA-256 alternate.
std::vector<HashKind> directoryKinds(const SigningOptions& o)
{
    if (o.sha1Primary) return {kSha1, kSha256};
    return {kSha256};
}

std::string blob(std::uint32_t magic, std::string_view payload)
{
    std::string out;
    ByteWriter w(out);
    w.be32(magic);
    w.be32(checked32(8 + payload.size(), "blob length"));
    w.bytes(payload);
    return out;
}

std::string requirementSet(const SigningOptions& o)
{
    std::string out;
    ByteWriter w(out);
    if (o.kind == SigningOptions::Kind::adhoc) {
        w.be32(kRequirementSet);
        w.be32(12);
        w.be32(0);
        return out;
    }
    // designated => identifier "<identifier>"
    std::string expression;
    ByteWriter e(expression);
    e.be32(kExpressionForm);
    e.be32(kOpIdent);
    e.be32(static_cast<std::uint32_t>(o.identifier.size()));
    e.bytes(o.identifier);
    e.zeros(alignUp(o.identifier.size(), 4) - o.identifier.size());
    const std::string requirement = blob(kRequirement, expression);
    w.be32(kRequirementSet);
    w.be32(static_cast<std::uint32_t>(12 + 8 + requirement.size()));
    w.be32(1);
    w.be32(kDesignatedRequirement);
    w.be32(20);
    w.bytes(requirement);
    return out;
}

// specialContents: the bytes each special slot's hash covers.
std::string directory(const SigningOptions& o, std::string_view code, const HashKind& kind,
                      const std::vector<std::pair<std::uint32_t, std::string>>& specialContents)
{
    const std::uint64_t size = directorySize(o, code.size(), kind);
    const std::uint32_t special = specialSlots(o);
    const std::uint32_t identOffset = headerSize(o);
    const std::uint32_t teamOffset =
        o.teamIdentifier ? static_cast<std::uint32_t>(identOffset + o.identifier.size() + 1) : 0;
    const std::uint64_t namesEnd = identOffset + o.identifier.size() + 1 +
                                   (o.teamIdentifier ? o.teamIdentifier->size() + 1 : 0);
    const std::uint64_t hashOffset = namesEnd + std::uint64_t{special} * kind.size;

    std::uint32_t flags = o.flags;
    if (o.kind == SigningOptions::Kind::adhoc) flags |= SigningOptions::kFlagAdhoc;
    if (isLinkerSigned(o)) flags |= SigningOptions::kFlagAdhoc | SigningOptions::kFlagLinkerSigned;

    std::string out;
    ByteWriter w(out);
    w.be32(kCodeDirectory);
    w.be32(checked32(size, "CodeDirectory length"));
    w.be32(version(o));
    w.be32(flags);
    w.be32(checked32(hashOffset, "hash offset"));
    w.be32(identOffset);
    w.be32(special);
    w.be32(checked32(codeSlots(code.size()), "code slot count"));
    w.be32(checked32(code.size(), "code limit"));
    w.u8(static_cast<std::uint8_t>(kind.size));
    w.u8(kind.type);
    w.u8(0);  // platform
    w.u8(kPageShift);
    w.be32(0);  // spare2
    w.be32(0);  // scatterOffset
    w.be32(teamOffset);
    w.be32(0);  // spare3
    w.be32(0);  // codeLimit64, high and low words: unused below 4 GiB
    w.be32(0);
    w.be32(0);  // execSegBase
    w.be32(0);
    w.be32(0);  // execSegLimit
    w.be32(0);
    w.be32(0);  // execSegFlags
    w.be32(static_cast<std::uint32_t>(kExecSegMainBinary));
    if (!isLinkerSigned(o)) {
        w.be32(o.runtimeVersion);
        w.be32(0);  // preEncryptOffset
    }
    w.bytes(o.identifier);
    w.u8(0);
    if (o.teamIdentifier) {
        w.bytes(*o.teamIdentifier);
        w.u8(0);
    }
    // Special slots are stored highest first, ending just below hashOffset.
    for (std::uint32_t slot = special; slot >= 1; --slot) {
        std::string hash(kind.size, '\0');
        for (const auto& [number, content] : specialContents) {
            if (number == slot) hash = kind.hash(content);
        }
        w.bytes(hash);
    }
    for (std::uint64_t page = 0; page < codeSlots(code.size()); ++page) {
        const std::size_t start = static_cast<std::size_t>(page << kPageShift);
        w.bytes(kind.hash(std::string(code.substr(start, std::size_t{1} << kPageShift))));
    }
    if (out.size() != size) throw std::logic_error("CodeDirectory size disagrees with its layout");
    return out;
}

std::string superBlob(const std::vector<std::pair<std::uint32_t, std::string>>& blobs)
{
    std::uint64_t offset = 12 + 8 * blobs.size();
    std::string out;
    ByteWriter w(out);
    std::uint64_t total = offset;
    for (const auto& b : blobs) total += b.second.size();
    w.be32(kSuperBlob);
    w.be32(checked32(total, "signature length"));
    w.be32(static_cast<std::uint32_t>(blobs.size()));
    for (const auto& [slot, bytes] : blobs) {
        w.be32(slot);
        w.be32(checked32(offset, "blob offset"));
        offset += bytes.size();
    }
    for (const auto& b : blobs) w.bytes(b.second);
    return out;
}

} // namespace

std::uint64_t reservedSize(const SigningOptions& o, std::uint64_t codeLimit)
{
    std::uint64_t size = 12;
    for (const HashKind& kind : directoryKinds(o)) size += 8 + directorySize(o, codeLimit, kind);
    if (!isLinkerSigned(o)) {
        size += 8 + requirementSet(o).size();
        size += 8 + 8;  // the signature wrapper's index entry and header
        if (o.entitlements) size += 8 + 8 + o.entitlements->size();
        if (o.derEntitlements) size += 8 + 8 + o.derEntitlements->size();
        if (o.kind == SigningOptions::Kind::certificate) size += kCmsReserve;
    }
    return alignUp(size, 16);
}

std::string write(const SigningOptions& o, std::string_view code)
{
    std::vector<std::pair<std::uint32_t, std::string>> contents;
    std::vector<std::pair<std::uint32_t, std::string>> blobs;
    std::string requirements;
    std::string entitlements;
    std::string derEntitlements;
    if (!isLinkerSigned(o)) {
        requirements = requirementSet(o);
        contents.emplace_back(kSlotRequirements, requirements);
        if (o.entitlements) {
            entitlements = blob(kEntitlements, *o.entitlements);
            contents.emplace_back(kSlotEntitlements, entitlements);
        }
        if (o.derEntitlements) {
            derEntitlements = blob(kDerEntitlements, *o.derEntitlements);
            contents.emplace_back(kSlotDerEntitlements, derEntitlements);
        }
        if (o.boundInfoPlist) contents.emplace_back(kSlotInfo, *o.boundInfoPlist);
        if (o.boundResources) contents.emplace_back(kSlotResources, *o.boundResources);
    }
    const std::vector<HashKind> kinds = directoryKinds(o);
    const std::string cd = directory(o, code, kinds.front(), contents);
    blobs.emplace_back(kSlotCodeDirectory, cd);
    if (!isLinkerSigned(o)) {
        blobs.emplace_back(kSlotRequirements, requirements);
        if (o.entitlements) blobs.emplace_back(kSlotEntitlements, entitlements);
        if (o.derEntitlements) blobs.emplace_back(kSlotDerEntitlements, derEntitlements);
        const std::string cms = o.kind == SigningOptions::Kind::certificate
                                    ? TestSigningChain::signDetached(cd, o.leafCommonName, o.timestamp)
                                    : std::string();
        if (cms.size() > kCmsReserve) throw std::length_error("the CMS signature outgrew its reserved room");
        blobs.emplace_back(kSlotSignature, blob(kWrapper, cms));
    }
    for (std::size_t i = 1; i < kinds.size(); ++i) {
        blobs.emplace_back(kSlotAlternate + static_cast<std::uint32_t>(i - 1), directory(o, code, kinds[i], contents));
    }
    std::string signature = superBlob(blobs);
    if (signature.size() > reservedSize(o, code.size())) {
        throw std::logic_error("the code signature outgrew its reserved size");
    }
    return signature;
}

} // namespace korvane::test::detail::CodeSignatureWriter
