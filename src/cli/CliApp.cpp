#include "cli/CliApp.h"

#include "cli/CliOptions.h"
#include "reports/Fingerprint.h"
#include "reports/ReportWriters.h"
#include "cli/InterruptCleanup.h"
#include "cli/OutputPath.h"
#include "cli/ProgressPrinter.h"
#include "cli/VersionText.h"
#include "reports/TextReport.h"
#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/rules/review/AppContext.h"
#include "core/models/KorvaneError.h"
#include "core/models/ReportJson.h"
#include "core/services/KorvaneService.h"
#include "core/bundle/PathNames.h"
#include "core/process/NativeToolRunner.h"
#include "core/process/ProcessRunner.h"
#include "core/plist/PropertyList.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif

namespace korvane::cli {

namespace fs = std::filesystem;
using namespace korvane::reports;

namespace {

// Messages carry names from the input (schemes, archive entries, build
// output): their control characters are shown as escapes, as in the text
// report, so that none can move the cursor or recolour the terminal. After
// an interrupt only the interruption is reported: the failure that follows
// is the tools being ended.
void printError(const Terminal& terminal, AppLanguage language, const std::string& message)
{
    if (InterruptCleanup::interrupted()) return;
    std::fprintf(terminal.err, "korvane: %s: %s\n", L10n::text("error.scan_title", language).c_str(),
                 visibleText(message, true).c_str());
}

// The build output of one scan, saved as it arrives. Pieces may come from
// the runner's reading thread; each is flushed at once so that an
// interrupted scan still leaves everything written so far.
class BuildLogFile {
public:
    BuildLogFile() = default;
    ~BuildLogFile()
    {
        if (file_ && !borrowed_) std::fclose(file_);
    }
    BuildLogFile(const BuildLogFile&) = delete;
    BuildLogFile& operator=(const BuildLogFile&) = delete;

    bool open(const OutputPath& path, std::FILE* standardOutput, std::string& reason)
    {
        switch (path.kind) {
        case OutputPath::Kind::standardOutput:
            file_ = standardOutput;
            borrowed_ = true;
            return true;
        case OutputPath::Kind::existingSpecialFile:
            // A device or FIFO is written into, never truncated or replaced.
            if (const int fd = ::open(path.target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC); fd >= 0) {
                file_ = ::fdopen(fd, "ab");
                if (!file_) ::close(fd);
            }
            break;
        case OutputPath::Kind::replacedFile:
            file_ = std::fopen(path.target.c_str(), "wb");
            break;
        }
        if (!file_) reason = std::strerror(errno);
        return file_ != nullptr;
    }

    void write(std::string_view piece)
    {
        std::lock_guard lock(mutex_);
        if (!file_ || failure_) return;
        if (!writeAll(file_, std::string(piece))) failure_ = errno;
    }

