#include "cli/CliOptions.h"

#include <string_view>

namespace korvane::cli {

namespace {

struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

constexpr OptionSpec scanOptionSpecs[] = {
    {"--scheme", true},     {"--format", true}, {"--output", true},  {"--language", true},
    {"--build-log", true},  {"--quiet", false}, {"--verbose", false}, {"--help", false},
    {"--extended-checks", false},
};

constexpr OptionSpec schemesOptionSpecs[] = {
    {"--language", true},
    {"--help", false},
};

template <std::size_t N>
const OptionSpec* findSpec(const OptionSpec (&specs)[N], std::string_view name)
{
    for (const auto& spec : specs) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

ParsedCommandLine parseCommandOptions(const std::vector<std::string>& arguments, std::size_t first, bool schemesCommand)
{
    ScanOptions options;
    std::optional<std::filesystem::path> input;
    bool optionsEnded = false;

    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool looksLikeOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!looksLikeOption) {
            if (input) return UsageError{"more than one input given: '" + input->string() + "' and '" + argument + "'"};
            input = argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h") return HelpRequest{};
        if (argument == "-q" && !schemesCommand) {
            options.quiet = true;
            continue;
        }
        if (argument == "-v" && !schemesCommand) {
            options.verbose = true;
            continue;
        }

        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (const auto eq = argument.find('='); eq != std::string::npos && argument.starts_with("--")) {
            name = argument.substr(0, eq);
            inlineValue = argument.substr(eq + 1);
        }
        const OptionSpec* spec = schemesCommand ? findSpec(schemesOptionSpecs, name) : findSpec(scanOptionSpecs, name);
        if (!spec) return UsageError{"unknown option '" + name + "'"};
        if (!spec->takesValue) {
            if (inlineValue) return UsageError{"option '" + name + "' takes no value"};
            if (name == "--help") return HelpRequest{};
            if (name == "--verbose") options.verbose = true;
            else if (name == "--extended-checks") options.extendedChecks = true;
            else options.quiet = true;
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            if (i + 1 >= arguments.size()) return UsageError{"option '" + name + "' needs a value"};
            value = arguments[++i];
        }

        if (name == "--scheme") {
            if (value.empty()) return UsageError{"option '--scheme' needs a non-empty scheme name"};
            options.scheme = value;
        } else if (name == "--format") {
            if (value == "text") options.format = ReportFormat::text;
            else if (value == "json") options.format = ReportFormat::json;
            else return UsageError{"invalid value '" + value + "' for '--format' (expected text or json)"};
        } else if (name == "--output") {
            if (value.empty()) return UsageError{"option '--output' needs a file path"};
            options.output = value;
        } else if (name == "--build-log") {
            if (value.empty()) return UsageError{"option '--build-log' needs a file path"};
            options.buildLog = value;
        } else if (name == "--language") {
            const auto language = appLanguageFromRawValue(value);
            if (!language) return UsageError{"invalid value '" + value + "' for '--language' (expected system, en or vi)"};
            options.language = *language;
        }
    }
    if (!input) {
        return UsageError{schemesCommand ? "missing INPUT: the .xcodeproj or .xcworkspace whose schemes to list"
                                         : "missing INPUT: the .app, .ipa, .xcodeproj or .xcworkspace to scan"};
    }
    if (input->empty()) return UsageError{"INPUT must not be empty"};
    if (options.output && options.buildLog
        && std::filesystem::path(*options.output).lexically_normal() == options.buildLog->lexically_normal()) {
        return UsageError{"'--output' and '--build-log' name the same file"};
    }
    options.input = *input;
    if (schemesCommand) return SchemesOptions{options.input, options.language};
    return options;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) return UsageError{"missing command"};
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") return HelpRequest{};
    if (command == "--version" || command == "-V") return VersionRequest{};
    if (command == "scan") return parseCommandOptions(arguments, 1, false);
    if (command == "schemes") return parseCommandOptions(arguments, 1, true);
    if (!command.empty() && command[0] == '-') return UsageError{"unknown option '" + command + "'"};
    return UsageError{"unknown command '" + command + "'"};
}

std::string usageText()
{
    return R"(Usage: korvane scan INPUT [options]
       korvane schemes INPUT [--language system|en|vi]
       korvane --help
       korvane --version

Checks an Apple app build before upload and reports what App Review is likely
to reject: every finding with its severity, evidence and advice, and a 0-100
risk score. INPUT is an .app folder, an .ipa archive, an .xcodeproj or an
.xcworkspace; a project or workspace is first built, without code signing,
into a temporary folder that is removed afterwards.

`korvane schemes` lists the schemes of an .xcodeproj or .xcworkspace, one per
line on standard output (nothing for an .app or .ipa).

Options of scan:
  --scheme NAME            scheme to build, for project and workspace inputs
                           (default: the one named like the project, else the
                           best match that is not a test or Pods scheme)
  --format text|json       report format (default: text); json writes the
                           report exactly as the desktop app exports it
  --output FILE            write the report to FILE instead of standard output
  --build-log FILE         save the build output of a project or workspace to
                           FILE, as it is produced (the file is made even when
                           nothing is built)
  --language system|en|vi  language of the text report, progress and errors
                           (default: the language chosen in the desktop app)
  --extended-checks        also compare what the binaries use with what the
                           Info.plist and privacy manifests declare:
                           required-reason APIs, purpose strings, listed
                           third-party SDKs, the minimum SDK; app extensions
                           and watch apps are inspected too
  -q, --quiet              print no progress on standard error
  -v, --verbose            copy the build output to standard error
  -h, --help               show this help and exit
  --version                show the version and exit
  --                       end of options (for an INPUT that starts with '-')

Progress goes to standard error: one updating line on a terminal, with the
latest line of build output under it while a project builds; one line per
stage otherwise, and build output only with --verbose.

Exit status:
  0   the scan completed (whatever it found), or the schemes were listed
  2   the scan or the listing failed, or the report or build log could not
      be written; the reason is on standard error
  64  the command line is wrong
  130 interrupted (Ctrl-C); temporary files are removed first
)";
}

} // namespace korvane::cli
