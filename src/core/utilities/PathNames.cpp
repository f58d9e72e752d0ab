#include "core/utilities/PathNames.h"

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

std::filesystem::path appendingComponent(const std::filesystem::path& folder,
                                         const std::string& name)
{
    std::string text = folder.string();
    if (!text.empty() && text.back() != '/') text += '/';
    return text + name;
}

} // namespace korvane::PathNames