    // Closes the file; false with the reason when anything failed.
    bool close(std::string& reason)
    {
        std::lock_guard lock(mutex_);
        if (!file_) return true;
        const bool closed = borrowed_ ? std::fflush(file_) == 0 : std::fclose(file_) == 0;
        if (!closed && !failure_) failure_ = errno;
        file_ = nullptr;
        if (failure_) reason = std::strerror(failure_);
        return failure_ == 0;
    }

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool borrowed_ = false; // standard output: flushed, never closed
    int failure_ = 0;
};

// The extension decides the kind of input; only then is the disk asked, so
// that a wrong kind is reported as such. Empty when the input exists.
std::optional<std::string> missingInput(const fs::path& input)
{
    KorvaneService::detectInputType(input);
    std::error_code ec;
    if (fs::exists(input, ec)) return std::nullopt;
    return input.string() + ": " + std::generic_category().message(ENOENT);
}

// The file a Markdown summary points at for every finding: the HTML report
// when one is written, else any other full report. Empty when none is.
std::string fullReportFor(const ScanOptions& options)
{
    std::vector<ReportRequest> written = options.reports;
    if (options.output) written.insert(written.begin(), ReportRequest{options.format, *options.output});
    for (const bool htmlOnly : {true, false}) {
        for (const ReportRequest& request : written) {
            if (request.format == ReportFormat::markdown || request.format == ReportFormat::xcode) continue;
            if (!htmlOnly || request.format == ReportFormat::html) return request.path.filename().string();
        }
    }
    return {};
}

// Where project-relative source paths of Xcode lines start: the SRCROOT that
// Xcode gives a Run Script build phase, else the folder of a scanned project.
fs::path sourceRootFor(const fs::path& input)
{
    if (const char* root = std::getenv("SRCROOT"); root && *root == '/') return fs::path(root);
    try {
        const auto type = KorvaneService::detectInputType(input);
        if (type == ScanInputType::xcodeproj || type == ScanInputType::xcworkspace) return input.parent_path();
    } catch (const KorvaneError&) {
    }
    return {};
}

int runSchemes(const SchemesOptions& options, const Terminal& terminal)
{
    const AppLanguage language = options.language.value_or(L10n::currentLanguage());
    // An interrupted listing ends the build tool too.
    InterruptCleanup interruptCleanup(terminal.err);
    std::vector<std::string> schemes;
    try {
        if (const auto missing = missingInput(options.input)) {
            printError(terminal, language, *missing);
            return exitScanFailed;
        }
        KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
        schemes = service.availableSchemes(options.input);
    } catch (const KorvaneError& error) {
        printError(terminal, language, errorDescription(error, language));
        return exitScanFailed;
    } catch (const std::exception& error) {
        printError(terminal, language, error.what());
        return exitScanFailed;
    }
    // One scheme per line: a line break or escape sequence in a name is shown
    // as an escape, so that every name stays on its own line.
    std::string text;
    for (const std::string& scheme : schemes) text += visibleText(scheme, false) + "\n";
    if (!writeAll(terminal.out, text)) {
        // The reader went away (`korvane schemes ... | head`), as for scan.
        if (errno == EPIPE) return 128 + SIGPIPE;
        printError(terminal, language, std::string("cannot write the schemes: ") + std::strerror(errno));
        return exitScanFailed;
    }
    return exitSuccess;
}

int runScan(const ScanOptions& options, const Terminal& terminal)
{
    const AppLanguage language = options.language.value_or(L10n::currentLanguage());
    // Before any thread exists: an interrupted scan must not leave its
    // unpacking or derived-data folder behind.
    InterruptCleanup interruptCleanup(terminal.err);

    ProgressPrinter::Mode mode = ProgressPrinter::Mode::lines;
    if (options.quiet) mode = ProgressPrinter::Mode::silent;
    else if (terminal.errIsTerminal) mode = ProgressPrinter::Mode::terminal;
    ProgressPrinter progress(terminal.err, mode, language, options.verbose);

    // The report names the input as typed, made absolute.
    const fs::path input = PathNames::absoluteAsTyped(options.input);

    // Every file the command writes, resolved once: none may be the input or
    // lie inside it, and no two may be one file, however spelled.
    struct Destination {
        std::string option;
        std::string role;
        OutputPath path;
    };
    std::vector<Destination> destinations;
    destinations.push_back({"--output", "the report",
                            OutputPath::resolve(options.output.value_or(OutputPath::standardOutputName))});
    for (const ReportRequest& request : options.reports) {
        destinations.push_back({"--report", "the report", OutputPath::resolve(request.path)});
    }
    if (options.buildLog) destinations.push_back({"--build-log", "the build log", OutputPath::resolve(*options.buildLog)});
    const auto refuse = [&](const std::string& message) {
        progress.finish();
        printError(terminal, language, message);
        return exitUsage;
    };
    for (const Destination& destination : destinations) {
        if (!destination.path.isOrIsInside(input)) continue;
        std::error_code ec;
        const bool isInput = fs::equivalent(destination.path.target, input, ec) && !ec;
        return refuse("will not write " + destination.role + " to " + destination.path.given.string() + ": " +
                      (isInput ? "it is the input" : "it lies inside the input " + input.string()));
    }
    // A hard link to the input, or to a file below an input folder, is the
    // input too, wherever it lies: compared by device and inode before any
    // file is opened (standard output included, which the shell opened).
    std::optional<InputFiles> inputFiles;
    for (const Destination& destination : destinations) {
        const auto identity = destination.path.existingRegularFile();
        if (!identity) continue;
        if (!inputFiles) inputFiles = InputFiles::of(input);
        const auto file = inputFiles->find(*identity);
        if (!file) continue;
        const std::string where = destination.path.kind == OutputPath::Kind::standardOutput
                                      ? std::string("standard output")
                                      : destination.path.given.string();
        return refuse("will not write " + destination.role + " to " + where + ": " +
                      (*file == input ? std::string("it is the input")
                                      : "it is " + file->string() + " inside the input " + input.string()) +
                      " (the same file under another name)");
    }
    for (std::size_t a = 0; a < destinations.size(); ++a) {
        for (std::size_t b = a + 1; b < destinations.size(); ++b) {
            if (!destinations[a].path.sameFileAs(destinations[b].path)) continue;
            const auto name = [](const Destination& d) { return "'" + d.option + "'"; };
            const bool implicit = !options.output && a == 0;
            return refuse((implicit ? std::string("the report on standard output") : name(destinations[a])) + " and " +
                          name(destinations[b]) + " name the same file: " +
                          (destinations[b].path.kind == OutputPath::Kind::standardOutput
                               ? std::string("standard output")
                               : destinations[b].path.given.string()));
        }
    }

    // Read before the scan, so that a bad baseline costs no scan and writes
    // nothing.
    std::set<std::string> baseline;
    if (options.baseline) {
        try {
            baseline = loadBaseline(*options.baseline);
        } catch (const BaselineError& error) {
            progress.finish();
            printError(terminal, language, error.what());
            return exitScanFailed;
        }
    }

    // The project file: given, or beside the input.
    AppContext appContext;
    try {
        if (const auto file = options.config ? options.config : AppContextFile::besideInput(input)) {
            appContext = AppContextFile::read(*file);
        }
    } catch (const AppContextError& error) {
        progress.finish();
        printError(terminal, language, error.what());
        return exitUsage;
    }

    BuildLogFile buildLog;
    ScanReport report;
    try {
        if (const auto missing = missingInput(input)) {
            progress.finish();
            printError(terminal, language, *missing);
            return exitScanFailed;
        }
        // Made before the scan starts, so that a failed build leaves its log.
        if (std::string reason; options.buildLog && !buildLog.open(destinations.back().path, terminal.out, reason)) {
            printError(terminal, language, "cannot write " + options.buildLog->string() + ": " + reason);
            return exitScanFailed;
        }
        RuleEngine rules = options.extendedChecks ? RuleEngine::makeExtended() : RuleEngine::makeDefault();
        if (options.reviewChecks) rules = RuleEngine::withReviewChecks(rules, appContext);
        KorvaneService service(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()), std::move(rules),
                               RiskScorer{});
        report = service.scan(
            input, options.scheme, [&](const ScanProgress& p) { progress.show(p); },
            [&](std::string_view piece) {
                buildLog.write(piece);
                progress.buildOutput(piece);
            },
            interruptCleanup.cancellation());
        AppContextFile::applyToReport(appContext, report);
    } catch (const KorvaneError& error) {
        progress.finish();
        printError(terminal, language, errorDescription(error, language));
        return exitScanFailed;
    } catch (const std::bad_alloc&) {
        progress.finish();
        printError(terminal, language, "not enough memory to finish the scan of " + input.string());
        return exitScanFailed;
    } catch (const std::exception& error) {
        // File-system, property-list and process-start failures carry their
        // own precise messages.
        progress.finish();
        printError(terminal, language, error.what());
        return exitScanFailed;
    }
    progress.finish();
    if (options.buildLog) {
        std::string reason;
        if (!buildLog.close(reason)) {
            printError(terminal, language, "cannot write " + options.buildLog->string() + ": " + reason);
            return exitScanFailed;
        }
    }

