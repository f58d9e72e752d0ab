#pragma once

#include "xcodeproject/PbxProject.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::xcode {

// Exit statuses, as the real tool uses them.
inline constexpr int kExitUsage = 64;     // the command line is wrong
inline constexpr int kExitDataError = 65; // unknown scheme, failed build, damaged project
inline constexpr int kExitNoInput = 66;   // the project or workspace is missing

// A command line the tool does not accept; the message is printed after
// "xcodebuild: error: " followed by the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::optional<std::filesystem::path> project;
    std::optional<std::filesystem::path> workspace;
    std::string scheme;
    std::string target;
    std::string configuration;
    std::string sdk;
    std::string destination;
    std::optional<std::filesystem::path> derivedDataPath;
    bool list = false;
    bool json = false;
    bool showBuildSettings = false;
    bool version = false;
    bool help = false;
    bool quiet = false;
    std::vector<std::string> actions;  // "build", "clean"
    SettingList overrides;             // NAME=value, in order
};

// Throws UsageError for unknown options, missing option values, actions the
// stand-in does not perform and malformed setting assignments.
Options parseOptions(const std::vector<std::string>& arguments);

// The platform a -destination or -sdk names ("generic/platform=iOS" gives
// "iphoneos"), or none.
std::optional<std::string> requestedPlatform(const Options& options);

extern const char* const kUsage;

} // namespace korvane::xcode
