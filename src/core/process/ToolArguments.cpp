#include "core/process/ToolArguments.h"

#include <system_error>

namespace korvane::ToolArguments {

std::string filePath(const std::filesystem::path& file)
{
    if (!file.is_relative()) return file.string();
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(file, ec);
    return (ec ? std::filesystem::path(".") / file : absolute).string();
}

} // namespace korvane::ToolArguments
