#pragma once

#include "core/engine/ScanContext.h"
#include "core/rules/BinaryTargets.h"
#include "core/rules/support/StringFacts.h"
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// One piece of shipped code the cross-checks compare with its declarations:
// the main executable, an embedded framework or an app extension, with the
// bundle folder that holds its Info.plist and privacy manifest.
struct CodeUnit {
    enum class Kind { app, framework, extension };
    Kind kind = Kind::app;
    BinaryTarget target;
    std::filesystem::path bundleURL;
};

// What a binary references: its undefined external symbols (nm type U, in
// every slice) and what the strings extractor finds in it (the Objective-C
// selector names among them).
struct BinaryReferences {
    std::shared_ptr<const std::set<std::string>> undefinedSymbols;
    std::shared_ptr<const StringFacts> strings;

    bool references(const std::string& symbol) const
    {
        return undefinedSymbols && undefinedSymbols->contains(symbol);
    }
    // Whether `text`, one of the watched strings (every selector the data
    // tables name), is a whole line of the strings output. The output itself
    // is not kept: any other text is never mentioned.
    bool mentions(std::string_view text) const { return strings && strings->watchedLines.contains(text); }
};

// A binary's undefined symbols (nm type U, in every slice), and whether nm
// listed it without failing; what a failing run printed is kept too.
struct SymbolListing {
    std::set<std::string> undefined;
    bool succeeded = false;
};

// Each binary's references and symbol listing, parsed once per scan for
// every rule that asks: the first asker parses the tool output, later and
// concurrent askers get that same result (or the same exception).
class BinaryReferenceCache {
public:
    // The strings are read for these parts (StringFactParts) only: what the
    // scan's rules ask about.
    explicit BinaryReferenceCache(unsigned stringParts = StringFactParts::all) : stringParts_(stringParts) {}
    unsigned stringParts() const { return stringParts_; }

    std::shared_ptr<const BinaryReferences> references(const std::filesystem::path& binary,
                                                       const std::function<BinaryReferences()>& parse);
    std::shared_ptr<const SymbolListing> symbols(const std::filesystem::path& binary,
                                                 const std::function<SymbolListing()>& parse);
    std::shared_ptr<const StringFacts> strings(const std::filesystem::path& binary,
                                               const std::function<StringFacts()>& read);

private:
    template <class T>
    using Entries = std::map<std::filesystem::path, std::shared_future<std::shared_ptr<const T>>>;
    template <class T>
    std::shared_ptr<const T> once(Entries<T>& entries, const std::filesystem::path& binary,
                                  const std::function<T()>& parse);

    unsigned stringParts_;
    std::mutex mutex_;
    Entries<BinaryReferences> references_;
    Entries<SymbolListing> symbols_;
    Entries<StringFacts> strings_;
};

namespace CodeUnits {

// The main executable, then every Frameworks/*.framework binary (and
// Contents/Frameworks), then the app extensions; only regular files inside
// the bundle. Nothing without a main executable.
std::vector<CodeUnit> discover(const ScanContext& context);

// Runs nm -g -arch all (every slice of a universal binary) and the strings
// extractor through the scan's runner; the caching runner of a scan shares
// both outputs between the rules, the strings with the default rules too.
// With the context's reference cache, the outputs are parsed once per
// binary and every rule gets that one result.
std::shared_ptr<const BinaryReferences> references(const BinaryTarget& target, const ScanContext& context);

// The undefined symbols in every slice of a binary (nm -g -arch all; for a
// file that is not universal, nm -g, whose listing is then the same and
// which the default rules run too). Throws what starting the run throws.
std::shared_ptr<const SymbolListing> symbolListing(const std::filesystem::path& binary, const ScanContext& context);

// The facts of a binary's strings output (StringFactsReader::read through
// the scan's runner), read once per scan with the context's cache.
std::shared_ptr<const StringFacts> stringFacts(const std::filesystem::path& binary, const ScanContext& context);

// The selector names of the data tables, which references() sorts out of the
// strings output; a binary's strings can run to millions of lines, of which
// only these are ever asked about by the rules.
bool isWatchedString(std::string_view text);
// The shortest and longest watched string, to pass over most lines unhashed.
std::pair<std::size_t, std::size_t> watchedStringLengths();

// The undefined symbol names of nm output: lines "U name", possibly indented;
// file and architecture headers and defined symbols are passed over.
std::set<std::string> undefinedSymbols(std::string_view nmOutput);

// The bundle's privacy manifest (PrivacyInfo.xcprivacy at its top, in
// Resources, or in Contents/Resources), if a regular file inside the app.
std::optional<std::filesystem::path> privacyManifest(const ScanContext& context, const CodeUnit& unit);

// Every manifest whose declarations cover the unit's binary: the one above
// and, for a framework, those of the resource bundles directly inside it
// (X.framework/B.bundle/PrivacyInfo.xcprivacy, where CocoaPods
// resource_bundles, SPM resources and Flutter plugins put an SDK's manifest;
// B.bundle/Contents/Resources in the macOS layout, found in the framework's
// top and Versions/A/Resources). The bundle's own first, then in name order;
// only regular files inside the app, links to folders not followed.
std::vector<std::filesystem::path> privacyManifests(const ScanContext& context, const CodeUnit& unit);

// Every PrivacyInfo.xcprivacy in the app, wherever it sits (hidden entries
// skipped, regular files inside the app only), in path order.
std::vector<std::filesystem::path> allPrivacyManifests(const std::filesystem::path& app);

// A property list the bundle holds, read when it is a regular file inside
// the app; none when absent. Parse failures throw PlistError naming the file.
std::optional<PlistDictionary> readDictionary(const ScanContext& context, const std::filesystem::path& path,
                                              std::string_view role);

// The unit's Info.plist (the scan's own for the main executable).
std::optional<PlistDictionary> infoPlist(const ScanContext& context, const CodeUnit& unit);

} // namespace CodeUnits

} // namespace korvane
