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

struct Reading {
    const SourceRoot& root;
    std::vector<std::string>& warnings;
    std::vector<fs::path> stack;  // resolved paths of the files being read
    int filesRead = 0;
    std::size_t bytesRead = 0;
    fs::path top;
};

void read(const fs::path& file, Reading& r, SettingList& out)
{
    if (++r.filesRead > kMaxFilesRead) throw XcodeFileError(file, "too many included files (more than " + std::to_string(kMaxFilesRead) + ")");
    if (r.stack.size() >= kMaxIncludeDepth) throw XcodeFileError(file, "includes nested too deeply");
    const fs::path resolved = r.root.resolvedInside(file).value_or(file.lexically_normal());
    if (std::find(r.stack.begin(), r.stack.end(), resolved) != r.stack.end()) {
        throw XcodeFileError(r.stack.back(), "includes itself through " + file.string());
    }
    const std::string text = readSourceFile(r.root, file, kMaxXcconfigFileBytes);
    r.bytesRead += text.size();
    if (r.bytesRead > kMaxXcconfigTotalBytes) {
        throw XcodeFileError(r.top, "with the files it includes, more than " + sizeText(kMaxXcconfigTotalBytes) +
                                        " of xcconfig text (reached at " + file.string() + ")");
    }
    r.stack.push_back(resolved);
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
            bool missing = false;
            if (const std::string problem = r.root.fileProblem(included, &missing); !problem.empty()) {
                if (optional && missing) continue;
                if (optional) {
                    r.warnings.push_back(file.string() + ":" + std::to_string(lineNumber) + ": skipping the included file " +
                                         included.string() + ": it " + problem);
                    continue;
                }
                failHere("included file " + included.string() + " " + problem);
            }
            read(included, r, out);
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
    r.stack.pop_back();
}

} // namespace

SettingList readXcconfig(const fs::path& file, const SourceRoot& root, std::vector<std::string>& warnings)
{
    if (const std::string problem = root.fileProblem(file); !problem.empty()) {
        throw XcodeFileError(file, problem + " (named as a base configuration)");
    }
    Reading reading{root, warnings, {}, 0, 0, file};
    SettingList out;
    read(file, reading, out);
    return out;
}

} // namespace korvane::xcode
