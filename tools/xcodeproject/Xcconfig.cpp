#include "xcodeproject/Xcconfig.h"

#include "xcodeproject/XcodeFileError.h"

#include <algorithm>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxIncludeDepth = 32;
// Files read for one base configuration, includes counted each time: a
// file that includes another twice at every level stays bounded.
constexpr int kMaxFilesRead = 1000;

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool isSettingNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void read(const fs::path& file, std::vector<fs::path>& stack, int& filesRead, SettingList& out)
{
    if (++filesRead > kMaxFilesRead) throw XcodeFileError(file, "too many included files (more than " + std::to_string(kMaxFilesRead) + ")");
    if (stack.size() >= kMaxIncludeDepth) throw XcodeFileError(file, "includes nested too deeply");
    const fs::path normal = file.lexically_normal();
    if (std::find(stack.begin(), stack.end(), normal) != stack.end()) {
        throw XcodeFileError(stack.back(), "includes itself through " + file.string());
    }
    stack.push_back(normal);
    const std::string text = readWholeFile(file);
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        auto failHere = [&](const std::string& what) {
            throw XcodeFileError(file, "line " + std::to_string(lineNumber) + ": " + what);
        };
        if (line.starts_with("#include")) {
            std::string_view rest = line.substr(8);
            bool optional = false;
            if (rest.starts_with("?")) {
                optional = true;
                rest.remove_prefix(1);
            }
            rest = trim(rest);
            if (rest.size() < 2 || rest.front() != '"' || rest.find('"', 1) == std::string_view::npos) {
                failHere("#include needs a quoted file name");
            }
            const fs::path named(std::string(rest.substr(1, rest.find('"', 1) - 1)));
            const fs::path included = named.is_absolute() ? named : file.parent_path() / named;
            std::error_code ec;
            if (!fs::exists(included, ec)) {
                if (optional) continue;
                failHere("included file " + included.string() + " does not exist");
            }
            read(included, stack, filesRead, out);
            continue;
        }
        if (const auto comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
        line = trim(line);
        if (line.empty()) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) failHere("expected NAME = value");
        const std::string_view key = trim(line.substr(0, equals));
        const std::size_t nameEnd = std::find_if_not(key.begin(), key.end(), isSettingNameChar) - key.begin();
        if (nameEnd == 0 || (nameEnd < key.size() && key[nameEnd] != '[')) {
            failHere("'" + std::string(key) + "' is not a setting name");
        }
        std::string_view value = trim(line.substr(equals + 1));
        if (value.ends_with(';')) value = trim(value.substr(0, value.size() - 1));
        out.emplace_back(std::string(key), std::string(value));
    }
    stack.pop_back();
}

} // namespace

SettingList readXcconfig(const fs::path& file)
{
    std::error_code ec;
    if (!fs::exists(file, ec)) throw XcodeFileError(file, "does not exist (named as a base configuration)");
    std::vector<fs::path> stack;
    SettingList out;
    int filesRead = 0;
    read(file, stack, filesRead, out);
    return out;
}

} // namespace korvane::xcode
