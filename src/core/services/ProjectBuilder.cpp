#include "core/services/ProjectBuilder.h"

#include "core/models/KorvaneError.h"
#include "core/services/BuildSettingsOutput.h"
#include "core/services/XcodeListResponse.h"
#include "core/bundle/DirectoryWalk.h"
#include "core/bundle/PathNames.h"
#include "core/process/RuntimeEnvironment.h"
#include "core/text/CaseFolding.h"
#include "core/text/Uuid.h"

#include <unicode/uchar.h>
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

// Scheme names compare in the one case folding the distribution rule uses
// too, so that both pick the same scheme whatever the script.
std::string lowercased(std::string_view text) { return caseFolded(text); }

std::string projectBaseName(const fs::path& inputURL)
{
    std::string name = PathNames::lastComponent(inputURL);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return lowercased(name);
}

// The schemes of a JSON listing with at least one name, else the names after
// a plain "Schemes:" line (possibly none); no result when the text holds
// neither.
std::optional<std::vector<std::string>> schemesIn(std::string_view text)
{
    if (auto schemes = ProjectBuilder::parseSchemesFromJSONOutput(text); schemes && !schemes->empty()) {
        return schemes;
    }
    const std::vector<std::string_view> lines = linesOf(text, false);
    const auto header = std::find_if(lines.begin(), lines.end(), [](std::string_view line) {
        return trimmed(line, spacesAndTabs) == "Schemes:";
    });
    if (header == lines.end()) return std::nullopt;
    std::vector<std::string> schemes;
    for (auto line = std::next(header); line != lines.end(); ++line) {
        const std::string_view name = trimmed(*line, spacesAndTabs);
        if (!name.empty()) schemes.emplace_back(name);
    }
    return schemes;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// How a found bundle's path reads in a message: below the derived-data
// folder, with line breaks shown as \n and \r.
std::string shownPath(const fs::path& relative)
{
    std::string shown;
    for (const char c : relative.string()) {
        if (c == '\n') shown += "\\n";
        else if (c == '\r') shown += "\\r";
        else shown += c;
    }
    return shown;
}

} // namespace

std::vector<std::string> ProjectBuilder::schemeWords(std::string_view scheme)
{
    // Words end at separators and digits, at a lower-case letter followed
    // by an upper-case one ("AppTests"), and before the last capital of a
    // run that a lower-case letter follows ("UITests" is UI + Tests).
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(scheme.data(), static_cast<int32_t>(scheme.size())));
    std::vector<UChar32> points;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) points.push_back(text.char32At(i));

    std::vector<std::string> words;
    icu::UnicodeString word;
    const auto finish = [&] {
        if (word.isEmpty()) return;
        std::string utf8;
        word.toUTF8String(utf8);
        words.push_back(caseFolded(utf8));
        word.remove();
    };
    const auto isSeparator = [](UChar32 c) {
        return c == '-' || c == '_' || c == '.' || u_isUWhiteSpace(c) || u_isspace(c);
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const UChar32 c = points[i];
        if (isSeparator(c)) {
            finish();
            continue;
        }
        if (!word.isEmpty()) {
            const UChar32 previous = points[i - 1];
            const bool next = i + 1 < points.size();
            const bool digitChange = (u_isdigit(previous) != 0) != (u_isdigit(c) != 0);
            const bool lowerToUpper = u_islower(previous) && u_isupper(c);
            const bool endOfCapitals = u_isupper(previous) && u_isupper(c) && next && u_islower(points[i + 1]);
            if (digitChange || lowerToUpper || endOfCapitals) finish();
        }
        word.append(c);
    }
    finish();
    return words;
}

bool ProjectBuilder::isTestOrDependencyScheme(std::string_view scheme)
{
    for (const std::string& word : schemeWords(scheme)) {
        for (const std::string_view listed : {"test", "uitest", "unit", "pods"}) {
            // "Tests" and "UITests" name test schemes as much as the singular.
            if (word == listed || word == std::string(listed) + "s") return true;
        }
    }
    return false;
}

ProjectBuilder::ProjectBuilder(std::shared_ptr<ProcessRunning> runner, const DeveloperTools& tools,
                               fs::path fullDeveloperDirectory)
    : runner_(std::move(runner)), tools_(tools), fullDeveloperDirectory_(std::move(fullDeveloperDirectory))
{
}

