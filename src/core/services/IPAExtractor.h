#pragma once

#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace korvane {

struct IPAExtractionResult {
    std::filesystem::path appURL;                // the bundle found in Payload
    std::filesystem::path temporaryDirectoryURL; // owned by the caller, who removes it
};

// Unpacks an .ipa with the unzip tool into a new folder
// <temp>/Korvane_IPA_<UUID> and returns the first Payload/<name>.app in it,
// by name. The archive's directory is read first: an archive that would
// unpack to more than maximumUnpackedBytes, or to more than the temporary
// folder can hold, or that lists an entry twice, is refused unopened.
class IPAExtractor {
public:
    static constexpr std::uint64_t maximumUnpackedBytes = 16ull << 30;

    explicit IPAExtractor(std::shared_ptr<ProcessRunning> runner,
                          const DeveloperTools& tools = DeveloperTools::standard());

    // Throws KorvaneError::invalidArchive when the input is not a regular
    // file, the archive is refused, or has no Payload folder, or its first
    // .app is not a folder inside it; KorvaneError::processFailed when unzip
    // exits non-zero, KorvaneError::appNotFound when Payload holds no *.app,
    // std::filesystem::filesystem_error when the folder cannot be made or
    // Payload cannot be listed, std::system_error when unzip cannot start.
    // On any failure the temporary folder is removed before the error leaves.
    IPAExtractionResult extractAppBundle(const std::filesystem::path& ipaURL) const;

private:
    std::shared_ptr<ProcessRunning> runner_;
    DeveloperTools tools_;
};

} // namespace korvane
