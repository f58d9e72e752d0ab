#pragma once

#include "codesign/CodesignOptions.h"

#include <string>
#include <vector>

namespace korvane::codesign {

// What one run prints and how it ends.
struct DisplayResult {
    std::string standardOutput;
    std::string standardError;
    int exitCode = 0;
};

// Exit statuses, as the platform tool uses them.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Shows the signature of the code at one path, in the platform tool's
// format: "Executable=" and the details on standard error, the entitlements
// property list on standard output. Unsigned code, a missing file, a file
// that is not Mach-O and a malformed file or signature end with status 1 and
// a message naming the path. Never throws for bad input.
DisplayResult displaySignature(const CodesignOptions& options, const std::string& path);

// The whole command: parses the arguments, shows each path in turn and
// returns the worst status.
DisplayResult runCodesign(const std::vector<std::string>& arguments);

} // namespace korvane::codesign