std::vector<std::string> ProjectBuilder::availableSchemes(const fs::path& inputURL) const
{
    if (RuntimeEnvironment::isAppSandboxed()) throw KorvaneError::sandboxRestricted();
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

    // The listing is the tool's standard output; warnings on standard error
    // (a stray brace among them) must not spoil it. The merged text is read
    // only when standard output holds no listing at all.
    std::optional<std::vector<std::string>> schemes = schemesIn(output.standardOutput);
    if (!schemes) schemes = schemesIn(merged);
    if (!schemes) throw KorvaneError::buildFailed("No shared schemes found in project/workspace.");
    if (schemes->empty()) throw KorvaneError::buildFailed("Could not infer scheme for build.");
    return std::move(*schemes);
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
        if (isTestOrDependencyScheme(scheme)) continue;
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

ProjectBuilder::SchemeSettings ProjectBuilder::schemeSettings(const ProjectSpecifier& project, const std::string& scheme,
                                                              const Environment& environment) const
{
    const ProcessOutput output =
        runner_->run(BuildToolInvocations::buildSettings(tools_, project, scheme, environment));
    if (output.exitCode != 0) return SchemeSettings{std::nullopt, scheme + ".app"};
    const std::string& settings = output.standardOutput;
    return SchemeSettings{destinationFromSettings(settings), productBundleName(settings, scheme)};
}

std::optional<std::string> ProjectBuilder::inferDestination(const ProjectSpecifier& project, const std::string& scheme,
                                                            const Environment& environment) const
{
    return schemeSettings(project, scheme, environment).destination;
}

std::optional<std::string> ProjectBuilder::destinationFromSettings(std::string_view settings)
{
    const auto isIOS = [](const std::string& value) {
        return contains(value, "iphoneos") || contains(value, "iphonesimulator");
    };
    const std::string platforms = PathNames::asciiLowercased(buildSettingValue("SUPPORTED_PLATFORMS", settings));
    if (isIOS(platforms)) return "generic/platform=iOS";
    const std::string sdk = PathNames::asciiLowercased(buildSettingValue("SDKROOT", settings));
    if (isIOS(sdk)) return "generic/platform=iOS";
    if (contains(sdk, "macosx")) return "platform=macOS";
    return std::nullopt;
}

std::string ProjectBuilder::productBundleName(std::string_view settings, const std::string& scheme)
{
    for (const char* name : {"WRAPPER_NAME", "FULL_PRODUCT_NAME"}) {
        const std::string value = buildSettingValue(name, settings);
        if (endsWith(value, ".app")) return value;
    }
    if (const std::string product = buildSettingValue("PRODUCT_NAME", settings); !product.empty()) {
        return product + ".app";
    }
    return scheme + ".app";
}

std::string ProjectBuilder::buildSettingValue(std::string_view key, std::string_view buildSettings)
{
    return BuildSettingsOutput::firstTargetValue(key, buildSettings).value_or(std::string());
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

fs::path ProjectBuilder::locateBuiltApp(const fs::path& derivedDataURL, const std::string& productBundleName,
                                        const LogCallback& log) const
{
    // The folder is walked here rather than read from a file finder's output
    // lines: a name holding a line break would split into two lines, and a
    // link named like a bundle would lead out of the folder. A candidate is
    // a real folder (not a link) named *.app, at most six levels below.
    std::vector<fs::path> candidates; // relative to the derived-data folder
    std::optional<fs::path> brokenName;
    walkVisibleEntries(derivedDataURL, [&](const fs::path& path) {
        const fs::path relative = path.lexically_relative(derivedDataURL);
        const auto depth = std::distance(relative.begin(), relative.end());
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (!ec && fs::is_directory(status) && endsWith(path.filename().string(), ".app")) {
            const std::string text = relative.string();
            if (text.find_first_of("\n\r") != std::string::npos) {
                if (!brokenName) brokenName = relative;
            // Test bundles are told apart by "Tests" in the part of the path
            // the build made: the folder's own path comes from the user's
            // temporary folder, which may well contain the word.
            } else if (!contains(text, "Tests")) {
                candidates.push_back(relative);
            }
        }
        return depth >= maximumBundleDepth ? WalkStep::skipContents : WalkStep::goOn;
    });
    if (brokenName) {
        throw KorvaneError::appNotFound("Refused the built bundle " + shownPath(*brokenName) + " under "
                                        + derivedDataURL.string() + ": its name holds a line break.");
    }
    if (candidates.empty()) throw KorvaneError::appNotFound("Looked under " + derivedDataURL.string());

    // The same bundle whatever order the file system lists folders in: the
    // one named like the scheme's product, else the first by name.
    std::sort(candidates.begin(), candidates.end());
    const std::string wanted = caseFolded(productBundleName);
    const auto named = std::find_if(candidates.begin(), candidates.end(), [&](const fs::path& candidate) {
        return caseFolded(candidate.filename().string()) == wanted;
    });
    const fs::path chosen = named != candidates.end() ? *named : candidates.front();
    if (log) {
        std::string note = "\n[Korvane] Scanning the built bundle " + chosen.string();
        if (candidates.size() > 1) {
            note += named != candidates.end()
                        ? ", named like the scheme's product, of " + std::to_string(candidates.size()) + " built bundles"
                        : ", the first by name of " + std::to_string(candidates.size())
                              + " built bundles (none is named " + productBundleName + ")";
        }
        log(note + "\n");
    }
    return derivedDataURL / chosen;
}

BuildResult ProjectBuilder::build(const fs::path& inputURL, const std::optional<std::string>& preferredScheme,
                                  const std::string& configuration, const ProgressCallback& progress,
                                  const LogCallback& log) const
{
    const auto report = [&progress](const char* stage, double fraction) {
        if (progress) progress(ScanProgress{stage, fraction});
    };

    if (RuntimeEnvironment::isAppSandboxed()) throw KorvaneError::sandboxRestricted();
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
        const SchemeSettings settings = schemeSettings(project, scheme, environment);
        const std::optional<std::string>& destination = settings.destination;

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
        fs::path appURL = locateBuiltApp(derivedDataURL, settings.productBundleName, log);
        report("Build complete", 1.0);
        return BuildResult{std::move(appURL), output.merged(), derivedDataURL, scheme, environment};
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(derivedDataURL, ignored);
        throw;
    }
}

} // namespace korvane
