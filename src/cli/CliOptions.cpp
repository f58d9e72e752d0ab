#include "cli/CliOptions.h"

#include <string_view>

namespace korvane::cli {

namespace {

struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

constexpr OptionSpec scanOptionSpecs[] = {
    {"--scheme", true}, {"--format", true}, {"--output", true},
    {"--language", true}, {"--quiet", false}, {"--help", false},
};

const OptionSpec* findSpec(std::string_view name)
{
    for (const auto& spec : scanOptionSpecs) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

ParsedCommandLine parseScan(const std::vector<std::string>& arguments, std::size_t first)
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
        if (argument == "-q") {
            options.quiet = true;
            continue;
        }

        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (const auto eq = argument.find('='); eq != std::string::npos && argument.starts_with("--")) {
            name = argument.substr(0, eq);
            inlineValue = argument.substr(eq + 1);
        }
        const OptionSpec* spec = findSpec(name);
        if (!spec) return UsageError{"unknown option '" + name + "'"};
        if (!spec->takesValue) {
            if (inlineValue) return UsageError{"option '" + name + "' takes no value"};
            if (name == "--help") return HelpRequest{};
            options.quiet = true;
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
        } else if (name == "--language") {
            const auto language = appLanguageFromRawValue(value);
            if (!language) return UsageError{"invalid value '" + value + "' for '--language' (expected system, en or vi)"};
            options.language = *language;
        }
    }
    if (!input) return UsageError{"missing INPUT: the .app, .ipa, .xcodeproj or .xcworkspace to scan"};
    if (input->empty()) return UsageError{"INPUT must not be empty"};
    options.input = *input;
    return options;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) return UsageError{"missing command"};
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") return HelpRequest{};
    if (command == "--version" || command == "-V") return VersionRequest{};
    if (command == "scan") return parseScan(arguments, 1);
    if (!command.empty() && command[0] == '-') return UsageError{"unknown option '" + command + "'"};
    return UsageError{"unknown command '" + command + "'"};
}

std::string usageText()
{
    return R"(Usage: korvane scan INPUT [options]
       korvane --help
       korvane --version

Checks an Apple app build before upload and reports what App Review is likely
to reject: every finding with its severity, evidence and advice, and a 0-100
risk score. INPUT is an .app folder, an .ipa archive, an .xcodeproj or an
.xcworkspace.

Options:
  --scheme NAME            scheme to build, for project and workspace inputs
  --format text|json       report format (default: text); json writes the
                           report exactly as the desktop app exports it
  --output FILE            write the report to FILE instead of standard output
  --language system|en|vi  language of the text report, progress and errors
                           (default: the language chosen in the desktop app)
  -q, --quiet              print no progress on standard error
  -h, --help               show this help and exit
  --version                show the version and exit
  --                       end of options (for an INPUT that starts with '-')

Progress goes to standard error: one updating line on a terminal, one line
per stage otherwise.

Exit status:
  0   the scan completed (whatever it found)
  2   the scan failed, or the report could not be written; the reason is on
      standard error
  64  the command line is wrong
  130 interrupted (Ctrl-C); temporary files are removed first
)";
}

} // namespace korvane::cli
