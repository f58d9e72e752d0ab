#include "xcodeproject/XcodeFileError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace korvane::xcode {

XcodeFileError::XcodeFileError(const std::filesystem::path& file, const std::string& what)
    : std::runtime_error(file.string() + ": " + what), file_(file)
{
}

std::string readWholeFile(const std::filesystem::path& file)
{
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) throw XcodeFileError(file, "is a folder, not a file");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw XcodeFileError(file, std::string("cannot be read: ") + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw XcodeFileError(file, "cannot be read: input/output error");
    return bytes;
}

} // namespace korvane::xcode
