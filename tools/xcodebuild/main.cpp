// Korvane's xcodebuild for machines without Xcode. It reads .xcodeproj and
// .xcworkspace folders and answers -list (plain and JSON), -showBuildSettings
// and -version, and performs build (a metadata-only application bundle) and
// clean. Exit statuses: 0 success, 64 usage, 65 data errors and failed
// builds, 66 a missing project or workspace, 70 an unusable destination.
#include "BundleAssembler.h"
#include "Listing.h"
#include "Loaded.h"
#include "Options.h"
#include "xcodeproject/BuildSettings.h"
#include "xcodeproject/DeveloperDirectory.h"
#include "xcodeproject/XcodeFileError.h"

#include <filesystem>
#include <iostream>
#include <sstream>

using namespace korvane::xcode;
namespace fs = std::filesystem;

namespace {

constexpr int kExitNoDestination = 70;

int fail(const std::string& message, int status)
{
    std::cerr << "xcodebuild: error: " << message << "\n";
    return status;
}

fs::path workingFolder()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path("/") : cwd;
}

struct Selection {
    std::vector<BuildUnit> units;
    std::string configuration;  // as requested or from the scheme; may be empty
    std::string schemeName;
};

// The targets to work on: the scheme's, the named target, or the first
// target of a project. Returns an exit status on failure (after printing).
int select(const LoadedInput& input, const Options& o, Selection& out)
{
    out.configuration = o.configuration;
    if (!o.scheme.empty()) {
        const SchemeEntry* scheme = input.scheme(o.scheme);
        if (!scheme) {
            return fail(std::string("The ") + input.kind() + " named \"" + input.name +
                            "\" does not contain a scheme named \"" + o.scheme + "\". The \"-list\" option can be used to "
                            "find the names of the schemes in the " + input.kind() + ".",
                        kExitDataError);
        }
        out.schemeName = scheme->name;
        try {
            SchemePlan plan = input.plan(*scheme, std::cerr);
            out.units = std::move(plan.units);
            if (out.configuration.empty()) out.configuration = plan.launchConfiguration;
        } catch (const XcodeFileError& e) {
            return fail(std::string("Unable to read scheme '") + scheme->name + "': " + e.what(), kExitDataError);
        }
        return 0;
    }
    if (input.isWorkspace) {
        return fail("If you specify a workspace then you must also specify a scheme. Use -list to see the schemes in this workspace.",
                    kExitUsage);
    }
    const Project& project = input.projects.front();
    if (!o.target.empty()) {
        const Target* target = project.targetNamed(o.target);
        if (!target) {
            return fail("The project \"" + project.name + "\" does not contain a target named \"" + o.target + "\".",
                        kExitDataError);
        }
        out.units.push_back({&project, target});
        return 0;
    }
    if (project.targets.empty()) return fail("The project \"" + project.name + "\" does not contain any targets.", kExitDataError);
    out.units.push_back({&project, &project.targets.front()});
    return 0;
}

// The settings of one unit; prints and returns an exit status on failure.
int resolve(const BuildUnit& unit, const Options& o, const std::string& requestedConfiguration, ResolvedSettings*& out,
            std::vector<std::unique_ptr<ResolvedSettings>>& keep)
{
    std::string configuration = requestedConfiguration;
    if (!configuration.empty() && !unit.project->configurations.find(configuration)) {
        if (!o.configuration.empty()) {
            std::string known;
            for (const BuildConfiguration& c : unit.project->configurations.configurations) {
                known += (known.empty() ? "" : ", ") + c.name;
            }
            return fail("The project \"" + unit.project->name + "\" has no build configuration named \"" + configuration +
                            "\" (it has: " + known + ").",
                        kExitDataError);
        }
        configuration.clear();  // a scheme naming a configuration the project lacks: the project's default
    }
    SettingsRequest request;
    request.project = unit.project;
    request.target = unit.target;
    request.configuration = configuration.empty() ? chooseConfiguration(*unit.project, "").value_or("Release") : configuration;
    request.platform = requestedPlatform(o);
    request.overrides = o.overrides;
    if (o.derivedDataPath) request.derivedDataPath = fs::absolute(*o.derivedDataPath).lexically_normal();
    request.developerDir = developerDirectory();
    try {
        keep.push_back(std::make_unique<ResolvedSettings>(resolveSettings(request)));
    } catch (const XcodeFileError& e) {
        return fail(e.what(), kExitDataError);
    } catch (const SettingsError& e) {
        return fail(e.what(), kExitDataError);
    }
    out = keep.back().get();
    for (std::string warning : out->warnings) {
        for (char& c : warning) {
            if (c == '{') c = '(';
            else if (c == '}') c = ')';
            else if (c == '\n') c = ' ';
        }
        std::cerr << "xcodebuild: warning: " << warning << "\n";
    }
    return 0;
}

std::string commandLine(const std::vector<std::string>& arguments)
{
    std::string out = (developerDirectory() / "xcodebuild").string();
    for (const std::string& a : arguments) {
        out += ' ';
        out += a.find_first_of(" \t\"'") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
    }
    return out;
}

