#include "core/services/BuildToolInvocations.h"

namespace korvane::BuildToolInvocations {

namespace {

// The tool runs in the project's folder, so a relative path would name a
// different item there; an absolute one also cannot pass for an option.
ProjectSpecifier absolute(const ProjectSpecifier& project)
{
    return ProjectSpecifier{project.flag, std::filesystem::absolute(project.path)};
}

ProcessInvocation invocation(const DeveloperTools& tools, const ProjectSpecifier& given,
                             std::vector<std::string> tail, const Environment& environment)
{
    const ProjectSpecifier project = absolute(given);
    std::vector<std::string> arguments{project.flag, project.path.string()};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return ProcessInvocation{
        .executable = tools.xcodebuild,
        .arguments = std::move(arguments),
        .currentDirectory = workingFolder(project),
        .environment = environment,
    };
}

} // namespace

std::filesystem::path workingFolder(const ProjectSpecifier& project)
{
    std::filesystem::path path = std::filesystem::absolute(project.path);
    // "App.xcodeproj/" names the same project as "App.xcodeproj".
    if (!path.has_filename()) path = path.parent_path();
    return path.parent_path();
}

ProcessInvocation schemeListingJSON(const DeveloperTools& tools, const ProjectSpecifier& project,
                                    const Environment& environment)
{
    return invocation(tools, project, {"-list", "-json"}, environment);
}

ProcessInvocation schemeListingPlain(const DeveloperTools& tools, const ProjectSpecifier& project,
                                     const Environment& environment)
{
    return invocation(tools, project, {"-list"}, environment);
}

ProcessInvocation buildSettings(const DeveloperTools& tools, const ProjectSpecifier& project,
                                const std::string& scheme, const Environment& environment)
{
    return invocation(tools, project, {"-scheme", scheme, "-showBuildSettings"}, environment);
}

ProcessInvocation releaseBuildSettings(const DeveloperTools& tools, const ProjectSpecifier& project,
                                       const std::string& scheme, const Environment& environment)
{
    return invocation(tools, project,
                      {"-scheme", scheme, "-configuration", "Release", "-showBuildSettings"}, environment);
}

ProcessInvocation build(const DeveloperTools& tools, const ProjectSpecifier& project,
                        const std::string& scheme, const std::string& configuration,
                        const std::optional<std::string>& destination,
                        const std::filesystem::path& derivedDataFolder,
                        const Environment& environment, bool retry)
{
    std::vector<std::string> tail{"-scheme", scheme, "-configuration", configuration};
    if (destination) {
        tail.push_back("-destination");
        tail.push_back(*destination);
    }
    tail.push_back("-derivedDataPath");
    tail.push_back(derivedDataFolder.string());
    tail.insert(tail.end(), kAlwaysPassedSettings.begin(), kAlwaysPassedSettings.end());
    tail.push_back("build");
    if (retry) tail.insert(tail.end(), kRetrySettings.begin(), kRetrySettings.end());
    return invocation(tools, project, std::move(tail), environment);
}

} // namespace korvane::BuildToolInvocations
