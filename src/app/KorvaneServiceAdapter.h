#pragma once

#include "app/ScannerServicing.h"
#include "core/services/KorvaneService.h"

#include <optional>

namespace korvane {

// The application's scanner: one KorvaneService for the whole run.
class KorvaneServiceAdapter final : public ScannerServicing {
public:
    // `extended` scans with the extended checks; without it they are off.
    explicit KorvaneServiceAdapter(KorvaneService service, std::optional<KorvaneService> extended = std::nullopt);
    // The same two rule sets followed by the App Review checks, for scans
    // that ask for them.
    void setReviewServices(KorvaneService review, KorvaneService reviewExtended);

    // Over a new process runner, the default rules and a risk scorer, and a
    // second service over the same runner with the extended rules.
    static std::shared_ptr<KorvaneServiceAdapter> makeDefault();

    ScanReport scan(const std::filesystem::path& inputURL,
                    const std::optional<std::string>& preferredScheme, ProgressCallback progress,
                    BuildLogCallback buildLog) override;
    ScanReport scanWithOptions(const ScanOptions& options, const std::filesystem::path& inputURL,
                               const std::optional<std::string>& preferredScheme, ProgressCallback progress,
                               BuildLogCallback buildLog) override;
    std::vector<std::string> availableSchemes(const std::filesystem::path& inputURL) override;

private:
    KorvaneService service_;
    std::optional<KorvaneService> extended_;
    std::optional<KorvaneService> review_;
    std::optional<KorvaneService> reviewExtended_;
};

} // namespace korvane
