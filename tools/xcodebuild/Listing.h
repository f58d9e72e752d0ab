#pragma once

#include "Loaded.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvane::xcode {

// "Information about project ..." / "Information about workspace ..." with
// its sections, as the real tool prints them.
std::string plainListing(const LoadedInput& input);
// {"project": {...}} or {"workspace": {...}}.
std::string jsonListing(const LoadedInput& input);

struct TargetSettings {
    std::string target;
    std::map<std::string, std::string> values;
};

// One "Build settings for action build and target T:" block per target, or
// the JSON array of the same.
std::string settingsListing(const std::vector<TargetSettings>& targets, bool json);

} // namespace korvane::xcode
