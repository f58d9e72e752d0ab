#pragma once

#include "core/models/ScanReport.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane::reports {

// Paths in a finished report point into the unpacking folder of an archive
// ("Korvane_IPA_" and a UUID) or the derived-data folder of a build
// ("Korvane_DerivedData_" and a UUID), which were removed after the scan.
// These functions turn them into paths that mean something afterwards.
namespace ReportPaths {

// Where the scanned bundle lay.
struct BundleLocation {
    std::string root;               // the bundle folder as stored, no trailing slash; empty when unknown
    std::string archiveName;        // "App.ipa" when the bundle came out of an archive
    std::string pathInArchive;      // "Payload/App.app" when it did
};

BundleLocation bundleLocation(const ScanReport& report);

// One path found in a text: where it starts and ends, and what it is.
struct PathMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string insideBundle;       // relative to the bundle root ("." for the root)
    std::string insideScratch;      // relative to the temporary folder, when in one
    bool inBundle = false;
    bool inScratch = false;         // inside an unpacking or derived-data folder
    bool inArchive = false;         // the scratch folder was an unpacking folder
};

// The first path in text at or after `from` that lies in a temporary folder
// of any scan (on any machine) or in the report's bundle.
std::optional<PathMatch> findPath(std::string_view text, const BundleLocation& bundle, std::size_t from = 0);

// The text with every such path made machine-independent: bundle paths
// relative to the bundle root, other temporary paths relative to their folder.
std::string portable(std::string_view text, const BundleLocation& bundle);

// The text with every such path as a reader finds it: "App.ipa:Payload/App.app/..."
// for an archive, "App.app/..." for a bundle.
std::string readable(std::string_view text, const BundleLocation& bundle);

} // namespace ReportPaths

} // namespace korvane::reports
