#include "xcodeproject/DeveloperDirectory.h"

#include <cstdlib>
#include <system_error>

namespace korvane::xcode {

std::filesystem::path developerDirectory()
{
    if (const char* dir = std::getenv("DEVELOPER_DIR"); dir && *dir) return dir;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return "/usr/libexec/korvane";
    return self.parent_path();
}

} // namespace korvane::xcode
