#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::codesign {

// The command line, checked once: the display operation, its verbosity, the
// entitlements request and the paths.
struct CodesignOptions {
    int verbosity = 0;                    // -v count (-dvv is 2)
    bool entitlements = false;            // --entitlements :- or -
    std::optional<std::string> architecture;  // -a / --architecture NAME
    std::vector<std::string> paths;

    // Throws UsageError for anything this tool does not accept.
    static CodesignOptions parse(const std::vector<std::string>& arguments);
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The usage text printed with a usage error.
extern const char* const kUsage;

} // namespace korvane::codesign
