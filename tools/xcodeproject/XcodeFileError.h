#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvane::xcode {

// A project, workspace, scheme or xcconfig file that cannot be read or makes
// no sense. The message names the file and what is wrong with it.
class XcodeFileError : public std::runtime_error {
public:
    XcodeFileError(const std::filesystem::path& file, const std::string& what);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace korvane::xcode
