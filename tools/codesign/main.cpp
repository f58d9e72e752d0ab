// codesign for Linux: displays embedded code signatures of bundles and Mach-O
// files in the platform tool's formats. See SignatureDisplay.h.

#include "codesign/SignatureDisplay.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const korvane::codesign::DisplayResult result = korvane::codesign::runCodesign(arguments);
    // Standard error first: the platform tool writes "Executable=" before the
    // entitlements, and callers that merge the two streams expect that order.
    std::fwrite(result.standardError.data(), 1, result.standardError.size(), stderr);
    std::fflush(stderr);
    std::fwrite(result.standardOutput.data(), 1, result.standardOutput.size(), stdout);
    std::fflush(stdout);
    return result.exitCode;
}