    const FindingMarks marks = markFindings(report, baseline, options.baseline.has_value(), options.failOn);
    const MarkdownOptions markdownOptions{fullReportFor(options), MarkdownOptions{}.byteLimit};
    const XcodeOptions xcodeOptions{sourceRootFor(input)};
    const auto render = [&](ReportFormat format, bool toTerminal) {
        switch (format) {
        case ReportFormat::json: return encodeReport(report);
        case ReportFormat::sarif: return renderSarifReport(report, marks, language);
        case ReportFormat::junit: return renderJUnitReport(report, marks, language);
        case ReportFormat::html: return renderHtmlReport(report, language, &marks);
        case ReportFormat::markdown: return renderMarkdownReport(report, language, &marks, markdownOptions);
        case ReportFormat::xcode: return renderXcodeReport(report, language, &marks, xcodeOptions);
        case ReportFormat::text: break;
        }
        const bool colour = toTerminal && terminal.outIsTerminal && terminal.colourAllowed;
        return renderTextReport(report, language, TextStyle{colour}, &marks);
    };

    // The extra reports first, so that a reader that goes away from
    // standard output does not cost them.
    for (std::size_t i = 0; i < options.reports.size(); ++i) {
        const ReportRequest& request = options.reports[i];
        std::string reason;
        if (!writeOutput(destinations[i + 1].path, render(request.format, false), terminal.out, reason)) {
            printError(terminal, language, "cannot write " + request.path.string() + ": " + reason);
            return exitScanFailed;
        }
    }
    const OutputPath& reportPath = destinations.front().path;
    const bool toStandardOutput = reportPath.kind == OutputPath::Kind::standardOutput;
    const std::string bytes = render(options.format, toStandardOutput);
    if (!toStandardOutput) {
        std::string reason;
        if (!writeOutput(reportPath, bytes, terminal.out, reason)) {
            printError(terminal, language, "cannot write " + reportPath.given.string() + ": " + reason);
            return exitScanFailed;
        }
    } else if (!writeAll(terminal.out, bytes)) {
        // The reader went away (`korvane scan ... | head`): nothing to say.
        if (errno == EPIPE) return 128 + SIGPIPE;
        printError(terminal, language, std::string("cannot write the report: ") + std::strerror(errno));
        return exitScanFailed;
    }

