#include "cli/CliApp.h"

#include "cli/CliOptions.h"
#include "cli/Fingerprint.h"
#include "cli/ReportWriters.h"
#include "cli/InterruptCleanup.h"
#include "cli/ProgressPrinter.h"
#include "cli/TextReport.h"
#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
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

namespace {

void printError(const Terminal& terminal, AppLanguage language, const std::string& message)
{
    std::fprintf(terminal.err, "korvane: %s: %s\n", L10n::text("error.scan_title", language).c_str(),
                 message.c_str());
}

// Writes the whole text; false with errno set on failure.
bool writeAll(std::FILE* stream, const std::string& bytes)
{
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) return false;
    return std::fflush(stream) == 0;
}

// Writes through a temporary file in the same folder and a rename, so that a
// failed write leaves an older file at the path as it was.
bool writeFile(const fs::path& path, const std::string& bytes, std::string& reason)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".korvane-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a report gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool written = writeAll(file, bytes);
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reason = std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Why the report must not go to this path: it is the input, or lies inside
// the input bundle or project. Empty when it may.
std::string outputConflict(const fs::path& output, const fs::path& input)
{
    std::error_code ec;
    const fs::path in = fs::canonical(input, ec);
    if (ec) return {};
    const fs::path out = fs::weakly_canonical(output, ec);
    if (ec) return {};
    if (out == in) return "it is the input";
    auto i = in.begin();
    auto o = out.begin();
    for (; i != in.end(); ++i, ++o) {
        if (o == out.end() || *i != *o) return {};
    }
    return "it lies inside the input " + input.string();
}

// The build output of one scan, saved as it arrives. Pieces may come from
// the runner's reading thread; each is flushed at once so that an
// interrupted scan still leaves everything written so far.
class BuildLogFile {
public:
    BuildLogFile() = default;
    ~BuildLogFile()
    {
        if (file_) std::fclose(file_);
    }
    BuildLogFile(const BuildLogFile&) = delete;
    BuildLogFile& operator=(const BuildLogFile&) = delete;

    bool open(const fs::path& path, std::string& reason)
    {
        file_ = std::fopen(path.c_str(), "wb");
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
        const bool closed = std::fclose(file_) == 0;
        if (!closed && !failure_) failure_ = errno;
        file_ = nullptr;
        if (failure_) reason = std::strerror(failure_);
        return failure_ == 0;
    }

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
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
    std::string text;
    for (const std::string& scheme : schemes) text += scheme + "\n";
    if (!writeAll(terminal.out, text)) {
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
    std::vector<fs::path> reportPaths;
    if (options.output) reportPaths.push_back(*options.output);
    for (const ReportRequest& request : options.reports) reportPaths.push_back(request.path);
    for (const fs::path& path : reportPaths) {
        if (const std::string conflict = outputConflict(path, input); !conflict.empty()) {
            progress.finish();
            printError(terminal, language, "will not write the report to " + path.string() + ": " + conflict);
            return exitUsage;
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

    BuildLogFile buildLog;
    ScanReport report;
    try {
        if (const auto missing = missingInput(input)) {
            progress.finish();
            printError(terminal, language, *missing);
            return exitScanFailed;
        }
        // Made before the scan starts, so that a failed build leaves its log.
        if (std::string reason; options.buildLog && !buildLog.open(*options.buildLog, reason)) {
            printError(terminal, language, "cannot write " + options.buildLog->string() + ": " + reason);
            return exitScanFailed;
        }
        KorvaneService service(NativeToolRunner::wrap(std::make_shared<ProcessRunner>()),
                               options.extendedChecks ? RuleEngine::makeExtended() : RuleEngine::makeDefault(),
                               RiskScorer{});
        report = service.scan(
            input, options.scheme, [&](const ScanProgress& p) { progress.show(p); },
            [&](std::string_view piece) {
                buildLog.write(piece);
                progress.buildOutput(piece);
            });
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
    const auto render = [&](ReportFormat format, bool toTerminal) {
        switch (format) {
        case ReportFormat::json: return encodeReport(report);
        case ReportFormat::sarif: return renderSarifReport(report, marks, language);
        case ReportFormat::junit: return renderJUnitReport(report, marks, language);
        case ReportFormat::text: break;
        }
        const bool colour = toTerminal && terminal.outIsTerminal && terminal.colourAllowed;
        return renderTextReport(report, language, TextStyle{colour}, &marks);
    };

    // The extra reports first, so that a reader that goes away from
    // standard output does not cost them.
    for (const ReportRequest& request : options.reports) {
        std::string reason;
        if (!writeFile(request.path, render(request.format, false), reason)) {
            printError(terminal, language, "cannot write " + request.path.string() + ": " + reason);
            return exitScanFailed;
        }
    }
    const std::string bytes = render(options.format, !options.output);
    if (options.output) {
        std::string reason;
        if (!writeFile(*options.output, bytes, reason)) {
            printError(terminal, language, "cannot write " + options.output->string() + ": " + reason);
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
        writeAll(terminal.out, std::string("korvane ") + KORVANE_VERSION + "\n");
        return exitSuccess;
    }
    if (const auto* schemes = std::get_if<SchemesOptions>(&parsed)) return runSchemes(*schemes, terminal);
    return runScan(std::get<ScanOptions>(parsed), terminal);
}

} // namespace korvane::cli
