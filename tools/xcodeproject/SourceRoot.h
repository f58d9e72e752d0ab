#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::xcode {

// The folders a project or workspace may read from. A project comes from
// outside: its references, includes and links may name any file of the
// machine (a host configuration, /proc/self/environ), and its "files" may be
// devices or FIFOs that never end or never answer. The readers and the
// build stand-in read only regular files that lie inside the source root
// once every link is resolved; anything else counts as absent.
//
// The source root is the nearest folder above the project or workspace that
// holds a repository (a `.git` entry), else the folder holding the project
// or workspace. KORVANE_SOURCE_ROOT may name one more folder, which widens
// it (a shared configuration beside the repository).
class SourceRoot {
public:
    // A root of no folder: nothing passes.
    SourceRoot() = default;
    // These folders (they must exist; they are resolved here).
    explicit SourceRoot(const std::vector<std::filesystem::path>& folders);

    // The root for the project or workspace at `input` (which must exist),
    // widened by KORVANE_SOURCE_ROOT when set. Throws XcodeFileError when
    // KORVANE_SOURCE_ROOT names no folder.
    static SourceRoot forInput(const std::filesystem::path& input);

    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    // "/repo" or "/repo and /shared", for messages.
    std::string description() const;

    // Why `path` cannot be read as a file: empty when it is a regular file
    // inside the root once links are resolved; otherwise a phrase to follow
    // the path in a message ("does not exist", "lies outside the source root
    // /repo", "is not a regular file"). `missing` is set when nothing is
    // there at all (so an optional reference may be skipped quietly).
    std::string fileProblem(const std::filesystem::path& path, bool* missing = nullptr) const;
    // The same for a folder.
    std::string folderProblem(const std::filesystem::path& path, bool* missing = nullptr) const;

    // The resolved path when it lies inside the root (whatever it is), or none.
    std::optional<std::filesystem::path> resolvedInside(const std::filesystem::path& path) const;

private:
    std::string placeProblem(const std::filesystem::path& path, bool* missing,
                             std::filesystem::path& resolved) const;

    std::vector<std::filesystem::path> folders_;  // resolved
};

// The whole of a regular file inside `root`, at most `limit` bytes. Opened
// without following a last link and without blocking, so a FIFO or device
// swapped in after the check is refused rather than waited on. Throws
// XcodeFileError naming the file and the reason, the limit included.
std::string readSourceFile(const SourceRoot& root, const std::filesystem::path& file, std::size_t limit);

// "2 MiB", "512 KiB", "100 bytes".
std::string sizeText(std::size_t bytes);

} // namespace korvane::xcode