    // The thresholds look only at findings outside the baseline; the score
    // they compare is the score of those findings.
    std::vector<ScanIssue> remaining;
    bool failing = false;
    for (std::size_t i = 0; i < report.issues.size(); ++i) {
        if (!marks.isBaselined(i)) remaining.push_back(report.issues[i]);
        failing = failing || marks.fails(i, report.issues[i]);
    }
    const std::int64_t score = options.baseline ? RiskScorer{}.score(remaining) : report.riskScore;
    if (options.maxScore && score > *options.maxScore) failing = true;
    return failing ? exitThresholdExceeded : exitSuccess;
}

} // namespace

int runKorvane(const std::vector<std::string>& arguments, const Terminal& terminal)
{
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::fprintf(terminal.err, "korvane: %s\nTry 'korvane --help' for more information.\n",
                     usage->message.c_str());
        return exitUsage;
    }
    if (std::holds_alternative<HelpRequest>(parsed)) {
        writeAll(terminal.out, usageText());
        return exitSuccess;
    }
    if (std::holds_alternative<VersionRequest>(parsed)) {
        writeAll(terminal.out, versionText("korvane"));
        return exitSuccess;
    }
    if (const auto* schemes = std::get_if<SchemesOptions>(&parsed)) return runSchemes(*schemes, terminal);
    return runScan(std::get<ScanOptions>(parsed), terminal);
}

} // namespace korvane::cli
