#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

std::optional<SourceEvidenceMatch> findFirstMatch(std::string_view needle,
                                                  const std::filesystem::path& inputURL);
std::optional<std::filesystem::path> projectRoot(const std::filesystem::path& inputURL);
bool shouldSkip(const std::filesystem::path& url, const std::filesystem::path& root);
std::optional<std::int64_t> firstMatchingLine(std::string_view needle, std::string_view content);

} // namespace SourceEvidenceResolver

} // namespace korvane
