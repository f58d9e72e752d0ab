#include "app/KorvaneServiceAdapter.h"

#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/process/NativeToolRunner.h"
#include "core/process/ProcessRunner.h"
#include "core/rules/review/AppContext.h"

#include <memory>
#include <utility>

namespace korvane {

KorvaneServiceAdapter::KorvaneServiceAdapter(KorvaneService service, std::optional<KorvaneService> extended)
    : service_(std::move(service)), extended_(std::move(extended))
{
}

void KorvaneServiceAdapter::setReviewServices(KorvaneService review, KorvaneService reviewExtended)
{
    review_.emplace(std::move(review));
    reviewExtended_.emplace(std::move(reviewExtended));
}

std::shared_ptr<KorvaneServiceAdapter> KorvaneServiceAdapter::makeDefault()
{
    auto runner = NativeToolRunner::wrap(std::make_shared<ProcessRunner>());
    auto adapter = std::make_shared<KorvaneServiceAdapter>(
        KorvaneService(runner, RuleEngine::makeDefault(), RiskScorer{}),
        KorvaneService(runner, RuleEngine::makeExtended(), RiskScorer{}));
    adapter->setReviewServices(
        KorvaneService(runner, RuleEngine::withReviewChecks(RuleEngine::makeDefault()), RiskScorer{}),
        KorvaneService(runner, RuleEngine::withReviewChecks(RuleEngine::makeExtended()), RiskScorer{}));
    return adapter;
}

ScanReport KorvaneServiceAdapter::scanWithOptions(const ScanOptions& options, const std::filesystem::path& inputURL,
                                                  const std::optional<std::string>& preferredScheme,
                                                  ProgressCallback progress, BuildLogCallback buildLog)
{
    // The project file beside the input, read as the command reads it; an
    // invalid one is the scan's error, naming the line.
    AppContext project;
    if (const auto file = AppContextFile::besideInput(inputURL)) project = AppContextFile::read(*file);

    KorvaneService* service = options.extendedChecks && extended_ ? &*extended_ : &service_;
    std::optional<KorvaneService> answered;
    if (options.reviewChecks && review_ && reviewExtended_) {
        service = options.extendedChecks ? &*reviewExtended_ : &*review_;
        if (project.answersQuestions()) {
            // The review checks with the file's answers, over the same runner.
            const KorvaneService& base = options.extendedChecks && extended_ ? *extended_ : service_;
            answered.emplace(service->runner(), RuleEngine::withReviewChecks(base.ruleEngine(), project), RiskScorer{},
                             service->tools());
            service = &*answered;
        }
    }
    ScanReport report = service->scan(inputURL, preferredScheme, std::move(progress), std::move(buildLog), options.cancel);
    AppContextFile::applyToReport(project, report);
    return report;
}

ScanReport KorvaneServiceAdapter::scan(const std::filesystem::path& inputURL,
                                       const std::optional<std::string>& preferredScheme,
                                       ProgressCallback progress, BuildLogCallback buildLog)
{
    return service_.scan(inputURL, preferredScheme, std::move(progress), std::move(buildLog));
}

std::vector<std::string> KorvaneServiceAdapter::availableSchemes(const std::filesystem::path& inputURL)
{
    return service_.availableSchemes(inputURL);
}

} // namespace korvane
