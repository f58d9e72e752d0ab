#include "core/services/ProjectBuilder.h"

#include "core/models/KorvaneError.h"
#include "core/services/XcodeListResponse.h"
#include "core/bundle/PathNames.h"
#include "core/process/RuntimeEnvironment.h"
#include "core/text/Uuid.h"
#include "localization/L10n.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view spacesAndTabs = " \t";
constexpr std::string_view whiteSpaceAndLineEnds = " \t\n\r\v\f";

constexpr const char* retryLine = "\n[Korvane] Retrying build with SWIFT_ENABLE_EXPLICIT_MODULES=NO\n";
constexpr const char* commandLineToolsMessage =
    "xcodebuild requires full Xcode, but the active developer directory is Command Line Tools.\n"
    "Install Xcode and run:\n"
    "sudo xcode-select -s /Applications/Xcode.app/Contents/Developer";
constexpr std::size_t matchingLinesKept = 30;
constexpr std::size_t lastLinesKept = 80;

std::string_view trimmed(std::string_view text, std::string_view characters)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// Lines at line feeds; empty lines kept or dropped.
std::vector<std::string_view> linesOf(std::string_view text, bool keepEmpty)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (keepEmpty || !line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

template <class Piece>
std::string joined(const std::vector<Piece>& pieces, std::string_view separator)
{
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) result += separator;
        result += pieces[i];
    }
    return result;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Unicode lower case, so that scheme names compare as their authors see them.
std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string result;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

std::string projectBaseName(const fs::path& inputURL)
{
    std::string name = PathNames::lastComponent(inputURL);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return lowercased(name);
}

bool isTestOrDependencyScheme(const std::string& lowerCaseScheme)
{
    for (const char* word : {"test", "uitest", "unit", "pods"}) {
        if (contains(lowerCaseScheme, word)) return true;
    }
    return false;
}

} // namespace

ProjectBuilder::ProjectBuilder(std::shared_ptr<ProcessRunning> runner, const DeveloperTools& tools,
                               fs::path fullDeveloperDirectory)
    : runner_(std::move(runner)), tools_(tools), fullDeveloperDirectory_(std::move(fullDeveloperDirectory))
{
}

std::vector<std::string> ProjectBuilder::availableSchemes(const fs::path& inputURL) const
{
    if (RuntimeEnvironment::isAppSandboxed()) {
        throw KorvaneError::buildFailed(L10n::text("error.core.sandbox_project_restricted"));
    }
    const ProjectSpecifier project = projectSpecifier(inputURL);
    const Environment environment = resolveXcodeEnvironment();
    return listSchemes(project, environment);
}

std::string ProjectBuilder::selectedDeveloperDirectory() const
{
    const ProcessOutput output = runner_->run(ProcessInvocation{.executable = tools_.xcodeSelect, .arguments = {"-p"}});
    if (output.exitCode != 0) {
        throw KorvaneError::buildFailed("Could not resolve active Xcode developer directory.\n" + output.merged());
    }
    const std::string_view directory = trimmed(output.standardOutput, whiteSpaceAndLineEnds);
    if (directory.empty()) throw KorvaneError::buildFailed("xcode-select returned an empty developer directory.");
    return std::string(directory);
}

ProjectBuilder::Environment ProjectBuilder::resolveXcodeEnvironment() const
{
    const std::string directory = selectedDeveloperDirectory();
    if (!directory.starts_with(commandLineToolsPrefix)) return {};
    std::error_code ec;
    if (fs::exists(fullDeveloperDirectory_, ec)) {
        return {{developerDirectoryVariable, fullDeveloperDirectory_.string()}};
    }
    throw KorvaneError::buildFailed(commandLineToolsMessage);
}

ProjectBuilder::ProjectSpecifier ProjectBuilder::projectSpecifier(const fs::path& inputURL)
{
    const std::string extension = PathNames::asciiLowercased(PathNames::extension(inputURL));
    if (extension == "xcodeproj") return ProjectSpecifier{"-project", inputURL};
    if (extension == "xcworkspace") return ProjectSpecifier{"-workspace", inputURL};
    throw KorvaneError::unsupportedInput(inputURL);
}

