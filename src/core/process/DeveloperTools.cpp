#include "core/process/DeveloperTools.h"

#include <array>
#include <system_error>
#include <unistd.h>

namespace korvane {
namespace fs = std::filesystem;

namespace {

#if defined(__APPLE__)

DeveloperTools makeStandard()
{
    return DeveloperTools{
        .xcodebuild = "/usr/bin/xcodebuild",
        .xcodeSelect = "/usr/bin/xcode-select",
        .codesign = "/usr/bin/codesign",
        .otool = "/usr/bin/otool",
        .nm = "/usr/bin/nm",
        .strings = "/usr/bin/strings",
        .unzip = "/usr/bin/unzip",
        .find = "/usr/bin/find",
    };
}

#else

bool isExecutable(const fs::path& p)
{
    return ::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p);
}

// llvm-<tool>, then llvm-<tool>-N in /usr/bin, then /usr/lib/llvm-N/bin, for
// the newest N first. When none exists the plain /usr/bin name is returned, so
// the failure to start it names a sensible path.
fs::path llvmTool(const std::string& tool)
{
    const fs::path plain = "/usr/bin/llvm-" + tool;
    if (isExecutable(plain)) return plain;
    for (int version = 30; version >= 10; --version) {
        const fs::path versioned = "/usr/bin/llvm-" + tool + "-" + std::to_string(version);
        if (isExecutable(versioned)) return versioned;
    }
    for (int version = 30; version >= 10; --version) {
        const fs::path inLib = "/usr/lib/llvm-" + std::to_string(version) + "/bin/llvm-" + tool;
        if (isExecutable(inLib)) return inLib;
    }
    return plain;
}

// <folder of the running executable>/../libexec/korvane
fs::path standInFolder()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return "/usr/libexec/korvane";
    return (self.parent_path().parent_path() / "libexec" / "korvane").lexically_normal();
}

DeveloperTools makeStandard()
{
    const fs::path standIns = standInFolder();
    return DeveloperTools{
        .xcodebuild = standIns / "xcodebuild",
        .xcodeSelect = standIns / "xcode-select",
        .codesign = standIns / "codesign",
        .otool = llvmTool("otool"),
        .nm = llvmTool("nm"),
        .strings = "/usr/bin/strings",
        .unzip = "/usr/bin/unzip",
        .find = "/usr/bin/find",
    };
}

#endif

} // namespace

const DeveloperTools& DeveloperTools::standard()
{
    static const DeveloperTools tools = makeStandard();
    return tools;
}

} // namespace korvane
