#include "xcodeproject/XcodeFileError.h"


namespace korvane::xcode {

XcodeFileError::XcodeFileError(const std::filesystem::path& file, const std::string& what)
    : std::runtime_error(file.string() + ": " + what), file_(file)
{
}

} // namespace korvane::xcode
