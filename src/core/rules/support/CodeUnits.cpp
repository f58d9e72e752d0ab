/*
 * Collects an app's code units (main executable, embedded frameworks, app extensions), the
 * Info.plist and privacy manifests each one declares with, and what each binary references.
 * References come from two tool runs: nm for undefined symbols and the strings extractor for
 * string facts. Each run goes through the context's BinaryReferenceCache when there is one, so a
 * binary is parsed once per scan however many rules ask; without a cache every call parses again.
 * references combines the symbol listing and string facts, so asking for it fills the other two
 * caches too. The watched-string set, built once from UploadValidationData, is what
 * isWatchedString and watchedStringLengths test against.
 */
#include "core/rules/support/CodeUnits.h"

#include "core/rules/RuleSupport.h"
#include "core/rules/signing/EntitlementData.h"
#include "core/rules/support/UploadValidationData.h"
#include "core/bundle/ContainedFiles.h"
#include "core/bundle/DirectoryWalk.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ToolArguments.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <unordered_set>
#include <utility>
#include <system_error>

namespace korvane {
namespace fs = std::filesystem;

// Once-per-path computation. The first caller for a path stores a shared_future of its own promise
// under mutex_, then runs parse outside the lock and fulfils the promise. Later or concurrent
// callers copy that future and block in get until the value or exception is ready. Releasing the
// lock before parse is what lets parseReferences call back into symbols and strings without
// deadlocking on the one mutex shared by all three maps. A failed parse stays cached, so every
// caller for that path rethrows it; entries are never removed.
template <class T>
std::shared_ptr<const T> BinaryReferenceCache::once(Entries<T>& entries, const fs::path& binary,
                                                    const std::function<T()>& parse)
{
    std::promise<std::shared_ptr<const T>> promise;
    std::shared_future<std::shared_ptr<const T>> result;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        const auto [entry, inserted] = entries.try_emplace(binary);
        // Only the inserting call's promise is tied to the entry; other callers' promises are
        // destroyed unused, and no future was ever taken from them.
        if (inserted) entry->second = promise.get_future().share();
        result = entry->second;
        first = inserted;
    }
    // Parsed, or being parsed by another rule: its result is waited for
    // outside the lock.
    if (first) {
        try {
            promise.set_value(std::make_shared<const T>(parse()));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
    // Rethrows the stored exception when parse failed, for the first caller and every later one
    // alike.
    return result.get();
}

std::shared_ptr<const BinaryReferences> BinaryReferenceCache::references(const fs::path& binary,
                                                                         const std::function<BinaryReferences()>& parse)
{
    return once(references_, binary, parse);
}

std::shared_ptr<const StringFacts> BinaryReferenceCache::strings(const fs::path& binary,
                                                                 const std::function<StringFacts()>& read)
{
    return once(strings_, binary, read);
}

std::shared_ptr<const SymbolListing> BinaryReferenceCache::symbols(const fs::path& binary,
                                                                   const std::function<SymbolListing()>& parse)
{
    return once(symbols_, binary, parse);
}

namespace CodeUnits {

std::vector<CodeUnit> discover(const ScanContext& context)
{
    std::vector<CodeUnit> units;
    if (!context.executableURL) return units;
    const fs::path& app = context.appURL;
    // The main executable goes in first as the context gives it, named by its file name, with no
    // framework name and the app folder as its bundle.
    units.push_back({CodeUnit::Kind::app,
                     {*context.executableURL, context.executableURL->filename().string(), std::nullopt},
                     app});

    // Both the iOS layout (Frameworks at the top) and the macOS one (Contents/Frameworks) are
    // searched; roots that are absent or not inside the app are skipped.
    for (const fs::path& root : {app / "Frameworks", app / "Contents" / "Frameworks"}) {
        if (!ContainedFiles::isFolderInside(app, root)) continue;
        std::vector<fs::path> frameworks;
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            if (entry.extension() != ".framework" || entry.filename().string().starts_with('.')) continue;
            if (ContainedFiles::isFolderInside(app, entry)) frameworks.push_back(entry);
        }
        // Sorted within each root for a stable order.
        std::sort(frameworks.begin(), frameworks.end());
        for (const fs::path& framework : frameworks) {
            const std::string name = framework.stem().string();
            // The flat X.framework/X is tried before the versioned Versions/A/X. Only the first
            // regular file inside the app is recorded, and a framework with neither is skipped.
            for (const fs::path& binary : {framework / name, framework / "Versions" / "A" / name}) {
                if (!ContainedFiles::regularFile(app, binary)) continue;
                units.push_back({CodeUnit::Kind::framework,
                                 {binary, binary.filename().string(), framework.filename().string()},
                                 framework});
                break;
            }
        }
    }

    // Extensions come last, in the order BinaryTargets returns them, moved out of its temporary
    // list.
    for (BinaryTargets::AppExtension& extension : BinaryTargets::discoverAppExtensions(app)) {
        units.push_back({CodeUnit::Kind::extension, std::move(extension.target), std::move(extension.bundleURL)});
    }
    return units;
}

namespace {

const std::unordered_set<std::string_view>& watchedStrings()
{
    // Built once on first use, thread-safely by static initialization. It is the union of every
    // required-reason API's selectors and the push registration selectors, with duplicates
    // collapsing. The set holds views, not copies, so it relies on the tables' strings staying
    // alive.
    static const std::unordered_set<std::string_view> watched = [] {
        std::unordered_set<std::string_view> set;
        for (const auto& api : UploadValidationData::requiredReasonApis()) {
            set.insert(api.selectors.begin(), api.selectors.end());
        }
        const auto& push = UploadValidationData::pushRegistrationSelectors();
        set.insert(push.begin(), push.end());
        return set;
    }();
    return watched;
}

} // namespace

std::pair<std::size_t, std::size_t> watchedStringLengths()
{
    // Kept in a static so the set is scanned for its lengths only once.
    static const std::pair<std::size_t, std::size_t> lengths = lengthRange(watchedStrings());
    return lengths;
}

bool isWatchedString(std::string_view text)
{
    // Exact, whole-string match only; no prefix or case folding.
    return watchedStrings().contains(text);
}

std::set<std::string> undefinedSymbols(std::string_view nmOutput)
{
    std::set<std::string> names;
    while (!nmOutput.empty()) {
        const auto end = nmOutput.find('\n');
        std::string_view line = nmOutput.substr(0, end);
        // When no newline is left, the remainder is the last line and the view empties, which ends
        // the loop.
        nmOutput.remove_prefix(end == std::string_view::npos ? nmOutput.size() : end + 1);
        // Tolerates CRLF output.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto first = line.find_first_not_of(' ');
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        // Requires at least one character after "U ": "  U _foo" gives "_foo", while "0000 T
        // _main" or a bare "U" is passed over.
        if (line.size() > 2 && line[0] == 'U' && line[1] == ' ') {
            std::string_view name = line.substr(2);
            // Extra spaces after the U are stripped. min guards against npos when only spaces
            // remain, leaving an empty name that is then dropped.
            name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
            if (!name.empty()) names.emplace(name);
        }
    }
    return names;
}

namespace {

// Whether the file starts like a universal file (either byte order, 32- or
// 64-bit offsets); also when it cannot be read, so that the tool meets it.
bool mayBeUniversal(const fs::path& binary)
{
    std::ifstream in(binary, std::ios::binary);
    unsigned char magic[4] = {};
    if (!in.read(reinterpret_cast<char*>(magic), sizeof magic)) return true;
    // The four bytes are assembled in both orders, so a match either way counts.
    const std::uint32_t big = std::uint32_t{magic[0]} << 24 | std::uint32_t{magic[1]} << 16 |
                              std::uint32_t{magic[2]} << 8 | std::uint32_t{magic[3]};
    const std::uint32_t little = std::uint32_t{magic[3]} << 24 | std::uint32_t{magic[2]} << 16 |
                                 std::uint32_t{magic[1]} << 8 | std::uint32_t{magic[0]};
    for (const std::uint32_t fat : {0xcafebabeu, 0xcafebabfu}) {
        if (big == fat || little == fat) return true;
    }
    return false;
}

SymbolListing parseSymbols(const fs::path& binary, const ScanContext& context)
{
    // Without "-arch all" nm lists one slice of a universal binary only; a
    // file of one slice (or an archive of one architecture) is listed the
    // same either way, and plain "-g" is the run the default rules share.
    std::vector<std::string> arguments{"-g"};
    if (mayBeUniversal(binary)) arguments.insert(arguments.end(), {"-arch", "all"});
    arguments.push_back(ToolArguments::filePath(binary));
    const auto output =
        context.processRunner->runShared({context.developerTools().nm, std::move(arguments), std::nullopt, {}});
    // A nonzero exit still gives whatever undefined symbols the output holds, with succeeded set
    // to false.
    return {undefinedSymbols(output->standardOutput), output->exitCode == 0};
}

BinaryReferences parseReferences(const BinaryTarget& target, const ScanContext& context)
{
    BinaryReferences refs;
    auto listing = symbolListing(target.url, context);
    // Aliasing constructor: the set pointer shares ownership of the whole SymbolListing, so the
    // cached listing lives as long as these references do, and its set is not copied.
    refs.undefinedSymbols = std::shared_ptr<const std::set<std::string>>(listing, &listing->undefined);
    refs.strings = stringFacts(target.url, context);
    return refs;
}

} // namespace

std::shared_ptr<const SymbolListing> symbolListing(const fs::path& binary, const ScanContext& context)
{
    // Without a cache, nm runs again on every call.
    if (!context.binaryReferences) return std::make_shared<const SymbolListing>(parseSymbols(binary, context));
    // The lambda captures by reference; once runs it before returning, so binary and context are
    // still alive.
    return context.binaryReferences->symbols(binary, [&] { return parseSymbols(binary, context); });
}

std::shared_ptr<const StringFacts> stringFacts(const fs::path& binary, const ScanContext& context)
{
    // With a cache, only the parts the scan's rules asked for are read; without one, every part
    // is.
    const unsigned parts = context.binaryReferences ? context.binaryReferences->stringParts() : StringFactParts::all;
    const auto read = [&] {
        return StringFactsReader::read(*context.processRunner, context.developerTools(), binary, parts);
    };
    if (!context.binaryReferences) return std::make_shared<const StringFacts>(read());
    return context.binaryReferences->strings(binary, read);
}

std::shared_ptr<const BinaryReferences> references(const BinaryTarget& target, const ScanContext& context)
{
    if (!context.binaryReferences) return std::make_shared<const BinaryReferences>(parseReferences(target, context));
    return context.binaryReferences->references(target.url, [&] { return parseReferences(target, context); });
}

std::optional<fs::path> privacyManifest(const ScanContext& context, const CodeUnit& unit)
{
    // The context's own manifest wins for the main executable when it is a regular file inside the
    // app; otherwise the same folder search as for other units applies.
    if (unit.kind == CodeUnit::Kind::app && context.privacyManifestURL &&
        ContainedFiles::regularFile(context.appURL, *context.privacyManifestURL)) {
        return context.privacyManifestURL;
    }
    const fs::path& b = unit.bundleURL;
    // The first regular file inside the app wins, in this order: bundle top, Resources,
    // Contents/Resources, Versions/A/Resources.
    for (const fs::path& candidate : {b / "PrivacyInfo.xcprivacy", b / "Resources" / "PrivacyInfo.xcprivacy",
                                      b / "Contents" / "Resources" / "PrivacyInfo.xcprivacy",
                                      b / "Versions" / "A" / "Resources" / "PrivacyInfo.xcprivacy"}) {
        if (ContainedFiles::regularFile(context.appURL, candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<fs::path> allPrivacyManifests(const fs::path& app)
{
    std::vector<fs::path> manifests;
    walkVisibleEntries(app, [&](const fs::path& path) {
        if (path.filename() == "PrivacyInfo.xcprivacy" && ContainedFiles::regularFile(app, path)) {
            manifests.push_back(path);
        }
        return WalkStep::goOn;
    });
    // Sorted so the result follows path order, not walk order.
    std::sort(manifests.begin(), manifests.end());
    return manifests;
}

std::vector<fs::path> privacyManifests(const ScanContext& context, const CodeUnit& unit)
{
    std::vector<fs::path> found;
    if (auto own = privacyManifest(context, unit)) found.push_back(std::move(*own));
    // Only frameworks are searched for resource bundles.
    if (unit.kind != CodeUnit::Kind::framework) return found;
    std::vector<fs::path> bundled;
    for (const fs::path& folder : {unit.bundleURL, unit.bundleURL / "Versions" / "A" / "Resources"}) {
        std::error_code ec;
        // symlink_status checks only the last component: a link to a folder is not a directory
        // here, so linked folders and linked .bundle entries are not followed.
        if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
        // Unreadable entries are skipped, and any other iteration error ends this folder's loop.
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            std::error_code statusError;
            if (entry.extension() != ".bundle" || entry.filename().string().starts_with('.') ||
                !fs::is_directory(fs::symlink_status(entry, statusError))) {
                continue;
            }
            // Only the first manifest found per resource bundle is taken.
            for (const fs::path& candidate :
                 {entry / "PrivacyInfo.xcprivacy", entry / "Contents" / "Resources" / "PrivacyInfo.xcprivacy"}) {
                if (!ContainedFiles::regularFile(context.appURL, candidate)) continue;
                bundled.push_back(candidate);
                break;
            }
        }
    }
    // Only the bundled manifests are sorted, so the unit's own stays first.
    std::sort(bundled.begin(), bundled.end());
    found.insert(found.end(), bundled.begin(), bundled.end());
    return found;
}

std::optional<PlistDictionary> readDictionary(const ScanContext& context, const fs::path& path,
                                              std::string_view role)
{
    // An absent file, or one not inside the app, gives none instead of an error.
    if (!ContainedFiles::regularFile(context.appURL, path)) return std::nullopt;
    const PlistValue value = PropertyList::readFile(path, role);
    if (const PlistDictionary* top = value.asDictionary()) return *top;
    // A readable plist whose top level is not a dictionary still throws, e.g. "/X.app/Info.plist:
    // the Info.plist is not a dictionary".
    throw PlistError(path.string() + ": the " + std::string(role) + " is not a dictionary");
}

std::optional<PlistDictionary> infoPlist(const ScanContext& context, const CodeUnit& unit)
{
    // The scan's already-read Info.plist, not a fresh read.
    if (unit.kind == CodeUnit::Kind::app) return context.infoPlist;
    const fs::path& b = unit.bundleURL;
    // The first candidate that is a regular file wins; if it fails to parse, the error propagates
    // and later candidates are not tried.
    for (const fs::path& candidate : {b / "Info.plist", b / "Resources" / "Info.plist", b / "Contents" / "Info.plist"}) {
        if (ContainedFiles::regularFile(context.appURL, candidate)) {
            return readDictionary(context, candidate, "Info.plist");
        }
    }
    return std::nullopt;
}

} // namespace CodeUnits

} // namespace korvane