std::vector<std::string> ProjectBuilder::listSchemes(const ProjectSpecifier& project,
                                                     const Environment& environment) const
{
    const ProcessOutput output = runner_->run(BuildToolInvocations::schemeListingJSON(tools_, project, environment));
    const std::string merged = output.merged();
    if (output.exitCode != 0) throw KorvaneError::buildFailed(merged);

    if (auto schemes = parseSchemesFromJSONOutput(merged); schemes && !schemes->empty()) return std::move(*schemes);

    // The plain listing: a "Schemes:" line, then one scheme per line to the end.
    const std::vector<std::string_view> lines = linesOf(merged, false);
    const auto header = std::find_if(lines.begin(), lines.end(), [](std::string_view line) {
        return trimmed(line, spacesAndTabs) == "Schemes:";
    });
    if (header == lines.end()) throw KorvaneError::buildFailed("No shared schemes found in project/workspace.");
    std::vector<std::string> schemes;
    for (auto line = std::next(header); line != lines.end(); ++line) {
        const std::string_view name = trimmed(*line, spacesAndTabs);
        if (!name.empty()) schemes.emplace_back(name);
    }
    if (schemes.empty()) throw KorvaneError::buildFailed("Could not infer scheme for build.");
    return schemes;
}

std::optional<std::vector<std::string>> ProjectBuilder::parseSchemesFromJSONOutput(std::string_view output)
{
    // Warnings may come before or after the JSON object.
    const auto first = output.find('{');
    const auto last = output.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    const std::optional<XcodeListResponse> response = XcodeListResponse::decode(output.substr(first, last - first + 1));
    if (!response) return std::nullopt;
    if (response->project && response->project->schemes) return response->project->schemes;
    if (response->workspace && response->workspace->schemes) return response->workspace->schemes;
    return std::nullopt;
}

std::string ProjectBuilder::inferScheme(const fs::path& inputURL, const std::vector<std::string>& schemes,
                                        const std::optional<std::string>& preferredScheme)
{
    if (preferredScheme) {
        const std::string wanted = lowercased(*preferredScheme);
        for (const std::string& scheme : schemes) {
            if (lowercased(scheme) == wanted) return scheme;
        }
        throw KorvaneError::buildFailed("Selected scheme '" + *preferredScheme
                                        + "' was not found in this project/workspace.\nAvailable schemes: "
                                        + joined(schemes, ", "));
    }

    const std::string baseName = projectBaseName(inputURL);
    for (const std::string& scheme : schemes) {
        if (lowercased(scheme) == baseName) return scheme;
    }
    const std::string* best = nullptr;
    int bestScore = 0;
    for (const std::string& scheme : schemes) {
        if (isTestOrDependencyScheme(lowercased(scheme))) continue;
        const int score = schemeMatchScore(scheme, baseName);
        if (!best || score > bestScore) {
            best = &scheme;
            bestScore = score;
        }
    }
    if (best) return *best;
    if (schemes.empty()) throw KorvaneError::buildFailed("Could not infer scheme for build.");
    return schemes.front();
}

int ProjectBuilder::schemeMatchScore(std::string_view scheme, std::string_view preferredName)
{
    const std::string s = lowercased(scheme);
    int score = 0;
    if (s == preferredName) score += 100;
    if (contains(s, preferredName)) score += 20;
    if (contains(preferredName, s)) score += 10;
    if (contains(s, "app")) score += 3;
    return score;
}

std::optional<std::string> ProjectBuilder::inferDestination(const ProjectSpecifier& project, const std::string& scheme,
                                                            const Environment& environment) const
{
    const ProcessOutput output =
        runner_->run(BuildToolInvocations::buildSettings(tools_, project, scheme, environment));
    if (output.exitCode != 0) return std::nullopt;

    const auto isIOS = [](const std::string& value) {
        return contains(value, "iphoneos") || contains(value, "iphonesimulator");
    };
    const std::string platforms = PathNames::asciiLowercased(buildSettingValue("SUPPORTED_PLATFORMS", output.standardOutput));
    if (isIOS(platforms)) return "generic/platform=iOS";
    const std::string sdk = PathNames::asciiLowercased(buildSettingValue("SDKROOT", output.standardOutput));
    if (isIOS(sdk)) return "generic/platform=iOS";
    if (contains(sdk, "macosx")) return "platform=macOS";
    return std::nullopt;
}

