#pragma once

#include "core/models/CancellationToken.h"
#include "core/process/ProcessRunning.h"
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

struct DeveloperTools;

// What the rules of a scan read of each binary's strings output: a binary's
// strings are searched only for what some rule asks about.
namespace StringFactParts {
inline constexpr unsigned searchedTexts = 1; // the encryption and binary-symbols texts
inline constexpr unsigned watchedLines = 2;  // the selectors the upload checks watch
inline constexpr unsigned reviewHits = 4;    // the review checks' texts
inline constexpr unsigned secrets = 8;       // the credential lines
inline constexpr unsigned all = 15;
} // namespace StringFactParts
class BinaryReferenceCache;

// Everything a rule may read. Built once per scan; each rule gets its own copy.
struct ScanContext {
    std::filesystem::path inputURL;
    std::filesystem::path appURL;
    std::optional<std::filesystem::path> derivedDataURL;
    PlistDictionary infoPlist;
    std::optional<std::filesystem::path> privacyManifestURL;
    std::optional<std::filesystem::path> executableURL;
    std::shared_ptr<ProcessRunning> processRunner;
    // The tool table rules use to find otool, nm and strings; null means
    // DeveloperTools::standard().
    const DeveloperTools* tools = nullptr;
    // For a project or workspace that this scan built: the scheme the build
    // used and the environment its build-tool runs had. Rules that ask the
    // build tool about the project ask about this scheme, with this
    // environment. Absent when no build happened.
    std::optional<std::string> builtScheme;
    std::map<std::string, std::string> buildEnvironment;
    // Cancelled when the scan is: the engine starts no rule after that, and
    // processRunner (the scan's gated runner) starts no tool. A rule with a
    // long loop of its own may check it too.
    CancellationToken cancel;
    // Each binary's parsed symbols and strings, shared by every rule of the
    // scan that reads them; null means each asker parses its own.
    std::shared_ptr<BinaryReferenceCache> binaryReferences;

    const DeveloperTools& developerTools() const;
};

} // namespace korvane
