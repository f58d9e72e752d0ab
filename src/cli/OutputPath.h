#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace korvane::cli {

// A file by device and inode: every hard link to it has the same.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Where one of the command's files (--output, --report, --build-log) really
// goes, decided once before the scan:
// - "-" is standard output;
// - an existing file that is not a regular file (a device such as /dev/null,
//   a FIFO, /dev/stdout) is written into as it is, never replaced;
// - a link is followed and the file it leads to is replaced, in that file's
//   folder; the path is walked one component at a time as the kernel walks
//   it, so that a relative link target and a ".." after a link to a folder
//   name the file the kernel would open, not a lexical guess;
// - anything else is replaced through a temporary file and a rename.
struct OutputPath {
    enum class Kind { standardOutput, existingSpecialFile, replacedFile };

    Kind kind = Kind::replacedFile;
    std::filesystem::path given;  // as typed, for messages
    std::filesystem::path target; // the file written or replaced (empty for standard output)

    static constexpr const char* standardOutputName = "-";

    // Follows links from `given`; throws nothing. A chain of more than 40
    // links, or a folder at the path, is left for the write to report.
    static OutputPath resolve(const std::filesystem::path& given);

    // The same file as `other`: both standard output, the same resolved path
    // or, for existing files, the same device and inode (hard links).
    bool sameFileAs(const OutputPath& other) const;

    // True when `target` is, or lies inside, the input (an .ipa, a bundle or
    // a project folder), compared after resolving links as the kernel does.
    bool isOrIsInside(const std::filesystem::path& input) const;

    // The regular file this path would write into, when one exists already
    // (links followed; for standard output, what it is open on now).
    std::optional<FileIdentity> existingRegularFile() const;
};

// The regular files of an input by identity, so that a hard link to one of
// them, wherever it lies, is known as the input: the input itself, or every
// regular file below an input folder (links below it not followed).
class InputFiles {
public:
    static InputFiles of(const std::filesystem::path& input);

    // The input's file with this identity; none when it is no file of the input.
    std::optional<std::filesystem::path> find(const FileIdentity& identity) const;

private:
    std::map<FileIdentity, std::filesystem::path> files_;
};

// Writes the whole text, then flushes; false with errno set on failure.
bool writeAll(std::FILE* stream, const std::string& bytes);

// Writes `bytes` to the resolved path. A replaced file goes through a
// temporary file in its folder and a rename, so that a failed write leaves
// an older file as it was; a special file is opened for writing without
// truncation or creation. `standardOutput` serves "-". False with the reason.
bool writeOutput(const OutputPath& path, const std::string& bytes, std::FILE* standardOutput, std::string& reason);

} // namespace korvane::cli
