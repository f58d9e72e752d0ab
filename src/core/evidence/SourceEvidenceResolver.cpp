#include "core/evidence/SourceEvidenceResolver.h"

#include "core/bundle/DirectoryWalk.h"
#include "core/bundle/PathNames.h"
#include "core/text/Utf8.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace korvane::SourceEvidenceResolver {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 9> allowedExtensions{
    "swift", "m", "mm", "h", "hpp", "c", "cpp", "plist", "xcconfig"};

constexpr std::array<std::string_view, 9> ignoredDirectoryNames{
    "Pods", "Carthage", ".git", ".build", "build", "DerivedData", "SourcePackages", ".swiftpm",
    "node_modules"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The path below the root: the root's path and its "/" removed from the start
// only, so a tree that repeats the root's path deeper down keeps its folders.
std::string relativePath(const fs::path& url, const fs::path& root)
{
    std::string path = url.string();
    const std::string prefix = root.string() + "/";
    if (path.compare(0, prefix.size(), prefix) == 0) path.erase(0, prefix.size());
    return path;
}

// Full Unicode lower-casing in the root locale; plain ASCII takes a short cut.
std::string lowercased(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return PathNames::asciiLowercased(std::string(text));
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Length of the line end starting at `at`, or 0. CR LF is one line end; NEL,
// LS and PS are matched in their UTF-8 forms.
std::size_t lineEndLength(std::string_view text, std::size_t at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    switch (c) {
    case '\n':
    case '\v':
    case '\f':
        return 1;
    case '\r':
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    case 0xC2:
        return at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85 ? 2 : 0;
    case 0xE2:
        if (at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
            const unsigned char third = static_cast<unsigned char>(text[at + 2]);
            if (third == 0xA8 || third == 0xA9) return 3;
        }
        return 0;
    default:
        return 0;
    }
}

// The size of a regular file (links followed) that the search would read;
// none for anything else.
std::optional<std::uintmax_t> regularFileSize(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

// The whole file as UTF-8 text; none when it is not a regular file, is
// larger than the cap (a file that grows while it is read included) or is
// not UTF-8.
std::optional<std::string> readUtf8Text(const fs::path& path)
{
    const auto size = regularFileSize(path);
    if (!size || *size > kMaxSourceFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(*size) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) > *size) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

} // namespace

std::optional<fs::path> projectRoot(const fs::path& inputURL)
{
    const std::string extension = PathNames::asciiLowercased(PathNames::extension(inputURL));
    if (extension != "xcodeproj" && extension != "xcworkspace") return std::nullopt;
    std::error_code ec;
    fs::path input = PathNames::withoutTrailingSeparators(inputURL);
    if (input.is_relative()) {
        const fs::path absolute = fs::absolute(input, ec);
        if (ec) return std::nullopt;
        input = absolute;
    }
    return input.parent_path();
}

bool shouldSkip(const fs::path& url, const fs::path& root)
{
    const std::string relative = relativePath(url, root);
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto slash = relative.find('/', start);
        const auto end = slash == std::string::npos ? relative.size() : slash;
        if (end > start && contains(ignoredDirectoryNames, std::string_view(relative).substr(start, end - start))) {
            return true;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The link itself is looked at, as the walk does: a link to a folder is
    // neither entered nor exempt from the extension filter.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(url, ec);
    if (!ec && fs::is_directory(status)) return false;
    const std::string extension = PathNames::asciiLowercased(PathNames::extension(url));
    return extension.empty() || !contains(allowedExtensions, extension);
}

std::optional<std::int64_t> firstMatchingLine(std::string_view needle, std::string_view content)
{
    if (needle.empty()) return std::nullopt;
    const std::string lowerNeedle = lowercased(needle);
    const std::string lowerContent = lowercased(content);
    const std::string_view text(lowerContent);

    std::int64_t lineNumber = 1;
    std::size_t lineStart = 0;
    std::size_t at = 0;
    while (true) {
        const bool atEnd = at >= text.size();
        const std::size_t endLength = atEnd ? 0 : lineEndLength(text, at);
        if (atEnd || endLength > 0) {
            if (text.substr(lineStart, at - lineStart).find(lowerNeedle) != std::string_view::npos) {
                return lineNumber;
            }
            if (atEnd) return std::nullopt;
            at += endLength;
            lineStart = at;
            ++lineNumber;
        } else {
            ++at;
        }
    }
}

std::optional<SourceEvidenceMatch> findFirstMatch(std::string_view needle, const fs::path& inputURL)
{
    const auto root = projectRoot(inputURL);
    if (!root) return std::nullopt;
    if (needle.empty()) return std::nullopt;

    std::optional<SourceEvidenceMatch> found;
    walkVisibleEntries(*root, [&](const fs::path& path) {
        if (shouldSkip(path, *root)) return WalkStep::skipContents;
        const auto text = readUtf8Text(path);
        if (!text) return WalkStep::goOn;
        const auto line = firstMatchingLine(needle, *text);
        if (!line) return WalkStep::goOn;
        found = SourceEvidenceMatch{path.filename().string(), relativePath(path, *root), line};
        return WalkStep::stop;
    });
    return found;
}

std::vector<std::string> oversizedFiles(const fs::path& inputURL)
{
    std::vector<std::string> found;
    const auto root = projectRoot(inputURL);
    if (!root) return found;
    walkVisibleEntries(*root, [&](const fs::path& path) {
        if (shouldSkip(path, *root)) return WalkStep::skipContents;
        if (const auto size = regularFileSize(path); size && *size > kMaxSourceFileBytes) {
            found.push_back(relativePath(path, *root));
        }
        return WalkStep::goOn;
    });
    return found;
}

} // namespace korvane::SourceEvidenceResolver
