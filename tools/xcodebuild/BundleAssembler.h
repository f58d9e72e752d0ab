#pragma once

#include "xcodeproject/BuildSettings.h"
#include "xcodeproject/PbxProject.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::xcode {

// Assembles <productsFolder>/<WRAPPER_NAME> for an application target from
// its metadata: the processed Info.plist (binary form), PkgInfo and the
// files of its resources phase and synchronized folders. Nothing is
// compiled, so the bundle has no executable. Writes the build log to `log`;
// each step that fails is also added to `failedSteps` (for the closing
// summary). Returns whether the bundle is complete.
bool assembleApplication(const Project& project, const Target& target, const ResolvedSettings& settings,
                         const std::filesystem::path& productsFolder, std::ostream& log,
                         std::vector<std::string>& failedSteps);

// The bundle name an application target gets, or the reason it cannot be
// used as one folder name.
std::string bundleName(const ResolvedSettings& settings, std::string& problem);

} // namespace korvane::xcode
