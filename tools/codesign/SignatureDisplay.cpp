#include "codesign/SignatureDisplay.h"

#include "codesign/CmsSummary.h"
#include "codesign/SignedCode.h"
#include "macho/CodeSignature.h"
#include "macho/DerEntitlements.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"
#include "core/plist/PlistPreflight.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace korvane::codesign {

namespace {

using macho::CodeDirectory;
using macho::CodeSignature;
using macho::MachOBinary;

std::string hexText(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::string hexNumber(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string dateText(std::time_t time)
{
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%b %d, %Y at %H:%M:%S", &tm);
    return text;
}

// The CodeDirectory's hash by its own hash type; empty for an unknown type.
std::string directoryHash(const CodeDirectory& cd)
{
    const EVP_MD* md = nullptr;
    switch (cd.hashType()) {
    case CodeDirectory::kHashSha1: md = EVP_sha1(); break;
    case CodeDirectory::kHashSha256:
    case CodeDirectory::kHashSha256Truncated: md = EVP_sha256(); break;
    case CodeDirectory::kHashSha384: md = EVP_sha384(); break;
    default: return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string_view bytes = cd.bytes();
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(digest), length);
}

// The directory the platform tool reports: the strongest hash type, the
// primary one among equals.
const CodeDirectory& chosenDirectory(const CodeSignature& signature)
{
    auto strength = [](std::uint8_t type) {
        switch (type) {
        case CodeDirectory::kHashSha384: return 4;
        case CodeDirectory::kHashSha256: return 3;
        case CodeDirectory::kHashSha256Truncated: return 2;
        case CodeDirectory::kHashSha1: return 1;
        default: return 0;
        }
    };
    const CodeDirectory* best = &signature.codeDirectory();
    for (const CodeDirectory& cd : signature.codeDirectories()) {
        if (strength(cd.hashType()) > strength(best->hashType())) best = &cd;
    }
    return *best;
}

std::string formatText(const SignedCode& code, const MachOBinary& binary)
{
    std::string text;
    if (code.isBundle) text = code.isAppBundle ? "app bundle with " : "bundle with ";
    if (binary.isUniversal()) {
        text += "Mach-O universal (";
        for (std::size_t i = 0; i < binary.slices().size(); ++i) {
            if (i) text += ' ';
            text += binary.slices()[i].architecture.name();
        }
        return text + ")";
    }
    return text + "Mach-O thin (" + binary.slices().front().architecture.name() + ")";
}

std::size_t dictionaryCount(const PlistDictionary& dictionary, const std::string& key)
{
    const auto entry = dictionary.find(key);
    const PlistDictionary* inner = entry == dictionary.end() ? nullptr : entry->second.asDictionary();
    return inner ? inner->size() : 0;
}

std::string sealedResources(const SignedCode& code, const CodeDirectory& cd)
{
    const std::string none = "Sealed Resources=none";
    if (!code.isBundle || code.codeResources.empty() || !cd.hasSpecialSlotHash(CodeDirectory::kSlotResources)) {
        return none;
    }
    try {
        const PlistValue value = PropertyList::readFile(code.codeResources);
        const PlistDictionary* resources = value.asDictionary();
        if (!resources) return none;
        if (resources->count("rules2") || resources->count("files2")) {
            return "Sealed Resources version=2 rules=" + std::to_string(dictionaryCount(*resources, "rules2")) +
                   " files=" + std::to_string(dictionaryCount(*resources, "files2"));
        }
        return "Sealed Resources version=1 rules=" + std::to_string(dictionaryCount(*resources, "rules")) +
               " files=" + std::to_string(dictionaryCount(*resources, "files"));
    } catch (const std::exception&) {
        return none;
    }
}

// A value from the signed code (an identifier, a path, a certificate name)
// kept on its one "Key=value" line: control characters are shown as \xHH, so
// that no value can start a line of its own such as "Authority=...".
std::string oneLine(std::string_view value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            text += "\\x";
            text += digits[b >> 4];
            text += digits[b & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

void line(std::string& out, const std::string& text)
{
    out += text;
    out += '\n';
}

std::string failure(DisplayResult& result, const std::string& message)
{
    line(result.standardError, message);
    result.exitCode = kExitFailure;
    return {};
}

const MachOBinary::Slice* selectSlice(const MachOBinary& binary, const std::optional<std::string>& architecture)
{
    if (!architecture) return &binary.preferredSlice();
    for (const MachOBinary::Slice& slice : binary.slices()) {
        if (slice.architecture.name() == *architecture) return &slice;
    }
    return nullptr;
}

void details(std::string& err, const CodesignOptions& options, const SignedCode& code, const MachOBinary& binary,
             const CodeSignature& signature)
{
    const CodeDirectory& cd = chosenDirectory(signature);
    line(err, "Identifier=" + oneLine(cd.identifier()));
    line(err, "Format=" + formatText(code, binary));
    line(err, "CodeDirectory v=" + hexNumber(cd.version()) + " size=" + std::to_string(cd.bytes().size()) +
                  " flags=0x" + hexNumber(cd.flags()) + "(" + CodeDirectory::flagNames(cd.flags()) +
                  ") hashes=" + std::to_string(cd.codeSlotCount()) + "+" + std::to_string(cd.specialSlotCount()) +
                  " location=embedded");
    if (cd.platform() != 0) line(err, "Platform identifier=" + std::to_string(cd.platform()));

    if (options.verbosity >= 3) {
        line(err, "Hash type=" + CodeDirectory::hashTypeName(cd.hashType()) + " size=" + std::to_string(cd.hashSize()));
        std::string choices;
        for (const CodeDirectory& each : signature.codeDirectories()) {
            const std::string name = CodeDirectory::hashTypeName(each.hashType());
            const std::string hash = directoryHash(each);
            line(err, "CandidateCDHash " + name + "=" + hexText(std::string_view(hash).substr(0, 20)));
            line(err, "CandidateCDHashFull " + name + "=" + hexText(hash));
            choices += (choices.empty() ? "" : ",") + name;
        }
        line(err, "Hash choices=" + choices);
        line(err, "CDHash=" + hexText(std::string_view(directoryHash(cd)).substr(0, 20)));
    }

    const auto& cms = signature.cmsSignature();
    if (!cms) {
        line(err, "Signature=adhoc");
    } else {
        line(err, "Signature size=" + std::to_string(cms->size()));
        try {
            const CmsSummary summary = CmsSummary::read(*cms);
            if (options.verbosity >= 2) {
                for (const std::string& authority : summary.authorities) line(err, "Authority=" + oneLine(authority));
            }
            if (summary.timestamp) {
                line(err, "Timestamp=" + dateText(*summary.timestamp));
            } else if (summary.signingTime) {
                line(err, "Signed Time=" + dateText(*summary.signingTime));
            }
        } catch (const CmsError& error) {
            line(err, std::string("warning: ") + error.what());
        }
    }

    if (code.infoPlist && cd.hasSpecialSlotHash(CodeDirectory::kSlotInfoPlist)) {
        line(err, "Info.plist entries=" + std::to_string(code.infoPlist->size()));
    } else {
        line(err, "Info.plist=not bound");
    }
    line(err, "TeamIdentifier=" + oneLine(cd.teamIdentifier().value_or("not set")));
    if ((cd.flags() & CodeDirectory::kFlagRuntime) && cd.runtimeVersion() != 0) {
        const std::uint32_t v = cd.runtimeVersion();
        line(err, "Runtime Version=" + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
                      std::to_string(v & 0xFF));
    }
    line(err, sealedResources(code, cd));
    if (const auto& requirements = signature.requirements()) {
        line(err, "Internal requirements count=" + std::to_string(requirements->count) +
                      " size=" + std::to_string(requirements->size));
    } else {
        line(err, "Internal requirements=none");
    }
}

} // namespace

DisplayResult displaySignature(const CodesignOptions& options, const std::string& path)
{
    DisplayResult result;
    try {
        const SignedCode code = SignedCode::locate(path);
        const std::string bytes = code.readExecutable();
        const std::string executable = code.executable.string();
        if (!MachOBinary::hasMagic(bytes)) {
            failure(result, executable + ": not a Mach-O file (no Mach-O or universal magic number)");
            return result;
        }
        MachOBinary binary;
        try {
            binary = MachOBinary::parse(bytes);
        } catch (const macho::MachOError& error) {
            failure(result, executable + ": invalid Mach-O file: " + error.what());
            return result;
        }
        const MachOBinary::Slice* slice = selectSlice(binary, options.architecture);
        if (!slice) {
            failure(result, path + ": no architecture " + *options.architecture + " in " + executable);
            return result;
        }
        if (!slice->file.codeSignatureCommand()) {
            failure(result, path + ": code object is not signed at all");
            return result;
        }
        CodeSignature signature;
        try {
            signature = CodeSignature::parse(slice->file.codeSignatureBytes());
        } catch (const macho::MachOError& error) {
            failure(result, path + ": invalid code signature (" + slice->architecture.name() + "): " + error.what());
            return result;
        }

        // Entitlements are a property list, held to the same size as any
        // other that Korvane reads.
        if (options.entitlements && signature.entitlements() && signature.entitlements()->size() > korvane::detail::kMaxPlistFileBytes) {
            failure(result, path + ": the entitlements are larger than the " +
                                std::to_string(korvane::detail::kMaxPlistFileBytes >> 20) + " MiB this tool shows");
            return result;
        }
        line(result.standardError, "Executable=" + oneLine(executable));
        if (options.verbosity >= 1) details(result.standardError, options, code, binary, signature);
        if (options.entitlements && signature.entitlements()) {
            result.standardOutput.append(*signature.entitlements());
        } else if (options.entitlements && signature.derEntitlements()) {
            // Signatures that carry only the DER form show it as the XML
            // property list it encodes.
            try {
                result.standardOutput.append(macho::DerEntitlements::toXml(*signature.derEntitlements()));
            } catch (const macho::MachOError& error) {
                failure(result, path + ": invalid entitlements (" + slice->architecture.name() + "): " + error.what());
                return result;
            }
        }
    } catch (const CodeError& error) {
        failure(result, error.what());
    }
    return result;
}

DisplayResult runCodesign(const std::vector<std::string>& arguments)
{
    DisplayResult result;
    CodesignOptions options;
    try {
        options = CodesignOptions::parse(arguments);
    } catch (const UsageError& error) {
        result.standardError = std::string("codesign: ") + error.what() + "\n" + kUsage;
        result.exitCode = kExitUsage;
        return result;
    }
    for (const std::string& path : options.paths) {
        DisplayResult one = displaySignature(options, path);
        result.standardOutput += one.standardOutput;
        result.standardError += one.standardError;
        result.exitCode = std::max(result.exitCode, one.exitCode);
    }
    return result;
}

} // namespace korvane::codesign
