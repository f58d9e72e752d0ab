#pragma once

#include "core/process/ProcessRunning.h"
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace korvane {

struct DeveloperTools;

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

    const DeveloperTools& developerTools() const;
};

} // namespace korvane
