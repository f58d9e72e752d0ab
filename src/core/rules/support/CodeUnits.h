#pragma once

#include "core/engine/ScanContext.h"
#include "core/rules/BinaryTargets.h"
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
// every slice) and the strings the strings extractor finds in it (the
// Objective-C selector names among them).
struct BinaryReferences {
    std::set<std::string> undefinedSymbols;
    // The lines of the strings output that are among the watched strings
    // (every selector the data tables name); the whole output stays
    // reachable for any other text asked about.
    std::set<std::string, std::less<>> strings;
    std::shared_ptr<const ProcessOutput> stringsOutput;

    bool references(const std::string& symbol) const { return undefinedSymbols.contains(symbol); }
    // Whether `text` is a whole line of the strings output.
    bool mentions(const std::string& text) const;
};

namespace CodeUnits {

// The main executable, then every Frameworks/*.framework binary (and
// Contents/Frameworks), then the app extensions; only regular files inside
// the bundle. Nothing without a main executable.
std::vector<CodeUnit> discover(const ScanContext& context);

// Runs nm -g -arch all (every slice of a universal binary) and the strings
// extractor through the scan's runner; the caching runner of a scan shares
// both outputs between the rules, the strings with the default rules too.
BinaryReferences references(const BinaryTarget& target, const ScanContext& context);
// The same without the pass that sorts the watched selectors out of the
// strings output, for a caller that reads the whole output itself.
BinaryReferences symbolsAndStrings(const BinaryTarget& target, const ScanContext& context);

// The selector names of the data tables, which references() sorts out of the
// strings output; a binary's strings can run to millions of lines, of which
// only these are ever asked about by the rules.
bool isWatchedString(std::string_view text);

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
