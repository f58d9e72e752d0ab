#pragma once

#include "core/bundle/ZipDirectory.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace korvane {

// Unpacks a ZIP archive into an existing folder in process, with libzip.
//
// Regular files are spread over up to eight worker threads, each with its own
// handle on the archive, claiming entries (largest first) from a shared
// counter; libzip checks every entry's CRC as it is read. Nothing is written
// outside the folder or through a link: folders are made one component at a
// time relative to it, files are created exclusively without following links,
// and link entries are made only once every file and folder is written.
//
// Names that are absolute, hold a NUL byte, an empty component inside the
// name, or a "." or ".." component are skipped, as is an entry whose place is
// already taken by an earlier one (a file where a folder is needed, a link
// whose name exists). Unix-made entries keep their permission bits (& 0777);
// others get 0644 for files and 0755 for folders. Modification times are
// taken from the entries.
class ZipUnpacker {
public:
    // Called from a worker thread right after a regular file is written,
    // closed and given its final mode, with its full path below the folder.
    // Several workers may call it at once; an exception from it stops the
    // unpacking and leaves unpack().
    using FileWritten = std::function<void(const std::filesystem::path&)>;

    // False when the build has no libzip; unpack() then always throws.
    static bool available();

    // At most eight: more threads only contend for the disk.
    static unsigned defaultWorkerCount();

    // Throws ZipUnpackError when the archive cannot be read (cannot be
    // opened, damaged data, CRC mismatch, unsupported compression or
    // encryption), naming the entry and what libzip says;
    // std::filesystem::filesystem_error naming the path when writing fails.
    // The first failure stops every worker; what was written stays, for the
    // caller to remove.
    static void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       const FileWritten& onFileWritten = {}, unsigned workers = defaultWorkerCount());

    // The same, for a caller that has read the archive's directory already.
    static void unpack(const std::filesystem::path& archive, const ZipDirectory& directory,
                       const std::filesystem::path& folder, const FileWritten& onFileWritten = {},
                       unsigned workers = defaultWorkerCount());
};

class ZipUnpackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane
