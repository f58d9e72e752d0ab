#include "app/KorvaneServiceAdapter.h"

#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/utilities/ProcessRunner.h"

#include <memory>
#include <utility>

namespace korvane {

KorvaneServiceAdapter::KorvaneServiceAdapter(KorvaneService service) : service_(std::move(service)) {}

std::shared_ptr<KorvaneServiceAdapter> KorvaneServiceAdapter::makeDefault()
{
    return std::make_shared<KorvaneServiceAdapter>(
        KorvaneService(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{}));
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
