#pragma once

#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/models/CancellationToken.h"
#include "core/models/ScanProgress.h"
#include "core/models/ScanReport.h"
#include "core/process/DeveloperTools.h"
#include "core/process/ProcessRunning.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The kind of scan input, told apart by file-name extension alone.
enum class ScanInputType { xcodeproj, xcworkspace, app, ipa };

constexpr std::string_view rawValue(ScanInputType type)
{
    switch (type) {
    case ScanInputType::xcodeproj: return "xcodeproj";
    case ScanInputType::xcworkspace: return "xcworkspace";
    case ScanInputType::app: return "app";
    case ScanInputType::ipa: return "ipa";
    }
    return "app";
}

// Runs one scan from an input path to a finished report: obtains the bundle
// (builds a project or workspace, unpacks an .ipa, takes an .app as it is),
// reads its metadata, runs the rules, scores them and removes the temporary
// folder it made, whether the scan succeeds or fails.
class KorvaneService {
public:
    using ProgressCallback = std::function<void(const ScanProgress&)>;
    using BuildLogCallback = std::function<void(std::string_view)>;

    KorvaneService(std::shared_ptr<ProcessRunning> runner, RuleEngine ruleEngine, RiskScorer scorer,
                   const DeveloperTools& tools = DeveloperTools::standard());

    // Progress goes to `progress` (on the calling thread) in stage order;
    // either callback may be empty. A project build's output goes to
    // `buildLog` while the build runs, possibly from the runner's reading
    // thread, followed by "\n[Build Completed]\n" when it succeeded with
    // output. Errors pass through unchanged: KorvaneError,
    // std::filesystem::filesystem_error, PlistError, std::system_error.
    //
    // Once `cancel` is cancelled (from any thread, a callback included) the
    // scan stops at its next check and throws OperationCancelled: no tool
    // run starts any more (every run of the scan passes a gate on the
    // token, in-process answers included), the unpacking stops before its
    // next entry or chunk, the warm-up and the rule engine start nothing new,
    // and the temporary folder is removed. Runs already going are not ended
    // here: the caller ends them (ProcessRunner::endRunningChildren).
    ScanReport scan(const std::filesystem::path& inputURL,
                    const std::optional<std::string>& preferredScheme,
                    ProgressCallback progress = {}, BuildLogCallback buildLog = {},
                    const CancellationToken& cancel = CancellationToken()) const;

    // Schemes of a project or workspace, listed by the build tool; empty for
    // .app and .ipa, without starting any tool.
    std::vector<std::string> availableSchemes(const std::filesystem::path& inputURL) const;

    // By extension, ignoring letter case; the disk is not consulted. Throws
    // KorvaneError::unsupportedInput for anything else.
    static ScanInputType detectInputType(const std::filesystem::path& inputURL);

    // Removes each folder with its contents; failures are ignored.
    static void cleanupTemporaryDirectories(const std::vector<std::filesystem::path>& urls);

    const std::shared_ptr<ProcessRunning>& runner() const { return runner_; }
    const DeveloperTools& tools() const { return tools_; }
    const RuleEngine& ruleEngine() const { return ruleEngine_; }

private:
    std::shared_ptr<ProcessRunning> runner_;
    RuleEngine ruleEngine_;
    RiskScorer scorer_;
    DeveloperTools tools_;
};

} // namespace korvane
