#include "core/services/IPAExtractor.h"

#include "core/models/KorvaneError.h"
#include "core/utilities/PathNames.h"
#include "core/utilities/Uuid.h"

#include <optional>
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

} // namespace

IPAExtractor::IPAExtractor(std::shared_ptr<ProcessRunning> runner, const DeveloperTools& tools)
    : runner_(std::move(runner)), tools_(tools)
{
}

IPAExtractionResult IPAExtractor::extractAppBundle(const fs::path& ipaURL) const
{
    const fs::path temporaryFolder = fs::temp_directory_path() / ("Korvane_IPA_" + Uuid::random().text());
    fs::create_directories(temporaryFolder);
    try {
        // Absolute, so a name starting with "-" cannot pass for an option.
        fs::path archive = fs::absolute(ipaURL).lexically_normal();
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
            .arguments = {"-q", archive.string(), "-d", temporaryFolder.string()},
        });
        if (archiveLink) {
            std::error_code ignored;
            fs::remove(*archiveLink, ignored);
        }
        if (output.exitCode != 0) throw KorvaneError::processFailed(output.command, output.merged());

        for (const fs::directory_entry& entry : fs::directory_iterator(temporaryFolder / "Payload")) {
            if (PathNames::extension(entry.path()) == "app") {
                return IPAExtractionResult{entry.path(), temporaryFolder};
            }
        }
        throw KorvaneError::appNotFound("No .app found under IPA Payload");
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(temporaryFolder, ignored);
        throw;
    }
}

} // namespace korvane
