#include "cli/CliApp.h"

#include "cli/CliOptions.h"
#include "cli/InterruptCleanup.h"
#include "cli/ProgressPrinter.h"
#include "cli/TextReport.h"
#include "core/engine/RiskScorer.h"
#include "core/engine/RuleEngine.h"
#include "core/models/KorvaneError.h"
#include "core/models/ReportJson.h"
#include "core/services/KorvaneService.h"
#include "core/utilities/ProcessRunner.h"
#include "core/utilities/PropertyList.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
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

bool writeFile(const fs::path& path, const std::string& bytes, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = writeAll(file, bytes);
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reason = std::strerror(written ? errno : savedErrno);
        return false;
    }
    return true;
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

    BuildLogFile buildLog;
    ScanReport report;
    try {
        if (const auto missing = missingInput(options.input)) {
            progress.finish();
            printError(terminal, language, *missing);
            return exitScanFailed;
        }
        // Made before the scan starts, so that a failed build leaves its log.
        if (std::string reason; options.buildLog && !buildLog.open(*options.buildLog, reason)) {
            printError(terminal, language, "cannot write " + options.buildLog->string() + ": " + reason);
            return exitScanFailed;
        }
        KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
        report = service.scan(
            options.input, options.scheme, [&](const ScanProgress& p) { progress.show(p); },
            [&](std::string_view piece) {
                buildLog.write(piece);
                progress.buildOutput(piece);
            });
    } catch (const KorvaneError& error) {
        progress.finish();
        printError(terminal, language, errorDescription(error, language));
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

    std::string bytes;
    if (options.format == ReportFormat::json) {
        bytes = encodeReport(report);
    } else {
        const bool colour = !options.output && terminal.outIsTerminal && terminal.colourAllowed;
        bytes = renderTextReport(report, language, TextStyle{colour});
    }

    if (options.output) {
        std::string reason;
        if (!writeFile(*options.output, bytes, reason)) {
            printError(terminal, language, "cannot write " + options.output->string() + ": " + reason);
            return exitScanFailed;
        }
        return exitSuccess;
    }
    if (!writeAll(terminal.out, bytes)) {
        printError(terminal, language, std::string("cannot write the report: ") + std::strerror(errno));
        return exitScanFailed;
    }
    return exitSuccess;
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
