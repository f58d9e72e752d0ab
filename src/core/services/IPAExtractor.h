#pragma once

#include "core/bundle/ZipUnpacker.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace korvane {

struct IPAExtractionResult {
    std::filesystem::path appURL;                // the bundle found in Payload
    std::filesystem::path temporaryDirectoryURL; // owned by the caller, who removes it
};

// Unpacks an .ipa into a new folder <temp>/Korvane_IPA_<UUID> and returns
// the first Payload/<name>.app in it, by name. The archive is opened once and
// its directory read first: an archive that would unpack to more than
// maximumUnpackedBytes, or to more than the temporary folder can hold (each
// entry charged at least one block and one inode), that lists an entry
// twice, or whose names are too long or too deep, is refused unopened. What
// is unpacked is open to its owner (folders u+rwx, files u+rw), whatever the
// archive's modes, so the rules can read it and the folder can be removed.
//
// The archive is unpacked in process by ZipUnpacker when the build has
// libzip, and by the unzip tool otherwise or when KORVANE_UNPACKER is "unzip".
class IPAExtractor {
public:
    static constexpr std::uint64_t maximumUnpackedBytes = 16ull << 30;

    enum class Unpacking {
        automatic, // in process when the build can, unless KORVANE_UNPACKER=unzip
        tool,      // always the unzip tool
        library,   // always in process (needs ZipUnpacker::available())
    };

    using FileWritten = ZipUnpacker::FileWritten;

    explicit IPAExtractor(std::shared_ptr<ProcessRunning> runner,
                          const DeveloperTools& tools = DeveloperTools::standard(),
                          Unpacking unpacking = Unpacking::automatic);

    // True when extractAppBundle() unpacks in process (read afresh from the
    // environment for the automatic choice).
    bool unpacksInProcess() const;

    // Throws KorvaneError::invalidArchive when the input is not a regular
    // file, the archive is refused, or has no Payload folder, or its first
    // .app is not a folder inside it, or (in process) its data is damaged,
    // fails its CRC or uses an unsupported compression or encryption;
    // KorvaneError::processFailed when unzip exits non-zero,
    // KorvaneError::appNotFound when Payload holds no *.app,
    // std::filesystem::filesystem_error when the folder cannot be made or
    // written or Payload cannot be listed, std::system_error when unzip cannot
    // start. On any failure the temporary folder is removed before the error
    // leaves.
    //
    // When unpacking in process, onFileWritten is called from the worker
    // threads (possibly several at once) with the full path of each regular
    // file of the app that will be scanned (scannedAppName) as soon as it is
    // written, closed and given its mode; an exception from it fails the
    // unpacking. The unzip tool never calls it.
    //
    // `cancel` is checked before the folder is made, between the in-process
    // unpacker's entries and chunks, and before and after the unzip tool runs
    // (the tool itself is ended by whoever cancels, with the runner's running
    // children): once it is cancelled, the folder is removed and
    // OperationCancelled leaves instead of any other error.
    IPAExtractionResult extractAppBundle(const std::filesystem::path& ipaURL,
                                         const FileWritten& onFileWritten = {},
                                         const CancellationToken& cancel = CancellationToken()) const;

    // What unpacking the directory takes on a file system with blocks of
    // `blockSize` bytes: every entry at least one block and one inode.
    struct SpaceNeeded {
        std::uint64_t bytes = 0;
        std::uint64_t inodes = 0;
    };
    static SpaceNeeded spaceNeeded(const ZipDirectory& directory, std::uint64_t blockSize);

    // The name of the Payload/*.app that extractAppBundle() returns, as the
    // directory shows it before anything is unpacked: the first by name.
    static std::optional<std::string> scannedAppName(const ZipDirectory& directory);

    // Removes an unpacking folder, first giving its owner u+rwx on every
    // folder below it (unzip applies an archive's modes as they are).
    static void removeUnpackingFolder(const std::filesystem::path& folder, std::error_code& ec);

private:
    void runUnzip(std::filesystem::path archive, const std::filesystem::path& temporaryFolder,
                  const ZipDirectory& directory, const CancellationToken& cancel) const;

    std::shared_ptr<ProcessRunning> runner_;
    DeveloperTools tools_;
    Unpacking unpacking_;
};

} // namespace korvane
