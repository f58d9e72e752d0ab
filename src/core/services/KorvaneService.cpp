#include "core/services/KorvaneService.h"

#include "core/engine/ScanContext.h"
#include "core/rules/support/CodeUnits.h"
#include "core/models/KorvaneError.h"
#include "core/services/BinaryWarmUp.h"
#include "core/services/IPAExtractor.h"
#include "core/services/ProjectBuilder.h"
#include "core/bundle/BundleInspector.h"
#include "core/process/CachingProcessRunner.h"
#include "core/process/CancellableProcessRunner.h"
#include "core/process/RuntimeEnvironment.h"
#include "core/text/IsoDate.h"
#include "core/bundle/PathNames.h"
#include "core/evidence/SourceEvidenceResolver.h"

#include <map>
#include <system_error>
#include <utility>

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* buildCompletedMarker = "\n[Build Completed]\n";

} // namespace

KorvaneService::KorvaneService(std::shared_ptr<ProcessRunning> runner, RuleEngine ruleEngine,
                               RiskScorer scorer, const DeveloperTools& tools)
    : runner_(std::move(runner)), ruleEngine_(std::move(ruleEngine)), scorer_(scorer), tools_(tools)
{
}

ScanInputType KorvaneService::detectInputType(const fs::path& inputURL)
{
    const std::string extension = PathNames::asciiLowercased(PathNames::extension(inputURL));
    if (extension == "xcodeproj") return ScanInputType::xcodeproj;
    if (extension == "xcworkspace") return ScanInputType::xcworkspace;
    if (extension == "app") return ScanInputType::app;
    if (extension == "ipa") return ScanInputType::ipa;
    throw KorvaneError::unsupportedInput(inputURL);
}

void KorvaneService::cleanupTemporaryDirectories(const std::vector<fs::path>& urls)
{
    for (const auto& url : urls) {
        // Opens every folder to its owner first: unzip applies an archive's
        // read-only folder modes as they are.
        std::error_code ignored;
        IPAExtractor::removeUnpackingFolder(url, ignored);
    }
}

ScanReport KorvaneService::scan(const fs::path& inputURL,
                                const std::optional<std::string>& preferredScheme,
                                ProgressCallback progress, BuildLogCallback buildLog,
                                const CancellationToken& cancel) const
{
    // Declared first, so run last, once everything of the scan is freed:
    // the rule threads' heaps give their free memory back.
    struct ReleaseFreeMemory {
        ~ReleaseFreeMemory() { RuntimeEnvironment::releaseFreeMemory(); }
    } releaseAtEnd;
    // Each stage starts only when the scan has not been cancelled, also
    // from the progress callback itself.
    const auto report = [&progress, &cancel](const char* stage, double fraction) {
        cancel.throwIfCancelled();
        if (progress) progress(ScanProgress{stage, fraction});
        cancel.throwIfCancelled();
    };

    report("Preparing scan", 0.05);
    const ScanInputType type = detectInputType(inputURL);

    // Every tool run of this scan, the build's and the unpacking's too,
    // passes this gate: after a cancel none starts.
    const auto gated = std::make_shared<CancellableProcessRunner>(runner_, cancel);
    // One cache per scan: rules that read the same tool output share one
    // run, and binary work started while an .ipa unpacks waits there.
    const auto cache = std::make_shared<CachingProcessRunner>(gated);
    // Each binary's symbols and strings, read once for every rule; the
    // strings of an .ipa's binaries are read while it unpacks.
    const auto binaryFacts = std::make_shared<BinaryReferenceCache>(ruleEngine_.stringFactParts());

    fs::path appURL;
    std::optional<fs::path> derivedDataURL;
    std::optional<std::string> builtScheme;
    std::map<std::string, std::string> buildEnvironment;
    std::vector<fs::path> temporaryFolders;
    try {
        switch (type) {
        case ScanInputType::xcodeproj:
        case ScanInputType::xcworkspace: {
            // The builder removes its folder when it fails.
            BuildResult build =
                ProjectBuilder(gated, tools_).build(inputURL, preferredScheme, "Release", progress, buildLog);
            temporaryFolders.push_back(build.derivedDataURL);
            appURL = std::move(build.appURL);
            derivedDataURL = std::move(build.derivedDataURL);
            builtScheme = std::move(build.scheme);
            buildEnvironment = std::move(build.environment);
            if (!build.logs.empty() && buildLog) buildLog(buildCompletedMarker);
            break;
        }
        case ScanInputType::app:
            appURL = inputURL;
            break;
        case ScanInputType::ipa: {
            report("Extracting .ipa", 0.2);
            // The extractor removes its own folder when it fails.
            // The extractor unpacks into a folder of its own directly in the
            // temporary folder; binary work starts as each file is written.
            const fs::path temporaryBase = PathNames::temporaryFolder();
            IPAExtractionResult extraction = IPAExtractor(gated, tools_).extractAppBundle(
                inputURL,
                [this, &cache, &binaryFacts, &temporaryBase, &cancel](const fs::path& file) {
                    const fs::path relative = file.lexically_relative(temporaryBase);
                    if (relative.empty()) return;
                    BinaryWarmUp::fileWritten(*cache, tools_, temporaryBase / *relative.begin(), file, cancel,
                                              binaryFacts.get());
                },
                cancel);
            temporaryFolders.push_back(extraction.temporaryDirectoryURL);
            appURL = std::move(extraction.appURL);
            break;
        }
        }

        // The source search that attributes findings skips files too large
        // to read; the build log says which.
        if (derivedDataURL && buildLog) {
            for (const std::string& file : SourceEvidenceResolver::oversizedFiles(inputURL)) {
                buildLog("[Korvane] Source search skips " + file + ": larger than " +
                         std::to_string(SourceEvidenceResolver::kMaxSourceFileBytes >> 20) + " MiB\n");
            }
        }

        report("Reading bundle metadata", 0.84);
        ScanContext context;
        context.inputURL = inputURL;
        context.appURL = appURL;
        context.derivedDataURL = derivedDataURL;
        context.infoPlist = BundleInspector::loadInfoPlist(appURL);
        context.privacyManifestURL = BundleInspector::privacyManifestURL(appURL);
        context.executableURL = BundleInspector::executableURL(appURL, context.infoPlist);
        context.processRunner = cache;
        context.tools = &tools_;
        context.builtScheme = std::move(builtScheme);
        context.buildEnvironment = std::move(buildEnvironment);
        context.cancel = cancel;
        context.binaryReferences = binaryFacts;

        report("Running scanning rules", 0.9);
        std::vector<ScanIssue> issues = ruleEngine_.run(context);

        report("Computing risk score", 0.97);
        const std::int64_t riskScore = scorer_.score(issues);
        const ReportSummary summary = scorer_.summary(issues);

        report("Scan complete", 1.0);
        ScanReport result{
            .scannedAt = currentTimestamp(),
            .inputPath = inputURL.string(),
            .appPath = appURL.string(),
            .riskScore = riskScore,
            .summary = summary,
            .issues = std::move(issues),
        };
        cleanupTemporaryDirectories(temporaryFolders);
        return result;
    } catch (...) {
        cleanupTemporaryDirectories(temporaryFolders);
        throw;
    }
}

std::vector<std::string> KorvaneService::availableSchemes(const fs::path& inputURL) const
{
    switch (detectInputType(inputURL)) {
    case ScanInputType::xcodeproj:
    case ScanInputType::xcworkspace:
        return ProjectBuilder(runner_, tools_).availableSchemes(inputURL);
    case ScanInputType::app:
    case ScanInputType::ipa:
        break;
    }
    return {};
}

} // namespace korvane
