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
#include <system_error>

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

int runScan(const ScanOptions& options, const Terminal& terminal)
{
    const AppLanguage language = options.language.value_or(L10n::currentLanguage());
    // Before any thread exists: an interrupted scan must not leave its
    // unpacking folder behind.
    InterruptCleanup interruptCleanup(terminal.err);

    ProgressPrinter::Mode mode = ProgressPrinter::Mode::lines;
    if (options.quiet) mode = ProgressPrinter::Mode::silent;
    else if (terminal.errIsTerminal) mode = ProgressPrinter::Mode::terminal;
    ProgressPrinter progress(terminal.err, mode, language);

    ScanReport report;
    try {
        // The extension decides the kind of input; only then is the disk
        // asked, so that a wrong kind is reported as such.
        KorvaneService::detectInputType(options.input);
        std::error_code ec;
        if (!fs::exists(options.input, ec)) {
            progress.finish();
            printError(terminal, language,
                       options.input.string() + ": " + std::generic_category().message(ENOENT));
            return exitScanFailed;
        }
        KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
        report = service.scan(options.input, options.scheme,
                              [&](const ScanProgress& p) { progress.show(p); });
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
    return runScan(std::get<ScanOptions>(parsed), terminal);
}

} // namespace korvane::cli
