#pragma once

#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Every way Korvane starts the build tool, in one place. Each function only
// assembles the invocation; callers run it through their ProcessRunning and
// read the output themselves.
namespace BuildToolInvocations {

using Environment = std::map<std::string, std::string>;

// "-project" for an .xcodeproj, "-workspace" for an .xcworkspace (by
// extension, any letter case), with the input's path.
struct ProjectSpecifier {
    std::string flag;
    std::filesystem::path path;

    friend bool operator==(const ProjectSpecifier&, const ProjectSpecifier&) = default;
};

// The settings every build passes, and the two the second attempt adds.
inline const std::vector<std::string> kAlwaysPassedSettings{"CODE_SIGNING_ALLOWED=NO",
                                                            "CODE_SIGNING_REQUIRED=NO"};
inline const std::vector<std::string> kRetrySettings{"SWIFT_ENABLE_EXPLICIT_MODULES=NO",
                                                     "COMPILER_INDEX_STORE_ENABLE=NO"};

// The path given to the build tool is made absolute against the current
// working folder first: the tool runs in the project's own folder, where a
// relative path would name something else.

// The folder the build tool runs in: the one that holds the project or
// workspace.
std::filesystem::path workingFolder(const ProjectSpecifier& project);

// flag, path, -list, -json; with the developer environment.
ProcessInvocation schemeListingJSON(const DeveloperTools& tools, const ProjectSpecifier& project,
                                    const Environment& environment);

// flag, path, -list; with the given environment (none by default).
ProcessInvocation schemeListingPlain(const DeveloperTools& tools, const ProjectSpecifier& project,
                                     const Environment& environment = {});

// flag, path, -scheme, scheme, -showBuildSettings; with the developer environment.
ProcessInvocation buildSettings(const DeveloperTools& tools, const ProjectSpecifier& project,
                                const std::string& scheme, const Environment& environment);

// flag, path, -scheme, scheme, -configuration, Release, -showBuildSettings;
// with the given environment (none by default).
ProcessInvocation releaseBuildSettings(const DeveloperTools& tools, const ProjectSpecifier& project,
                                       const std::string& scheme, const Environment& environment = {});

// flag, path, -scheme, scheme, -configuration, configuration,
// [-destination, destination,] -derivedDataPath, folder, the always-passed
// settings, build; and for the retry, the retry settings after "build".
ProcessInvocation build(const DeveloperTools& tools, const ProjectSpecifier& project,
                        const std::string& scheme, const std::string& configuration,
                        const std::optional<std::string>& destination,
                        const std::filesystem::path& derivedDataFolder,
                        const Environment& environment, bool retry);

} // namespace BuildToolInvocations

} // namespace korvane
