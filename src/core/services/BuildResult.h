#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace korvane {

// What a successful project build hands back.
struct BuildResult {
    std::filesystem::path appURL;         // the built application bundle
    std::string logs;                     // combined output of the run that succeeded
    std::filesystem::path derivedDataURL; // owned by the caller, who removes it
    // The scheme that was built, as the listing spells it, and the extra
    // environment every build-tool run of this build had (empty, or
    // DEVELOPER_DIR): later runs for the same project use both.
    std::string scheme;
    std::map<std::string, std::string> environment;

    friend bool operator==(const BuildResult&, const BuildResult&) = default;
};

} // namespace korvane