std::string ProjectBuilder::buildSettingValue(std::string_view key, std::string_view buildSettings)
{
    const std::string prefix = std::string(key) + " =";
    for (const std::string_view line : linesOf(buildSettings, false)) {
        const std::string_view setting = trimmed(line, spacesAndTabs);
        if (!setting.starts_with(prefix)) continue;
        return std::string(trimmed(setting.substr(setting.find('=') + 1), whiteSpaceAndLineEnds));
    }
    return {};
}

std::string ProjectBuilder::summarizedBuildFailure(std::string_view output)
{
    const std::vector<std::string_view> lines = linesOf(output, true);
    std::vector<std::string_view> matching;
    for (const std::string_view line : lines) {
        const std::string lower = PathNames::asciiLowercased(std::string(line));
        if (contains(lower, " error: ") || lower.starts_with("error:") || contains(lower, "** build failed **")
            || contains(lower, "the following build commands failed")) {
            matching.push_back(line);
        }
    }
    if (!matching.empty()) {
        matching.resize(std::min(matching.size(), matchingLinesKept));
        return joined(matching, "\n") + "\n\n[Korvane] Full xcodebuild log is available in Build Logs tab.";
    }
    const std::size_t kept = std::min(lines.size(), lastLinesKept);
    const std::vector<std::string_view> last(lines.end() - static_cast<std::ptrdiff_t>(kept), lines.end());
    return joined(last, "\n") + "\n\n[Korvane] Build failed without explicit 'error:' lines; showing last log lines.";
}

fs::path ProjectBuilder::locateBuiltApp(const fs::path& derivedDataURL) const
{
    // The finder's exit status is not looked at: it also complains about
    // unreadable corners of a folder that still holds the bundle.
    const ProcessOutput output = runner_->run(ProcessInvocation{
        .executable = tools_.find,
        .arguments = {derivedDataURL.string(), "-name", "*.app", "-maxdepth", "6"},
    });
    // Test bundles are told apart by "Tests" in the part of the path the
    // build made: the folder's own path comes from the user's temporary
    // folder, which may well contain the word.
    const std::string folderPrefix = (derivedDataURL / "").string();
    for (const std::string_view line : linesOf(output.standardOutput, false)) {
        const std::string_view built = line.starts_with(folderPrefix) ? line.substr(folderPrefix.size()) : line;
        if (!contains(built, "Tests")) return fs::path(line);
    }
    throw KorvaneError::appNotFound("Looked under " + derivedDataURL.string());
}

BuildResult ProjectBuilder::build(const fs::path& inputURL, const std::optional<std::string>& preferredScheme,
                                  const std::string& configuration, const ProgressCallback& progress,
                                  const LogCallback& log) const
{
    const auto report = [&progress](const char* stage, double fraction) {
        if (progress) progress(ScanProgress{stage, fraction});
    };

    if (RuntimeEnvironment::isAppSandboxed()) {
        throw KorvaneError::buildFailed(L10n::text("error.core.sandbox_project_restricted"));
    }
    // Absolute, because the build tool runs in the project's folder.
    const fs::path derivedDataURL =
        fs::absolute(PathNames::temporaryFolder()) / ("Korvane_DerivedData_" + Uuid::random().text());
    fs::create_directories(derivedDataURL);
    try {
        const Environment environment = resolveXcodeEnvironment();
        report("Resolving build settings", 0.12);

        const ProjectSpecifier project = projectSpecifier(inputURL);
        const std::vector<std::string> schemes = listSchemes(project, environment);
        const std::string scheme = inferScheme(inputURL, schemes, preferredScheme);
        const std::optional<std::string> destination = inferDestination(project, scheme, environment);

        const auto invocation = [&](bool retry) {
            return BuildToolInvocations::build(tools_, project, scheme, configuration, destination, derivedDataURL,
                                               environment, retry);
        };
        report("Building target with xcodebuild", 0.28);
        ProcessOutput output = runner_->run(invocation(false), log);
        if (output.exitCode != 0) {
            // Whatever the cause: explicit modules and the index store are the
            // usual culprits of a build that works in the IDE but not here.
            if (log) log(retryLine);
            output = runner_->run(invocation(true), log);
            if (output.exitCode != 0) throw KorvaneError::buildFailed(summarizedBuildFailure(output.merged()));
        }

        report("Locating built app bundle", 0.76);
        fs::path appURL = locateBuiltApp(derivedDataURL);
        report("Build complete", 1.0);
        return BuildResult{std::move(appURL), output.merged(), derivedDataURL};
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(derivedDataURL, ignored);
        throw;
    }
}

} // namespace korvane
