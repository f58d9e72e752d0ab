#include "core/bundle/PathNames.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

namespace korvane::PathNames {

std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path)
{
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string lastComponent(const std::filesystem::path& path)
{
    const std::string text = withoutTrailingSeparators(path).string();
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string extension(const std::filesystem::path& path)
{
    const std::string name = lastComponent(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string{} : name.substr(dot + 1);
}

std::string asciiLowercased(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle)
{
    // Horspool's search over ASCII-folded bytes, with a skip table of all
    // 256 byte values.
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return static_cast<unsigned char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    };
    const std::size_t n = needle.size();
    if (n == 0) return true;
    if (n > text.size()) return false;
    std::string folded(n, '\0');
    for (std::size_t i = 0; i < n; ++i) folded[i] = static_cast<char>(fold(needle[i]));
    std::array<std::size_t, 256> skip;
    skip.fill(n);
    for (std::size_t i = 0; i + 1 < n; ++i) skip[static_cast<unsigned char>(folded[i])] = n - 1 - i;
    const unsigned char last = static_cast<unsigned char>(folded[n - 1]);
    for (std::size_t at = 0; at + n <= text.size();) {
        const unsigned char c = fold(text[at + n - 1]);
        if (c == last) {
            std::size_t i = 0;
            while (i + 1 < n && fold(text[at + i]) == static_cast<unsigned char>(folded[i])) ++i;
            if (i + 1 == n) return true;
        }
        at += skip[c];
    }
    return false;
}

std::filesystem::path temporaryFolder()
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (!ec) return folder;
    const char* named = std::getenv("TMPDIR");
    throw std::filesystem::filesystem_error("cannot use the temporary folder", named && *named ? named : "/tmp", ec);
}

std::filesystem::path absoluteAsTyped(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::filesystem::path& full = ec ? path : absolute;
    std::filesystem::path result = full.root_path();
    for (const auto& component : full.relative_path()) {
        if (component.empty() || component == ".") continue;
        result /= component;
    }
    return result;
}

std::filesystem::path appendingComponent(const std::filesystem::path& folder,
                                         const std::string& name)
{
    std::string text = folder.string();
    if (!text.empty() && text.back() != '/') text += '/';
    return text + name;
}

} // namespace korvane::PathNames
