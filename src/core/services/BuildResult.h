#pragma once

#include <filesystem>
#include <string>

namespace korvane {

// What a successful project build hands back.
struct BuildResult {
    std::filesystem::path appURL;         // the built application bundle
    std::string logs;                     // combined output of the run that succeeded
    std::filesystem::path derivedDataURL; // owned by the caller, who removes it

    friend bool operator==(const BuildResult&, const BuildResult&) = default;
};

} // namespace korvane
