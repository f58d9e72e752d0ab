#pragma once

#include "core/models/ScanProgress.h"
#include "core/services/BuildResult.h"
#include "core/services/BuildToolInvocations.h"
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

// Builds an .xcodeproj or .xcworkspace without code signing into a derived-data
// folder of its own, and answers which schemes it offers. Every build-tool run
// goes through BuildToolInvocations and the given runner; every failure is a
// KorvaneError (buildFailed, appNotFound, unsupportedInput, sandboxRestricted)
// except the runner's start failures (std::system_error) and file errors,
// which pass through unchanged.
class ProjectBuilder {
public:
    using Environment = BuildToolInvocations::Environment;
    using ProjectSpecifier = BuildToolInvocations::ProjectSpecifier;
    using ProgressCallback = std::function<void(const ScanProgress&)>;
    using LogCallback = std::function<void(std::string_view)>;

    // The full developer directory used when only the Command Line Tools are
    // selected; the variable that selects it.
    static constexpr const char* defaultFullDeveloperDirectory = "/Applications/Xcode.app/Contents/Developer";
    static constexpr const char* developerDirectoryVariable = "DEVELOPER_DIR";
    static constexpr const char* commandLineToolsPrefix = "/Library/Developer/CommandLineTools";
    // How deep below the derived-data folder a built bundle is looked for.
    static constexpr long maximumBundleDepth = 6;

    // What the build-settings query of the scheme to build tells: where to
    // build for, and the bundle name of its product (the first target's
    // WRAPPER_NAME or FULL_PRODUCT_NAME ending in ".app", else PRODUCT_NAME
    // + ".app", else the scheme's name + ".app").
    struct SchemeSettings {
        std::optional<std::string> destination;
        std::string productBundleName;
    };

    explicit ProjectBuilder(std::shared_ptr<ProcessRunning> runner,
                            const DeveloperTools& tools = DeveloperTools::standard(),
                            std::filesystem::path fullDeveloperDirectory = defaultFullDeveloperDirectory);

    // Scheme names of the project or workspace, never empty.
    std::vector<std::string> availableSchemes(const std::filesystem::path& inputURL) const;

    // Builds into <temp>/Korvane_DerivedData_<UUID>, retrying once with
    // explicit modules and the index store switched off. Build output goes to
    // `log` piece by piece while the tool runs (from the runner's reading
    // thread); progress goes to `progress` on the calling thread. The folder
    // belongs to the caller on success; on any failure it is removed before
    // the error leaves.
    BuildResult build(const std::filesystem::path& inputURL, const std::optional<std::string>& preferredScheme,
                      const std::string& configuration, const ProgressCallback& progress = {},
                      const LogCallback& log = {}) const;

    // The steps, open for tests.

    // `xcode-select -p`, trimmed.
    std::string selectedDeveloperDirectory() const;
    // Empty, or DEVELOPER_DIR = the full developer directory when the
    // Command Line Tools are selected.
    Environment resolveXcodeEnvironment() const;
    // ("-project" | "-workspace", absolute path) by extension in any letter
    // case; unsupportedInput otherwise.
    static ProjectSpecifier projectSpecifier(const std::filesystem::path& inputURL);
    std::vector<std::string> listSchemes(const ProjectSpecifier& project, const Environment& environment) const;
    static std::optional<std::vector<std::string>> parseSchemesFromJSONOutput(std::string_view output);
    static std::string inferScheme(const std::filesystem::path& inputURL, const std::vector<std::string>& schemes,
                                   const std::optional<std::string>& preferredScheme);
    static int schemeMatchScore(std::string_view scheme, std::string_view preferredName);
    // The words of a scheme name, case-folded: split at spaces, "-", "_"
    // and ".", between digits and other characters, and at case changes
    // ("App-UITests" gives app, ui, tests).
    static std::vector<std::string> schemeWords(std::string_view scheme);
    // Whether one of the scheme's words is test, uitest, unit or pods (or
    // the same with an "s"): "AppTests" and "Pods-App" are, "Community"
    // and "Latest" are not.
    static bool isTestOrDependencyScheme(std::string_view scheme);
    // One -showBuildSettings run for the scheme; a failing run gives no
    // destination and the scheme's own name for the product.
    SchemeSettings schemeSettings(const ProjectSpecifier& project, const std::string& scheme,
                                  const Environment& environment) const;
    std::optional<std::string> inferDestination(const ProjectSpecifier& project, const std::string& scheme,
                                                const Environment& environment) const;
    static std::optional<std::string> destinationFromSettings(std::string_view settings);
    static std::string productBundleName(std::string_view settings, const std::string& scheme);
    // The value in the first target's block of settings; empty when absent.
    static std::string buildSettingValue(std::string_view key, std::string_view buildSettings);
    static std::string summarizedBuildFailure(std::string_view output);
    // The built bundle: a real folder named *.app (not a link) at most six
    // levels below the folder, without "Tests" in its path below it; the
    // one named like productBundleName (compared without case), else the
    // first by path. Says which through `log`. appNotFound when there is
    // none, or when a candidate's path holds a line break.
    std::filesystem::path locateBuiltApp(const std::filesystem::path& derivedDataURL,
                                         const std::string& productBundleName, const LogCallback& log = {}) const;

    const DeveloperTools& tools() const { return tools_; }
    const std::filesystem::path& fullDeveloperDirectory() const { return fullDeveloperDirectory_; }

private:
    std::shared_ptr<ProcessRunning> runner_;
    DeveloperTools tools_;
    std::filesystem::path fullDeveloperDirectory_;
};

} // namespace korvane
