/*
 * Inspects the binaries inside an iOS-family app. It first decides which files are legitimate
 * binaries: each bundle's executable and the dylibs loose in a top-level Frameworks folder. It
 * then reports any other file whose first bytes look like Mach-O or an ar archive as stray. Each
 * legitimate binary is parsed for simulator or Intel slices, a __LLVM bitcode segment and a
 * framework built for a newer OS than its Info.plist declares, and its symbol listing is checked
 * for an undefined UIWebView reference. The allowed set must be complete before the stray pass,
 * and the five findings are emitted only after every binary has been read.
 */
#include "core/bundle/MappedFile.h"
#include "core/rules/bundle/BundleCheckSupport.h"
#include "core/rules/bundle/BundleRules.h"
#include "core/rules/support/CodeUnits.h"
#include "core/process/DeveloperTools.h"

#include "macho/BuildInfo.h"
#include "macho/MachOBinary.h"


#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace korvane {
namespace fs = std::filesystem;
using namespace BundleCheckSupport;

namespace {

// Reads at most count bytes and shrinks the string to what was actually read, so a short or
// unopenable file yields fewer bytes (none at all if unopenable) instead of zero padding that
// could pass for a header field.
std::string firstBytes(const fs::path& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// "Mach-O", "static library" or none, from a file's first eight bytes. A
// universal header must list 1 to 32 slices: Java class files share its magic
// and carry their version (45 and up) where the slice count would be.
std::optional<std::string> binaryKind(std::string_view head)
{
    if (head.starts_with("!<arch>\n")) return "static library";
    if (macho::MachOFile::hasMagic(head)) return "Mach-O";
    if (head.size() >= 8) {
        // Reads four bytes big-endian, casting each char through uint8_t so bytes above 0x7F are
        // not sign-extended into the upper bits.
        const auto be = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(head[at])) << 24) | (std::uint32_t(std::uint8_t(head[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(head[at + 2])) << 8) | std::uint32_t(std::uint8_t(head[at + 3]));
        };
        const std::uint32_t magic = be(0);
        const std::uint32_t count = be(4);
        // 0xCAFEBABE is the universal magic with 32-bit offsets and 0xCAFEBABF the one with 64-bit
        // offsets; the second word must be a slice count from 1 to kMaxSlices, which is what keeps
        // class files out.
        if ((magic == 0xCAFEBABE || magic == 0xCAFEBABF) && count >= 1 && count <= macho::MachOBinary::kMaxSlices) {
            return "Mach-O";
        }
    }
    return std::nullopt;
}

// A binary to parse: its location on disk, the path shown in evidence, and the index of its bundle
// in tree.bundles.
struct Binary {
    fs::path url;
    std::string relativePath;
    std::size_t bundle;
};

// Comma-separated text for evidence, e.g. {"i386", "x86_64"} gives "i386, x86_64".
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

std::vector<ScanIssue> EmbeddedBinaryRule::evaluate(const ScanContext& context) const
{
    if (!isIosFamilyApp(context)) return {};
    const BundleTree tree = BundleTree::read(context);

    // The executables bundles name, and the dylibs loose in a top-level
    // bundle's Frameworks folder (the Swift runtime's place).
    std::vector<Binary> binaries;
    std::set<fs::path> allowed;
    // Every bundle, the top-level one included, puts its executable both in the allowed set and in
    // the list to parse.
    for (std::size_t i = 0; i < tree.bundles.size(); ++i) {
        const NestedBundle& bundle = tree.bundles[i];
        if (const auto exe = tree.executable(bundle)) {
            allowed.insert(*exe);
            binaries.push_back({*exe, bundle.relativePath + "/" + exe->filename().string(), i});
        } else if (!bundle.string("CFBundleExecutable") && bundle.kind != NestedBundle::Kind::resource) {
            // Without an Info.plist that names it, the binary named after the
            // bundle is its executable; a missing Info.plist value is a
            // finding of its own.
            allowed.insert(bundle.url / bundle.url.stem());
        }
    }
    // Only .dylib files sitting directly in a top-level bundle's Frameworks folder qualify, not
    // ones in subfolders, and they are parsed as well, so their slices and bitcode are judged like
    // executables.
    for (const BundleFile& file : tree.files) {
        const NestedBundle& bundle = tree.bundles[file.bundle];
        if (bundle.isTopLevel() && file.url.parent_path() == bundle.url / "Frameworks" &&
            file.url.extension() == ".dylib") {
            allowed.insert(file.url);
            binaries.push_back({file.url, file.relativePath, file.bundle});
        }
    }

    std::vector<std::string> stray;
    std::string firstStray;
    // Runs only after both allowed passes; a file counts as stray only if its first eight bytes
    // classify, so images, scripts and text never appear.
    for (const BundleFile& file : tree.files) {
        if (allowed.contains(file.url)) continue;
        const auto kind = binaryKind(firstBytes(file.url, 8));
        if (!kind) continue;
        stray.push_back(evidence(file.relativePath + ": " + *kind, file.relativePath));
        if (firstStray.empty()) firstStray = file.relativePath;
    }

    std::vector<std::string> slicesFound, bitcodeFound, minimumFound, webViewFound;
    std::string firstSlices, firstBitcode, firstMinimum, firstWebView;
    const std::string simulatorSuffix = "Simulator";
    for (const Binary& binary : binaries) {
        const NestedBundle& bundle = tree.bundles[binary.bundle];
        // Links are refused when mapping; a file that cannot be mapped is parsed as empty bytes,
        // and any exception from parse skips the whole binary, its UIWebView check included.
        const auto mapped = MappedFile::open(binary.url, MappedFile::Links::refuse);
        std::optional<macho::MachOBinary> parsed;
        try {
            parsed = macho::MachOBinary::parse(mapped ? mapped->bytes() : std::string_view());
        } catch (const std::exception&) {
            continue;  // not Mach-O, or damaged: no slices to judge
        }
        std::vector<std::string> unsupported;
        std::vector<std::string> withBitcode;
        std::optional<std::uint32_t> highestMinimum;
        for (const auto& slice : parsed->slices()) {
            const std::string arch = slice.architecture.name();
            std::vector<macho::PlatformVersion> versions;
            std::vector<macho::Segment> segments;
            // A slice whose build versions or segments cannot be read is skipped on its own; the
            // other slices still count.
            try {
                versions = macho::platformVersions(slice.file);
                segments = macho::segments(slice.file);
            } catch (const std::exception&) {
                continue;
            }
            const std::uint32_t cpu = slice.architecture.cpuType;
            bool simulator = false;
            // The first simulator build version marks the slice and stops the scan, so a minimum
            // listed after it is not counted, while earlier entries already were; highestMinimum
            // spans all slices of the binary.
            for (const auto& version : versions) {
                if (version.isSimulator()) {
                    unsupported.push_back(arch + " (" + version.platformName() + ")");
                    simulator = true;
                    break;
                }
                if (!highestMinimum || version.minimumOS > *highestMinimum) highestMinimum = version.minimumOS;
            }
            // Intel slices are reported by bare architecture name, and only when not already
            // reported as simulator, so an x86_64 simulator slice appears once, with its platform
            // name.
            if (!simulator && (cpu == macho::Architecture::kCpuTypeX86 || cpu == macho::Architecture::kCpuTypeX86_64)) {
                unsupported.push_back(arch);
            }
            for (const auto& segment : segments) {
                if (segment.name != "__LLVM") continue;
                // Only the first __LLVM segment of a slice counts; one with at most one byte of
                // sections is labelled as a marker, e.g. 'arm64, bitcode marker only', and is
                // still reported.
                withBitcode.push_back(segment.sectionBytes <= 1 ? arch + ", bitcode marker only" : arch);
                break;
            }
        }
        if (!unsupported.empty()) {
            slicesFound.push_back(evidence(binary.relativePath + ": [" + joined(unsupported) + "]", binary.relativePath));
            if (firstSlices.empty()) firstSlices = binary.relativePath;
        }
        if (!withBitcode.empty()) {
            bitcodeFound.push_back(
                evidence(binary.relativePath + ": __LLVM segment (" + joined(withBitcode) + ")", binary.relativePath));
            if (firstBitcode.empty()) firstBitcode = binary.relativePath;
        }
        // Only framework bundles are compared, and a framework without MinimumOSVersion gives no
        // mismatch here; its absence belongs to the version rule.
        if (bundle.kind == NestedBundle::Kind::framework && highestMinimum) {
            const auto declared = bundle.string("MinimumOSVersion");
            const std::string needed = macho::versionText(*highestMinimum);
            if (declared && versionTextBelow(*declared, needed)) {
                minimumFound.push_back(evidence(bundle.relativePath + "/Info.plist: MinimumOSVersion " + *declared +
                                                    ", binary minimum " + needed,
                                                bundle.relativePath + "/Info.plist"));
                if (firstMinimum.empty()) firstMinimum = bundle.relativePath;
            }
        }

        try {
            const auto listing = CodeUnits::symbolListing(binary.url, context);
            // Only undefined symbols count, that is, a class the binary uses from elsewhere; a
            // listing that did not succeed, or that throws, reports nothing.
            if (listing->succeeded && listing->undefined.contains("_OBJC_CLASS_$_UIWebView")) {
                webViewFound.push_back(
                    evidence(binary.relativePath + ": _OBJC_CLASS_$_UIWebView", binary.relativePath));
                if (firstWebView.empty()) firstWebView = binary.relativePath;
            }
        } catch (const std::exception&) {
            // Without the symbol listing the reference cannot be judged.
        }
    }

    std::vector<ScanIssue> issues;
    auto add = [&](std::vector<ScanIssue> found) {
        for (ScanIssue& issue : found) issues.push_back(std::move(issue));
    };
    // The five findings are added in this fixed order, and each carries the evidence gathered from
    // all binaries.
    add(finding("embedded_binary_unsupported_slices", "Embedded binary with simulator or Intel slices",
                "A binary in the app holds slices for the simulator or for Intel Macs.",
                "App Store Connect refuses iOS uploads whose executables contain x86_64 or i386 slices, or arm64 "
                "slices built for the simulator (their build-version platform says so)",
                "Embed the device build of each framework (from an .xcframework, Xcode picks the right slice), or "
                "remove the extra slices with lipo before archiving.",
                std::move(slicesFound), firstSlices, "Binary"));
    add(finding("embedded_binary_bitcode", "Embedded binary contains bitcode",
                "A binary in the app still carries an __LLVM bitcode segment.",
                "Since Xcode 14 App Store Connect no longer accepts bitcode and fails processing of builds that "
                "hold it. A bitcode marker (a near-empty segment) is reported too, as no report shows it accepted",
                "Rebuild the framework without bitcode (ENABLE_BITCODE = NO) or strip it with bitcode_strip -r.",
                std::move(bitcodeFound), firstBitcode, "Binary"));
    add(finding("framework_minimum_os_mismatch", "Framework binary needs a newer OS than its Info.plist says",
                "A framework's binary was built for a newer minimum OS than its own Info.plist's MinimumOSVersion.",
                "App Store Connect compares each framework's compiled deployment target with the MinimumOSVersion of "
                "the framework's own Info.plist and refuses the upload when the binary needs more",
                "Set the framework's MinimumOSVersion to its deployment target, or rebuild it for the declared one.",
                std::move(minimumFound), firstMinimum, "Binary"));
    add(finding("stray_binary_file", "Binary file that is no bundle's executable",
                "The app holds an executable, library or object file outside a bundle's CFBundleExecutable.",
                "An iOS app may contain no standalone executables or libraries other than the executables of its "
                "bundles (and the Swift libraries in the app's Frameworks folder); App Store Connect refuses the "
                "upload",
                "Remove helper executables, static libraries and object files from the copied resources, or wrap "
                "the library in a framework.",
                std::move(stray), firstStray, "Binary"));
    add(finding("uiwebview_referenced", "Binary references UIWebView",
                "A binary in the app references the UIWebView class.",
                "App Store Connect no longer accepts apps that use UIWebView; processing fails with an email",
                "Move to WKWebView and update the SDKs that still reference UIWebView.", std::move(webViewFound),
                firstWebView, "Binary"));
    return issues;
}

} // namespace korvane
