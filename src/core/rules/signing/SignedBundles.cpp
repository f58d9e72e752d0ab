#include "core/rules/signing/SignedBundles.h"

#include "core/bundle/ContainedFiles.h"
#include "core/bundle/MappedFile.h"
#include "core/rules/BinaryTargets.h"
#include "macho/CodeDirectory.h"
#include "macho/CodeSignature.h"
#include "macho/DerEntitlements.h"
#include "macho/MachOBinary.h"
#include "macho/MachOError.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace korvane {
namespace fs = std::filesystem;

namespace SignedBundles {

namespace {

// read checks this before mapping: 2^30 = 1,073,741,824 bytes, the 1 GiB its problem text names.
constexpr std::uintmax_t kMaxExecutableBytes = std::uintmax_t{1} << 30;

std::string relativeTo(const fs::path& app, const fs::path& path)
{
    // Purely lexical, with no symlinks resolved; generic_string gives '/' separators, e.g. /A.app
    // and /A.app/AppClips/C.app give "AppClips/C.app".
    return path.lexically_relative(app).generic_string();
}

// A missing key, a non-string value and an empty string all give none, so callers can fall back
// with value_or.
std::optional<std::string> stringAt(const PlistDictionary& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->second.asString() || it->second.asString()->empty()) return std::nullopt;
    return *it->second.asString();
}

// AppClips/*.app, each with the executable its Info.plist names.
std::vector<SignedBundle> appClips(const fs::path& app)
{
    std::vector<SignedBundle> clips;
    const fs::path folder = app / "AppClips";
    // A missing AppClips folder, or one not inside the app, gives no clips.
    if (!ContainedFiles::isFolderInside(app, folder)) return clips;
    std::error_code ec;
    std::vector<fs::path> bundles;
    // An iteration error ends the loop with whatever was collected; hidden entries and names not
    // ending in .app are passed over.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.extension() == ".app" && !entry.filename().string().starts_with('.') &&
            ContainedFiles::isFolderInside(app, entry)) {
            bundles.push_back(entry);
        }
    }
    // Sorted so the clips keep a stable path order whatever order the directory yields.
    std::sort(bundles.begin(), bundles.end());
    for (const fs::path& bundle : bundles) {
        // The default executable name is the folder stem, e.g. "Clip" for Clip.app. It is kept
        // when Info.plist is absent, unreadable, not a dictionary, or has no non-empty
        // CFBundleExecutable.
        std::string name = bundle.stem().string();
        if (const auto info = ContainedFiles::regularFile(app, bundle / "Info.plist")) {
            try {
                const PlistValue value = PropertyList::readFile(*info);
                if (const PlistDictionary* top = value.asDictionary()) name = stringAt(*top, "CFBundleExecutable").value_or(name);
            } catch (const std::exception&) {
                // The folder name stands in for an unreadable Info.plist.
            }
        }
        const fs::path executable = bundle / name;
        // A name with '/' would reach below the bundle's top folder, so it is rejected. A clip
        // whose executable is not a regular file inside the app is dropped.
        if (name.find('/') == std::string::npos && ContainedFiles::regularFile(app, executable)) {
            clips.push_back({SignedBundle::Kind::appClip, bundle, executable, relativeTo(app, bundle)});
        }
    }
    return clips;
}

void addNested(const fs::path& app, const fs::path& bundle, std::vector<SignedBundle>& out)
{
    // Entries whose executable is not a regular file inside the app are dropped.
    for (BinaryTargets::AppExtension& extension : BinaryTargets::discoverAppExtensions(bundle)) {
        if (!ContainedFiles::regularFile(app, extension.target.url)) continue;
        // A nested .app is taken to be a watch app; anything else found here counts as an
        // extension.
        const bool watch = extension.bundleURL.extension() == ".app";
        out.push_back({watch ? SignedBundle::Kind::watchApp : SignedBundle::Kind::extension, extension.bundleURL,
                       extension.target.url, relativeTo(app, extension.bundleURL)});
    }
}

} // namespace

std::vector<SignedBundle> discover(const ScanContext& context)
{
    std::vector<SignedBundle> bundles;
    // Without a main executable that is a regular file in the app, nothing is returned, not even
    // the app.
    if (!context.executableURL || !ContainedFiles::regularFile(context.appURL, *context.executableURL)) return bundles;
    const fs::path& app = context.appURL;
    // The app always sits at index 0 with an empty relative path, which is why the loop below
    // starts at 1.
    bundles.push_back({SignedBundle::Kind::app, app, *context.executableURL, ""});
    addNested(app, app, bundles);
    for (SignedBundle& clip : appClips(app)) bundles.push_back(std::move(clip));
    // Watch apps and App Clips hold extensions of their own.
    const std::size_t topLevel = bundles.size();
    for (std::size_t i = 1; i < topLevel; ++i) {
        if (bundles[i].kind == SignedBundle::Kind::watchApp || bundles[i].kind == SignedBundle::Kind::appClip) {
            // Copied because addNested pushes into bundles, which can reallocate and leave a
            // reference into it dangling.
            const fs::path nested = bundles[i].bundleURL;
            addNested(app, nested, bundles);
        }
    }
    return bundles;
}

