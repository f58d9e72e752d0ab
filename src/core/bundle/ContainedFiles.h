#pragma once

#include <filesystem>
#include <optional>

namespace korvane {

// The one gate for every file of a scanned bundle that Korvane reads or hands
// to a tool. A bundle comes from outside: its links may lead anywhere on this
// machine, and its "files" may be devices or FIFOs that never end or never
// answer. Only regular files that lie inside the bundle, once every link is
// resolved, pass; anything else counts as absent and is never opened.
namespace ContainedFiles {

// The path itself when, with every link resolved, it names a regular file
// inside boundary (also resolved); none when it is missing, a dangling link,
// a link loop, a folder, a device, a FIFO or a socket, or lies outside.
std::optional<std::filesystem::path> regularFile(const std::filesystem::path& boundary,
                                                 const std::filesystem::path& path);

// Whether path, with every link resolved, is a folder inside boundary (or
// boundary itself).
bool isFolderInside(const std::filesystem::path& boundary, const std::filesystem::path& path);

// Whether the resolved path lies at or below the resolved boundary. Both must
// exist.
bool isInside(const std::filesystem::path& boundary, const std::filesystem::path& path);

} // namespace ContainedFiles

} // namespace korvane
