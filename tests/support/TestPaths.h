#pragma once

#include <filesystem>
#include <string>

namespace korvane::test {

inline std::filesystem::path sourceDir() { return KORVANE_SOURCE_DIR; }
inline std::filesystem::path binaryDir() { return KORVANE_BINARY_DIR; }

// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes out of scope.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "korvane-test-");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

} // namespace korvane::test
