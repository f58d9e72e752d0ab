#pragma once

#include "core/bundle/ZipDirectory.h"
#include "core/models/CancellationToken.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

namespace korvane {

// Unpacks a ZIP archive into an existing folder in process, with libzip.
//
// The archive is opened once: every worker thread reads that one open file
// (with pread, through its own libzip handle), never the path again. Names
// and sizes come from the ZipDirectory that was checked; an entry that
// libzip reads under another name or size (an archive holding two central
// directories) is refused, and no entry writes more than its declared size.
// Regular files are spread over up to eight worker threads, claiming entries
// (largest first) from a shared counter; libzip checks every entry's CRC as
// it is read. Nothing is written
// outside the folder or through a link: folders are made one component at a
// time relative to it, files are created exclusively without following links,
// and link entries are made only once every file and folder is written.
//
// Names that are absolute, hold a NUL byte, an empty component inside the
// name, or a "." or ".." component are skipped, as is an entry whose place is
// already taken by an earlier one (a file where a folder is needed, a link
// whose name exists, a name the target file system takes for an earlier one
// because it ignores letter case or Unicode normal forms). Unix-made entries
// keep their permission bits (& 0777), others get 0644 for files and 0755 for
// folders; either way the owner may read and write every file (u+rw) and
// enter and change every folder (u+rwx). Modification times are taken from
// the entries. Folders are made from their parent's descriptor, and the
// bookkeeping is kept per component, so the cost grows with the number of
// entries, not with their depth.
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

    // How the file system holding a folder compares names.
    struct NameFolding {
        bool caseInsensitive = false;
        bool normalisationInsensitive = false;
    };
    // Found by making a probe file in `folder` and looking it up under its
    // other letter case and Unicode form; nothing is left behind.
    static NameFolding probeNameFolding(const std::filesystem::path& folder);

    // The same, on the open archive whose directory was read: the workers
    // share that descriptor and never open the path. Without `folding`, the
    // folder is probed.
    //
    // `cancel` is checked before each entry and each chunk of 256 KiB is
    // written: once it is cancelled, every worker stops at its next check
    // and OperationCancelled leaves, the written part staying for the caller
    // to remove as after a failure.
    static void unpack(int archiveDescriptor, const ZipDirectory& directory, const std::filesystem::path& folder,
                       const FileWritten& onFileWritten = {}, unsigned workers = defaultWorkerCount(),
                       std::optional<NameFolding> folding = std::nullopt,
                       const CancellationToken& cancel = CancellationToken());
};

class ZipUnpackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane
