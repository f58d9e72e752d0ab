#include "core/services/IPAExtractor.h"

#include "core/models/KorvaneError.h"
#include "core/bundle/ContainedFiles.h"
#include "core/bundle/PathNames.h"
#include "core/bundle/ZipDirectory.h"
#include "core/bundle/ZipUnpacker.h"
#include "core/process/RuntimeEnvironment.h"
#include "core/text/Uuid.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace korvane {
namespace fs = std::filesystem;

namespace {

// unzip expands *, ? and [...] in the archive name and, when anything matches,
// reads the match instead of the named file.
bool looksLikeWildcard(const std::string& path)
{
    return path.find_first_of("*?[") != std::string::npos;
}

// Reads the archive's directory before anything is written: refuses more
// data than the cap or than the temporary folder has room for, and duplicate
// entries (unzip would ask whether to replace them). Returns the directory.
ZipDirectory checkArchive(const fs::path& archive, const fs::path& temporaryFolder)
{
    ZipDirectory directory;
    try {
        directory = ZipDirectory::read(archive);
    } catch (const ZipDirectoryError& error) {
        throw KorvaneError::invalidArchive(archive, error.what());
    }
    const auto gib = [](std::uint64_t bytes) {
        return std::to_string((bytes + (1ull << 30) - 1) >> 30) + " GiB";
    };
    if (directory.totalUncompressedSize > IPAExtractor::maximumUnpackedBytes) {
        throw KorvaneError::invalidArchive(
            archive, "it unpacks to " + std::to_string(directory.totalUncompressedSize) +
                         " bytes, more than the limit of " + gib(IPAExtractor::maximumUnpackedBytes));
    }
    std::error_code ec;
    const fs::space_info space = fs::space(temporaryFolder, ec);
    if (!ec && directory.totalUncompressedSize > space.available) {
        throw KorvaneError::invalidArchive(
            archive, "it unpacks to " + std::to_string(directory.totalUncompressedSize) + " bytes, but " +
                         temporaryFolder.parent_path().string() + " has only " +
                         std::to_string(space.available) + " bytes free");
    }
    std::set<std::string_view> names;
    for (const ZipDirectory::Entry& entry : directory.entries) {
        if (!entry.name.empty() && entry.name.back() == '/') continue; // folders may repeat
        if (!names.insert(entry.name).second) {
            throw KorvaneError::invalidArchive(archive, "it holds the entry \"" + entry.name + "\" twice");
        }
    }
    return directory;
}

// The first Payload/*.app by name, so that every machine picks the same one.
fs::path payloadApp(const fs::path& archive, const fs::path& temporaryFolder)
{
    const fs::path payload = temporaryFolder / "Payload";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(payload, ec))) {
        throw KorvaneError::invalidArchive(archive, "it holds no Payload folder");
    }
    std::vector<fs::path> apps;
    for (fs::directory_iterator it(payload, ec), end; !ec && it != end; it.increment(ec)) {
        if (PathNames::extension(it->path()) == "app") apps.push_back(it->path());
    }
    if (ec) throw fs::filesystem_error("cannot list the Payload folder", payload, ec);
    if (apps.empty()) throw KorvaneError::appNotFound("No .app found under IPA Payload");
    std::sort(apps.begin(), apps.end());
    const fs::path& first = apps.front();
    if (!ContainedFiles::isFolderInside(temporaryFolder, first)) {
        throw KorvaneError::invalidArchive(
            archive, "Payload/" + first.filename().string() + " is not a folder inside the archive");
    }
    return first;
}

} // namespace

IPAExtractor::IPAExtractor(std::shared_ptr<ProcessRunning> runner, const DeveloperTools& tools, Unpacking unpacking)
    : runner_(std::move(runner)), tools_(tools), unpacking_(unpacking)
{
}

bool IPAExtractor::unpacksInProcess() const
{
    switch (unpacking_) {
    case Unpacking::tool: return false;
    case Unpacking::library: return true;
    case Unpacking::automatic: break;
    }
    return ZipUnpacker::available() && !RuntimeEnvironment::prefersUnzipTool();
}

void IPAExtractor::runUnzip(fs::path archive, const fs::path& temporaryFolder) const
{
    std::optional<fs::path> archiveLink;
    if (looksLikeWildcard(archive.string())) {
        // A link with a name no archive entry can predict stands in for
        // a name unzip would read as a pattern.
        archiveLink = temporaryFolder / (".korvane-archive-" + Uuid::random().text() + ".ipa");
        fs::create_symlink(archive, *archiveLink);
        archive = *archiveLink;
    }

    const ProcessOutput output = runner_->run(ProcessInvocation{
        .executable = tools_.unzip,
        // -n: never overwrite and so never ask.
        .arguments = {"-q", "-n", archive.string(), "-d", temporaryFolder.string()},
    });
    if (archiveLink) {
        std::error_code ignored;
        fs::remove(*archiveLink, ignored);
    }
    if (output.exitCode != 0) throw KorvaneError::processFailed(output.command, output.merged());
}

IPAExtractionResult IPAExtractor::extractAppBundle(const fs::path& ipaURL, const FileWritten& onFileWritten) const
{
    // Absolute, so a name starting with "-" cannot pass for an option; ".."
    // stays as written, since collapsing it without the disk would change
    // which file a path through a link names.
    fs::path archive = fs::absolute(ipaURL);
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        // unzip would try "<name>.zip" and unpack that instead.
        throw KorvaneError::invalidArchive(archive, fs::exists(archive, ec) ? "it is not a regular file"
                                                                             : "no such file");
    }

    const fs::path temporaryBase = PathNames::temporaryFolder();
    const fs::path temporaryFolder = temporaryBase / ("Korvane_IPA_" + Uuid::random().text());
    if (!fs::create_directories(temporaryFolder, ec) || ec) {
        throw fs::filesystem_error("cannot make the unpacking folder", temporaryFolder, ec);
    }
    try {
        const ZipDirectory directory = checkArchive(archive, temporaryFolder);
        if (unpacksInProcess()) {
            try {
                ZipUnpacker::unpack(archive, directory, temporaryFolder, onFileWritten);
            } catch (const ZipUnpackError& error) {
                throw KorvaneError::invalidArchive(archive, error.what());
            }
        } else {
            runUnzip(archive, temporaryFolder);
        }

        return IPAExtractionResult{payloadApp(archive, temporaryFolder), temporaryFolder};
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(temporaryFolder, ignored);
        throw;
    }
}

} // namespace korvane
