#include "core/bundle/PathNames.h"

#include <algorithm>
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
    const auto lower = [](char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    struct Hash {
        std::size_t operator()(char c) const { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }
    };
    const auto equal = [&](char a, char b) { return lower(a) == lower(b); };
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end(), Hash{}, equal);
    return std::search(text.begin(), text.end(), searcher) != text.end();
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
