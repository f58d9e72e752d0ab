#include "reports/ReportPaths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace korvane::reports::ReportPaths {

namespace {

constexpr std::string_view archiveMarker = "Korvane_IPA_";
constexpr std::string_view derivedDataMarker = "Korvane_DerivedData_";
constexpr std::size_t uuidLength = 36;

bool isUuidText(std::string_view text)
{
    if (text.size() < uuidLength) return false;
    for (std::size_t i = 0; i < uuidLength; ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Characters that cannot be part of a path as the rules write them.
bool endsPathBackwards(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'' || c == '=' || c == '(' || c == ')' ||
           c == ',';
}

// A path runs to the end of the text, a line break, a quote, a closing
// parenthesis, a comma, or the " > " that joins a file to a key path inside it.
std::size_t pathEnd(std::string_view text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size()) {
        const char c = text[end];
        if (c == '\n' || c == '"' || c == '\'' || c == ')' || c == ',') break;
        if (text.substr(end, 3) == " > ") break;
        ++end;
    }
    return end;
}

// A marker and its UUID at `at`, followed by a separator or the end.
std::optional<std::size_t> scratchFolderEnd(std::string_view text, std::size_t at, std::string_view marker)
{
    const std::size_t uuidStart = at + marker.size();
    if (!isUuidText(text.substr(uuidStart))) return std::nullopt;
    const std::size_t end = uuidStart + uuidLength;
    if (end < text.size() && text[end] != '/' && !endsPathBackwards(text[end]) && text.substr(end, 3) != " > " &&
        text[end] != ')') {
        return std::nullopt;
    }
    return end;
}

// Splits a path inside a scratch folder at its first ".app" component:
// the part up to and including it, and the rest.
void locateBundle(std::string_view rest, PathMatch& match)
{
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t slash = rest.find('/', start);
        const std::string_view component = rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
        if (component.size() > 4 && component.ends_with(".app")) {
            match.inBundle = true;
            match.insideBundle = slash == std::string_view::npos || slash + 1 >= rest.size()
                                     ? std::string(".")
                                     : std::string(rest.substr(slash + 1));
            return;
        }
        if (slash == std::string_view::npos) return;
        start = slash + 1;
    }
}

} // namespace

BundleLocation bundleLocation(const ScanReport& report)
{
    BundleLocation location;
    std::string root = report.appPath;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    location.root = root;
    if (const auto at = root.find(archiveMarker); at != std::string::npos) {
        if (const auto end = scratchFolderEnd(root, at, archiveMarker); end && *end < root.size()) {
            location.pathInArchive = root.substr(*end + 1);
        }
        const std::filesystem::path input(report.inputPath);
        location.archiveName = input.filename().string();
    }
    return location;
}

std::optional<PathMatch> findPath(std::string_view text, const BundleLocation& bundle, std::size_t from)
{
    std::optional<PathMatch> best;
    const auto consider = [&](PathMatch candidate) {
        if (!best || candidate.begin < best->begin) best = std::move(candidate);
    };

    for (const std::string_view marker : {archiveMarker, derivedDataMarker}) {
        for (std::size_t at = text.find(marker, from); at != std::string_view::npos; at = text.find(marker, at + 1)) {
            const auto folderEnd = scratchFolderEnd(text, at, marker);
            if (!folderEnd) continue;
            PathMatch match;
            match.begin = at;
            // Never back into text an earlier match has already taken.
            while (match.begin > from && !endsPathBackwards(text[match.begin - 1])) --match.begin;
            match.end = pathEnd(text, *folderEnd);
            match.inScratch = true;
            match.inArchive = marker == archiveMarker;
            std::string_view rest =
                *folderEnd < match.end ? text.substr(*folderEnd + 1, match.end - *folderEnd - 1) : std::string_view{};
            while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
            match.insideScratch = std::string(rest);
            locateBundle(rest, match);
            consider(std::move(match));
            break;
        }
    }

    // A bundle scanned where it lies: its own paths are real, but a
    // fingerprint still wants them relative to the bundle.
    const std::string_view root = bundle.root;
    if (!root.empty() && root.find(archiveMarker) == std::string_view::npos &&
        root.find(derivedDataMarker) == std::string_view::npos) {
        for (std::size_t at = text.find(root, from); at != std::string_view::npos; at = text.find(root, at + 1)) {
            const std::size_t after = at + root.size();
            if ((after < text.size() && text[after] != '/') || (at > 0 && !endsPathBackwards(text[at - 1]))) continue;
            PathMatch match;
            match.begin = at;
            match.end = pathEnd(text, after);
            match.inBundle = true;
            match.insideBundle = after + 1 < match.end ? std::string(text.substr(after + 1, match.end - after - 1)) : ".";
            consider(std::move(match));
            break;
        }
    }
    return best;
}

namespace {

template <typename Replace>
std::string replacePaths(std::string_view text, const BundleLocation& bundle, Replace replace)
{
    std::string out;
    std::size_t copied = 0;
    while (const auto match = findPath(text, bundle, copied)) {
        out.append(text.substr(copied, match->begin - copied));
        out += replace(*match, text.substr(match->begin, match->end - match->begin));
        copied = match->end;
        if (match->end == match->begin) ++copied;
    }
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

} // namespace

std::string portable(std::string_view text, const BundleLocation& bundle)
{
    return replacePaths(text, bundle, [](const PathMatch& match, std::string_view) {
        return match.inBundle ? match.insideBundle : match.insideScratch;
    });
}

std::string readable(std::string_view text, const BundleLocation& bundle)
{
    return replacePaths(text, bundle, [&](const PathMatch& match, std::string_view original) {
        if (!match.inScratch) return std::string(original);
        if (match.inArchive) {
            const std::string archive = bundle.archiveName.empty() ? std::string("archive") : bundle.archiveName;
            return archive + ":" + match.insideScratch;
        }
        if (!match.inBundle) return "DerivedData/" + match.insideScratch;
        // From the bundle folder's own name on.
        const std::string_view scratch = match.insideScratch;
        const std::string& inside = match.insideBundle;
        const std::size_t bundleEnd = inside == "." ? scratch.size() : scratch.size() - inside.size() - 1;
        const std::size_t bundleStart = scratch.rfind('/', bundleEnd == 0 ? 0 : bundleEnd - 1);
        return std::string(scratch.substr(bundleStart == std::string_view::npos ? 0 : bundleStart + 1));
    });
}

} // namespace korvane::reports::ReportPaths
