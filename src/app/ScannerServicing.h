#pragma once

#include "core/models/CancellationToken.h"
#include "core/models/ScanProgress.h"
#include "core/models/ScanReport.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What the view model needs of the scanner service. Both operations block
// their calling thread (the view model calls them from worker threads) and
// report failure by throwing; the errors pass through unchanged.
class ScannerServicing {
public:
    using ProgressCallback = std::function<void(const ScanProgress&)>;
    using BuildLogCallback = std::function<void(std::string_view)>;

    virtual ~ScannerServicing() = default;

    // The callbacks may be called any number of times, from any thread, until
    // the call returns.
    virtual ScanReport scan(const std::filesystem::path& inputURL,
                            const std::optional<std::string>& preferredScheme,
                            ProgressCallback progress, BuildLogCallback buildLog) = 0;

    virtual std::vector<std::string> availableSchemes(const std::filesystem::path& inputURL) = 0;

    struct ScanOptions {
        // Adds the cross-checks of binaries, manifests and Info.plist, the
        // listed SDKs, the build SDK and app extensions to the nine checks.
        bool extendedChecks = false;
        // Adds the App Review checks (category "Review").
        bool reviewChecks = false;
        // Once cancelled, the scan starts no more tools or stages and
        // throws OperationCancelled as soon as it stops; a scanner that cannot
        // stop early may ignore it.
        CancellationToken cancel;
    };

    // The same scan with options; a scanner without extended checks ignores
    // them and scans as usual.
    virtual ScanReport scanWithOptions(const ScanOptions& options, const std::filesystem::path& inputURL,
                                       const std::optional<std::string>& preferredScheme,
                                       ProgressCallback progress, BuildLogCallback buildLog)
    {
        (void)options;
        return scan(inputURL, preferredScheme, std::move(progress), std::move(buildLog));
    }
};

} // namespace korvane
