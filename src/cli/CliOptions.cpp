/*
 * Turns the raw korvane arguments into one ParsedCommandLine value: a scan or schemes option set,
 * a help or version request, or a usage error. parseCommandLine looks only at the first argument
 * to pick the command, then parseCommandOptions walks the rest against that command's option
 * table. It checks each value as it is read and stops at the first problem. After the loop it
 * checks the input and the output paths together. usageText holds the help text that describes
 * these same options and exit statuses.
 */
#include "cli/CliOptions.h"

#include <string_view>

namespace korvane::cli {

namespace {

// A table entry. takesValue decides whether the parser reads a value, either inline after '=' or
// from the next argument, or treats the option as a flag.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

// Long names accepted by scan. The short forms -h, -q and -v are matched before the table lookup,
// so they are not listed here.
constexpr OptionSpec scanOptionSpecs[] = {
    {"--scheme", true},     {"--format", true}, {"--output", true},  {"--language", true},
    {"--build-log", true},  {"--quiet", false}, {"--verbose", false}, {"--help", false},
    {"--extended-checks", false},
    {"--review-checks", false},
    {"--report", true},     {"--fail-on", true}, {"--max-score", true}, {"--baseline", true}, {"--config", true},
};

// schemes accepts only these two. -q and -v are matched only when schemesCommand is false, so for
// schemes they reach the lookup and fail as unknown options.
constexpr OptionSpec schemesOptionSpecs[] = {
    {"--language", true},
    {"--help", false},
};

// An exact, case-sensitive match, shared by --format and the FORMAT part of --report. For example,
// "JSON" gives nullopt.
std::optional<ReportFormat> formatFromName(std::string_view name)
{
    if (name == "text") return ReportFormat::text;
    if (name == "json") return ReportFormat::json;
    if (name == "sarif") return ReportFormat::sarif;
    if (name == "junit") return ReportFormat::junit;
    if (name == "html") return ReportFormat::html;
    if (name == "markdown") return ReportFormat::markdown;
    if (name == "xcode") return ReportFormat::xcode;
    return std::nullopt;
}

// A linear search of a static table. The returned pointer points into that table, so it stays
// valid after the call.
template <std::size_t N>
const OptionSpec* findSpec(const OptionSpec (&specs)[N], std::string_view name)
{
    for (const auto& spec : specs) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// first is the index just past the command word. The first problem found is returned as a
// UsageError. A repeated value option overwrites the earlier one, except --report, which appends.
ParsedCommandLine parseCommandOptions(const std::vector<std::string>& arguments, std::size_t first, bool schemesCommand)
{
    ScanOptions options;
    std::optional<std::filesystem::path> input;
    bool optionsEnded = false;

    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" (size 1) and the empty string are not options, so they count as the input.
        // After "--", every argument is the input, "--" included.
        const bool looksLikeOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!looksLikeOption) {
            // Only one positional argument is allowed.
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
        // Only long options are split at '='. "--format=json" gives name "--format" and value
        // "json", while "-q=1" stays whole and fails the lookup. "--output=" gives an empty inline
        // value, which is then refused by the empty-path check.
        if (const auto eq = argument.find('='); eq != std::string::npos && argument.starts_with("--")) {
            name = argument.substr(0, eq);
            inlineValue = argument.substr(eq + 1);
        }
        const OptionSpec* spec = schemesCommand ? findSpec(schemesOptionSpecs, name) : findSpec(scanOptionSpecs, name);
        if (!spec) return UsageError{"unknown option '" + name + "'"};
        // For scan, the flag options left after --help, --verbose, --extended-checks and
        // --review-checks are only --quiet, so the final else sets quiet. For schemes, the only
        // flag is --help, which returns before that point.
        if (!spec->takesValue) {
            if (inlineValue) return UsageError{"option '" + name + "' takes no value"};
            if (name == "--help") return HelpRequest{};
            if (name == "--verbose") options.verbose = true;
            else if (name == "--extended-checks") options.extendedChecks = true;
            else if (name == "--review-checks") options.reviewChecks = true;
            else options.quiet = true;
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            // The next argument is taken as the value even if it starts with '-'. For example,
            // "--output --quiet" writes to a file named "--quiet".
            if (i + 1 >= arguments.size()) return UsageError{"option '" + name + "' needs a value"};
            value = arguments[++i];
        }

        if (name == "--scheme") {
            if (value.empty()) return UsageError{"option '--scheme' needs a non-empty scheme name"};
            options.scheme = value;
        } else if (name == "--format") {
            const auto format = formatFromName(value);
            if (!format) return UsageError{"invalid value '" + value + "' for '--format' (expected text, json, sarif, junit, html, markdown or xcode)"};
            options.format = *format;
        } else if (name == "--report") {
            // The value is split at its first '='. "json=out/r.json" gives format json and path
            // "out/r.json". Without any '=', format stays nullopt and the value is rejected before
            // eq is used as an index.
            const auto eq = value.find('=');
            const auto format = eq == std::string::npos ? std::nullopt : formatFromName(value.substr(0, eq));
            if (!format) {
                return UsageError{"invalid value '" + value +
                                  "' for '--report' (expected FORMAT=FILE with FORMAT text, json, sarif, junit, html, markdown or xcode)"};
            }
            // Nothing after the '=': "json=" has eq 4 and size 5, so it is refused.
            if (eq + 1 >= value.size()) return UsageError{"option '--report' needs a file path after '='"};
            options.reports.push_back(ReportRequest{*format, value.substr(eq + 1)});
        } else if (name == "--fail-on") {
            // "never" clears any earlier --fail-on, because the last one given wins.
            if (value == "never") {
                options.failOn.reset();
            } else if (const auto severity = severityFromRawValue(value)) {
                options.failOn = *severity;
            } else {
                return UsageError{"invalid value '" + value + "' for '--fail-on' (expected critical, warning, info or never)"};
            }
        } else if (name == "--max-score") {
            // Allowing at most three plain digits keeps std::stoi from overflowing or throwing.
            // "100" passes, "101" fails the range check, "007" becomes 7, and "+5", "-1" and " 5"
            // are refused.
            const bool digits = !value.empty() && value.size() <= 3 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoi(value) > 100) {
                return UsageError{"invalid value '" + value + "' for '--max-score' (expected a whole number from 0 to 100)"};
            }
            options.maxScore = std::stoi(value);
        } else if (name == "--config") {
            if (value.empty()) return UsageError{"option '--config' needs a file path"};
            options.config = value;
        } else if (name == "--baseline") {
            if (value.empty()) return UsageError{"option '--baseline' needs a file path"};
            options.baseline = value;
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
    // The input is required for both commands. The message differs because schemes takes only
    // projects and workspaces.
    if (!input) {
        return UsageError{schemesCommand ? "missing INPUT: the .xcodeproj or .xcworkspace whose schemes to list"
                                         : "missing INPUT: the .app, .ipa, .xcodeproj or .xcworkspace to scan"};
    }
    // Reached when "" was given as the input, which the loop accepted as a positional argument.
    if (input->empty()) return UsageError{"INPUT must not be empty"};
    // This gives its own message for this pair before the general pairwise check below. The
    // comparison is lexical only, so links are not followed: "logs/../b.txt" matches "b.txt".
    if (options.output && options.buildLog
        && std::filesystem::path(*options.output).lexically_normal() == options.buildLog->lexically_normal()) {
        return UsageError{"'--output' and '--build-log' name the same file"};
    }
    // Every report file, and the build log, must be a different file.
    std::vector<std::pair<std::string, std::filesystem::path>> written;
    if (options.output) written.emplace_back("--output", *options.output);
    if (options.buildLog) written.emplace_back("--build-log", *options.buildLog);
    for (const ReportRequest& report : options.reports) written.emplace_back("--report", report.path);
    // Every pair is compared once, in the order --output, --build-log, then each --report. The
    // message names the earlier option first and the later path. For example, "./r.json" and
    // "r.json" both normalise to "r.json" and are refused.
    for (std::size_t a = 0; a < written.size(); ++a) {
        for (std::size_t b = a + 1; b < written.size(); ++b) {
            if (written[a].second.lexically_normal() == written[b].second.lexically_normal()) {
                return UsageError{"'" + written[a].first + "' and '" + written[b].first + "' both name " +
                                  written[b].second.string()};
            }
        }
    }
    // The input is stored only after every check has passed.
    options.input = *input;
    // Only the input and language are carried into SchemesOptions. Any other field of options is
    // discarded here.
    if (schemesCommand) return SchemesOptions{options.input, options.language};
    return options;
}

} // namespace

// Options placed before the command word are not accepted, apart from help and version. Anything
// after --help or --version is ignored.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) return UsageError{"missing command"};
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") return HelpRequest{};
    if (command == "--version" || command == "-V") return VersionRequest{};
    if (command == "scan") return parseCommandOptions(arguments, 1, false);
    if (command == "schemes") return parseCommandOptions(arguments, 1, true);
    // A leading '-' reports an unknown option, and anything else reports an unknown command,
    // including "".
    if (!command.empty() && command[0] == '-') return UsageError{"unknown option '" + command + "'"};
    return UsageError{"unknown command '" + command + "'"};
}

// The raw string is printed as it stands, so its first line starts right after the opening
// delimiter and its line breaks are part of the text.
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
  --format FORMAT          report format: text (default), json, sarif, junit,
                           html, markdown or xcode; json writes the report
                           exactly as the desktop app exports it, sarif writes
                           SARIF 2.1.0 for code-scanning services, junit JUnit
                           XML for CI test dashboards, html one self-contained
                           page, markdown a summary under 64 KiB for a CI job
                           summary or a pull-request comment, xcode one
                           "PATH:LINE: error|warning|note: ..." line per
                           finding for an Xcode Run Script build phase
  --output FILE            write the report to FILE instead of standard output
  --report FORMAT=FILE     also write a report in FORMAT (any of the above) to
                           FILE; may be given several times, so that one scan
                           gives every report a pipeline needs
  --fail-on critical|warning|info|never
                           exit with status 1 when a finding of that severity
                           or above remains (default: never)
  --max-score N            exit with status 1 when the risk score is above N
                           (0 to 100); with --baseline, the score of the
                           findings outside the baseline
  --baseline FILE          an earlier JSON report: its findings (matched by
                           fingerprint) are marked "baselined" and left out
                           of --fail-on and --max-score
  --build-log FILE         save the build output of a project or workspace to
                           FILE, as it is produced (the file is made even when
                           nothing is built)
  --language system|en|vi  language of the text, HTML, Markdown and Xcode
                           reports, progress and errors
                           (default: the language chosen in the desktop app)
  --extended-checks        also compare what the binaries use with what the
                           Info.plist and privacy manifests declare:
                           required-reason APIs, purpose strings, listed
                           third-party SDKs, the minimum SDK; app extensions
                           and watch apps are inspected too
  --config FILE            the project file to read (default: korvane.toml in
                           the folder holding INPUT, when there is one): the
                           app's Kids Category, territories and distribution
                           for --review-checks, and [checks] turning finding
                           codes off or changing their severity; an invalid
                           file ends the command with status 64
  --review-checks          also look for what App Review has rejected apps
                           for under a guideline number (private URLs, install
                           links, hot-patch engines, unused background modes,
                           login SDKs, placeholder purpose strings, ...):
                           findings of category "Review"
  -q, --quiet              print no progress on standard error
  -v, --verbose            copy the build output to standard error
  -h, --help               show this help and exit
  -V, --version            show the version, the commit, the licence and the
                           libraries' versions, and exit
  --                       end of options (for an INPUT that starts with '-')

FILE may be "-" for standard output, a device or a FIFO (written into as it
is) or a link (the file it leads to is replaced). No FILE may be the input or
lie inside it, and no two may be the same file.

Progress goes to standard error: one updating line on a terminal, with the
latest line of build output under it while a project builds; one line per
stage otherwise, and build output only with --verbose.

Exit status:
  0   the scan completed and no threshold was crossed, or the schemes were
      listed
  1   the scan completed, its reports were written, and a finding at or
      above --fail-on remains or the score is above --max-score
  2   the scan or the listing failed, the baseline could not be read, or a
      report or the build log could not be written; the reason is on
      standard error
  64  the command line is wrong, or the project file (korvane.toml) is
      invalid
  130 interrupted (Ctrl-C); temporary files are removed first
)";
}

} // namespace korvane::cli