SigningInfo read(const ScanContext& context, const fs::path& executable)
{
    SigningInfo info;
    const auto file = ContainedFiles::regularFile(context.appURL, executable);
    if (!file) {
        info.problem = "not a regular file inside the bundle";
        return info;
    }
    std::error_code ec;
    const auto size = fs::file_size(*file, ec);
    // A size error and an oversize file are both reported before any mapping.
    if (ec || size > kMaxExecutableBytes) {
        info.problem = ec ? "cannot be read: " + ec.message() : "larger than 1 GiB";
        return info;
    }
    const auto mapped = MappedFile::open(*file);
    if (!mapped) {
        info.problem = "cannot be read";
        return info;
    }
    const std::string_view bytes = mapped->bytes();
    try {
        // The magic is checked first, so a non-Mach-O file gets this plain problem instead of a
        // parse error.
        if (!macho::MachOBinary::hasMagic(bytes)) {
            info.problem = "not a Mach-O file";
            return info;
        }
        const macho::MachOBinary binary = macho::MachOBinary::parse(bytes);
        // The preferred slice when it is signed, else the first signed one.
        const macho::MachOBinary::Slice* slice = &binary.preferredSlice();
        if (!slice->file.codeSignatureCommand()) {
            for (const auto& candidate : binary.slices()) {
                if (candidate.file.codeSignatureCommand()) {
                    slice = &candidate;
                    break;
                }
            }
        }
        // An unsigned binary gives hasSignature false and no problem: being unsigned is not a read
        // failure.
        if (!slice->file.codeSignatureCommand()) return info;
        const macho::CodeSignature signature = macho::CodeSignature::parse(slice->file.codeSignatureBytes());
        info.hasSignature = true;
        const auto flags = signature.codeDirectory().flags();
        // Ad hoc when the code directory carries the ad hoc or linker-signed flag, or when there
        // is no CMS signature at all.
        info.adhoc = (flags & (macho::CodeDirectory::kFlagAdhoc | macho::CodeDirectory::kFlagLinkerSigned)) != 0 ||
                     !signature.cmsSignature();
        info.teamIdentifier = signature.codeDirectory().teamIdentifier();
        std::string xml;
        // The XML blob wins; DER is converted only when it is the sole form, and
        // entitlementsFromDer records that.
        if (signature.entitlements()) {
            xml = std::string(*signature.entitlements());
        } else if (signature.derEntitlements()) {
            xml = macho::DerEntitlements::toXml(*signature.derEntitlements());
            info.entitlementsFromDer = true;
        }
        // No entitlements leaves info.entitlements empty without a problem.
        if (!xml.empty()) {
            const PlistValue value = PropertyList::parse(xml);
            if (const PlistDictionary* top = value.asDictionary()) {
                info.entitlements = *top;
            } else {
                info.problem = "the entitlements are not a dictionary";
            }
        }
    } catch (const macho::MachOError& error) {
        // Fields set before the throw, such as hasSignature, are kept alongside the problem.
        info.problem = error.what();
    } catch (const PlistError& error) {
        info.problem = std::string("the entitlements are not a property list: ") + error.what();
    }
    return info;
}

bool isMacOSLayout(const ScanContext& context)
{
    if (!context.executableURL) return false;
    // E.g. /X.app/Contents/MacOS/X relative to /X.app begins with "Contents", while /X.app/X gives
    // "X"; the comparison is lexical and case-sensitive.
    const fs::path relative = context.executableURL->lexically_relative(context.appURL);
    auto it = relative.begin();
    return it != relative.end() && *it == "Contents";
}

bool isSimulatorBuild(const PlistDictionary& info)
{
    // DTPlatformName is matched by a lowercase suffix (e.g. "iphonesimulator"),
    // CFBundleSupportedPlatforms entries by a capitalized one (e.g. "iPhoneSimulator"); both tests
    // are case-sensitive.
    if (const auto platform = stringAt(info, "DTPlatformName"); platform && platform->ends_with("simulator")) return true;
    const auto it = info.find("CFBundleSupportedPlatforms");
    // A missing key or a non-array value means no simulator platform is declared.
    if (it == info.end() || !it->second.asArray()) return false;
    for (const PlistValue& value : *it->second.asArray()) {
        if (const std::string* name = value.asString(); name && name->ends_with("Simulator")) return true;
    }
    return false;
}

} // namespace SignedBundles

} // namespace korvane