int runBuild(const Options& o, const Selection& selection,
             const std::vector<std::string>& arguments)
{
    const bool clean = o.actions.size() == 1 && o.actions.front() == "clean";
    std::ostringstream log;
    log << "Command line invocation:\n    " << commandLine(arguments) << "\n\n";
    if (!o.overrides.empty()) {
        log << "Build settings from command line:\n";
        for (const auto& [name, value] : o.overrides) log << "    " << name << " = " << value << "\n";
        log << "\n";
    }
    std::cout << log.str();
    log.str("");

    std::vector<std::unique_ptr<ResolvedSettings>> keep;
    std::vector<std::string> failedSteps;
    bool builtApplication = false;
    bool ok = true;
    for (const std::string& action : o.actions.empty() ? std::vector<std::string>{"build"} : o.actions) {
        for (const BuildUnit& unit : selection.units) {
            ResolvedSettings* settings = nullptr;
            if (const int status = resolve(unit, o, selection.configuration, settings, keep)) return status;
            // Products always go below the derived-data folder, whatever the
            // project sets its build folders to.
            const fs::path derived = o.derivedDataPath ? fs::absolute(*o.derivedDataPath).lexically_normal()
                                                       : unit.project->folder / "build";
            const fs::path products = derived / "Build" / "Products" /
                                      (settings->configuration + (settings->platform.isMacOS ? "" : "-" + settings->platform.name));
            const std::string where = " (in target '" + unit.target->name + "' from project '" + unit.project->name + "')";
            if (action == "clean") {
                std::string problem;
                const std::string name = bundleName(*settings, problem);
                if (!name.empty() && unit.target->isApplication()) {
                    std::error_code ec;
                    fs::remove_all(products / name, ec);
                    std::cout << "Clean.Remove clean " << (products / name).string() << where << "\n";
                }
                continue;
            }
            if (!unit.target->isApplication()) {
                std::cout << "note: Skipping target '" << unit.target->name
                          << "': Korvane's xcodebuild stand-in assembles application bundles only" << where << "\n";
                continue;
            }
            builtApplication = true;
            if (!assembleApplication(*unit.project, *unit.target, *settings, products, log, failedSteps)) ok = false;
            std::cout << log.str();
            log.str("");
        }
    }
    if (!clean && !builtApplication) {
        const std::string what = selection.schemeName.empty() ? "The target" : "The scheme '" + selection.schemeName + "'";
        std::cout << "error: " << what << " builds no application target; Korvane's xcodebuild stand-in "
                  << "assembles application bundles only\n";
        ok = false;
    }
    if (!ok) {
        std::cout << "\n** " << (clean ? "CLEAN" : "BUILD") << " FAILED **\n\n";
        if (!failedSteps.empty()) {
            std::cout << "\nThe following build commands failed:\n";
            for (const std::string& step : failedSteps) std::cout << "\t" << step << "\n";
            std::cout << "(" << failedSteps.size() << " failure" << (failedSteps.size() == 1 ? "" : "s") << ")\n";
        }
        return kExitDataError;
    }
    std::cout << "** " << (clean ? "CLEAN" : "BUILD") << " SUCCEEDED **\n\n";
    return 0;
}

int run(const std::vector<std::string>& arguments)
{
    Options o;
    try {
        o = parseOptions(arguments);
    } catch (const UsageError& e) {
        std::cerr << "xcodebuild: error: " << e.what() << "\n\n" << kUsage;
        return kExitUsage;
    }
    if (o.help) {
        std::cout << kUsage;
        return 0;
    }
    if (o.version) {
        std::cout << "Xcode stand-in " << kStandInVersion << " (Korvane)\nBuild version korvane-" << kStandInVersion
                  << "\n";
        return 0;
    }
    if (!o.destination.empty() && !requestedPlatform(o)) {
        return fail("Unable to find a destination matching the provided destination specifier:\n\t\t{ " + o.destination +
                        " }\n\n\tKorvane's stand-in knows the platforms iOS, iOS Simulator, macOS, watchOS, tvOS and "
                        "visionOS (and their simulators).",
                    kExitNoDestination);
    }
    if (!o.sdk.empty() && !platformForSdk(o.sdk)) {
        return fail("SDK \"" + o.sdk + "\" cannot be located.", kExitDataError);
    }

    LoadedInput input;
    std::ostringstream warnings;
    try {
        input = LoadedInput::load(o, workingFolder(), warnings);
    } catch (const InputMissing& e) {
        std::cerr << warnings.str();
        return fail(e.what(), kExitNoInput);
    } catch (const XcodeFileError& e) {
        std::cerr << warnings.str();
        return fail(std::string("Unable to read ") + (o.workspace ? "workspace" : "project") + ": " + e.what(),
                    kExitDataError);
    }
    std::cerr << warnings.str();

    if (o.list) {
        std::cout << (o.json ? jsonListing(input) : plainListing(input));
        return 0;
    }
    Selection selection;
    if (const int status = select(input, o, selection)) return status;
    if (o.showBuildSettings) {
        std::vector<std::unique_ptr<ResolvedSettings>> keep;
        std::vector<TargetSettings> blocks;
        for (const BuildUnit& unit : selection.units) {
            ResolvedSettings* settings = nullptr;
            if (const int status = resolve(unit, o, selection.configuration, settings, keep)) return status;
            blocks.push_back({unit.target->name, settings->values});
        }
        std::cout << settingsListing(blocks, o.json);
        return 0;
    }
    return runBuild(o, selection, arguments);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        return run(arguments);
    } catch (const std::exception& e) {
        return fail(e.what(), kExitDataError);
    }
}
