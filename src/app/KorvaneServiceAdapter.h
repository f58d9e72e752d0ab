#pragma once

#include "app/ScannerServicing.h"
#include "core/services/KorvaneService.h"

namespace korvane {

// The application's scanner: one KorvaneService for the whole run.
class KorvaneServiceAdapter final : public ScannerServicing {
public:
    explicit KorvaneServiceAdapter(KorvaneService service);

    // Over a new process runner, the default rules and a risk scorer.
    static std::shared_ptr<KorvaneServiceAdapter> makeDefault();

    ScanReport scan(const std::filesystem::path& inputURL,
                    const std::optional<std::string>& preferredScheme, ProgressCallback progress,
                    BuildLogCallback buildLog) override;
    std::vector<std::string> availableSchemes(const std::filesystem::path& inputURL) override;

private:
    KorvaneService service_;
};

} // namespace korvane
