#include "Options.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace korvane::xcode {

const char* const kUsage =
    "Usage: xcodebuild [-project <projectname>] [[-target <targetname>]...|-alltargets] [-configuration <configurationname>] "
    "[-sdk [<sdkname>|<sdkpath>]] [-derivedDataPath <path>] [<buildsetting>=<value>]... [<buildaction>]...\n"
    "       xcodebuild [-project <projectname>] -scheme <schemeName> [-destination <destinationspecifier>] "
    "[-configuration <configurationname>] [-derivedDataPath <path>] [<buildsetting>=<value>]... [<buildaction>]...\n"
    "       xcodebuild -workspace <workspacename> -scheme <schemeName> [-destination <destinationspecifier>] "
    "[-configuration <configurationname>] [-derivedDataPath <path>] [<buildsetting>=<value>]... [<buildaction>]...\n"
    "       xcodebuild -version\n"
    "       xcodebuild -list [-project <projectname> | -workspace <workspacename>] [-json]\n"
    "       xcodebuild -showBuildSettings [-project <projectname> | -workspace <workspacename> -scheme <schemeName>] [-json]\n"
    "\n"
    "Korvane's stand-in: it reads the project files and performs the actions build and clean; "
    "a build assembles the application bundle from the project's metadata, without an executable.\n";

namespace {

bool isSettingAssignment(const std::string& argument, std::string& name, std::string& value)
{
    const std::size_t eq = argument.find('=');
    if (eq == std::string::npos || eq == 0 || argument[0] == '-') return false;
    name = argument.substr(0, eq);
    value = argument.substr(eq + 1);
    return true;
}

bool validSettingKey(const std::string& key)
{
    const std::size_t bracket = key.find('[');
    const std::string name = key.substr(0, bracket);
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; })) {
        return false;
    }
    return bracket == std::string::npos || key.back() == ']';
}

} // namespace

Options parseOptions(const std::vector<std::string>& arguments)
{
    Options o;
    const std::map<std::string, std::string*> stringOptions{
        {"-scheme", &o.scheme}, {"-target", &o.target}, {"-configuration", &o.configuration},
        {"-sdk", &o.sdk}, {"-destination", &o.destination},
    };
    const std::map<std::string, bool*> flags{
        {"-list", &o.list}, {"-json", &o.json}, {"-showBuildSettings", &o.showBuildSettings},
        {"-version", &o.version}, {"-help", &o.help}, {"-h", &o.help}, {"-usage", &o.help}, {"-quiet", &o.quiet},
    };
    // Accepted and without effect here.
    const std::set<std::string> ignoredFlags{"-allowProvisioningUpdates", "-skipPackagePluginValidation",
                                             "-skipMacroValidation", "-hideShellScriptEnvironment",
                                             "-disableAutomaticPackageResolution", "-onlyUsePackageVersionsFromResolvedFile"};
    const std::set<std::string> ignoredWithValue{"-jobs", "-resultBundlePath", "-destination-timeout", "-toolchain",
                                                 "-clonedSourcePackagesDirPath", "-packageCachePath"};
    const std::set<std::string> actions{"build", "clean"};
    const std::set<std::string> unsupportedActions{"analyze", "archive", "test", "test-without-building", "build-for-testing",
                                                   "docbuild", "installsrc", "install", "exportArchive",
                                                   "exportLocalizations", "importLocalizations"};

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto valueOf = [&]() -> std::string {
            if (i + 1 >= arguments.size()) throw UsageError("option '" + a + "' requires at least one argument");
            return arguments[++i];
        };
        std::string name, value;
        if (a == "-project") o.project = valueOf();
        else if (a == "-workspace") o.workspace = valueOf();
        else if (a == "-derivedDataPath") o.derivedDataPath = valueOf();
        else if (const auto s = stringOptions.find(a); s != stringOptions.end()) *s->second = valueOf();
        else if (const auto f = flags.find(a); f != flags.end()) *f->second = true;
        else if (ignoredFlags.contains(a)) continue;
        else if (ignoredWithValue.contains(a)) valueOf();
        else if (actions.contains(a)) o.actions.push_back(a);
        else if (unsupportedActions.contains(a)) {
            throw UsageError("the action '" + a + "' is not available in Korvane's stand-in (it performs build and clean)");
        } else if (isSettingAssignment(a, name, value)) {
            if (!validSettingKey(name)) throw UsageError("'" + name + "' is not a build setting name");
            o.overrides.emplace_back(name, value);
        } else if (a.starts_with("-")) {
            throw UsageError("invalid option '" + a + "'");
        } else {
            throw UsageError("Unknown build action '" + a + "'.");
        }
    }
    if (o.project && o.workspace) throw UsageError("cannot specify both a -project and a -workspace");
    if (o.list && (o.showBuildSettings || !o.actions.empty())) {
        throw UsageError("-list cannot be combined with -showBuildSettings or build actions");
    }
    if (!o.scheme.empty() && !o.target.empty()) throw UsageError("cannot specify both a -scheme and a -target");
    return o;
}

std::optional<std::string> requestedPlatform(const Options& options)
{
    if (!options.sdk.empty()) return options.sdk;
    if (options.destination.empty()) return std::nullopt;
    // "generic/platform=iOS", "platform=iOS Simulator,name=iPhone 16", "platform=macOS,arch=arm64"
    std::string platform;
    std::string rest = options.destination;
    if (rest.starts_with("generic/")) rest.erase(0, 8);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(',', start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(start, end - start);
        if (part.starts_with("platform=")) platform = part.substr(9);
        start = end + 1;
    }
    static const std::map<std::string, std::string> names{
        {"iOS", "iphoneos"}, {"iOS Simulator", "iphonesimulator"}, {"macOS", "macosx"}, {"OS X", "macosx"},
        {"watchOS", "watchos"}, {"watchOS Simulator", "watchsimulator"}, {"tvOS", "appletvos"},
        {"tvOS Simulator", "appletvsimulator"}, {"visionOS", "xros"}, {"visionOS Simulator", "xrsimulator"},
    };
    if (const auto it = names.find(platform); it != names.end()) return it->second;
    return std::nullopt;
}

} // namespace korvane::xcode
