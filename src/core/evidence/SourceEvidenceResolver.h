#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct SourceEvidenceMatch {
    std::string fileName;
    std::string relativePath;
    std::optional<std::int64_t> line; // 1-based

    friend bool operator==(const SourceEvidenceMatch&, const SourceEvidenceMatch&) = default;
};

// Finds the first line of a project's own sources that mentions a needle,
// ignoring letter case. Only project and workspace inputs have sources; for
// any other input nothing is found. Never throws.
namespace SourceEvidenceResolver {

// The largest source file the search reads. Larger ones (a generated file, a
// huge sparse file) are skipped: reading and lower-casing them would cost
// memory out of proportion. oversizedFiles names them so that a scan can
// say so.
inline constexpr std::uintmax_t kMaxSourceFileBytes = 16u * 1024 * 1024;

std::optional<SourceEvidenceMatch> findFirstMatch(std::string_view needle,
                                                  const std::filesystem::path& inputURL);
std::optional<std::filesystem::path> projectRoot(const std::filesystem::path& inputURL);
bool shouldSkip(const std::filesystem::path& url, const std::filesystem::path& root);
std::optional<std::int64_t> firstMatchingLine(std::string_view needle, std::string_view content);

// The files the search would read but skips for their size, as paths
// relative to the project root, in walk order. Nothing for .app and .ipa
// inputs.
std::vector<std::string> oversizedFiles(const std::filesystem::path& inputURL);

} // namespace SourceEvidenceResolver

} // namespace korvane
