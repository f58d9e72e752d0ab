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
#include "core/utilities/PathNames.h"
#include "core/utilities/ProcessRunner.h"
#include "core/utilities/PropertyList.h"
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

    // The report names the input as typed, made absolute.
    const fs::path input = PathNames::absoluteAsTyped(options.input);
    if (options.output) {
        if (const std::string conflict = outputConflict(*options.output, input); !conflict.empty()) {
            progress.finish();
            printError(terminal, language, "will not write the report to " + options.output->string() + ": " + conflict);
            return exitUsage;
        }
    }

    ScanReport report;
    try {
        // The extension decides the kind of input; only then is the disk
        // asked, so that a wrong kind is reported as such.
        KorvaneService::detectInputType(input);
        std::error_code ec;
        if (!fs::exists(input, ec)) {
            progress.finish();
            printError(terminal, language,
                       options.input.string() + ": " + std::generic_category().message(ENOENT));
            return exitScanFailed;
        }
        KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
        report = service.scan(input, options.scheme,
                              [&](const ScanProgress& p) { progress.show(p); });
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
        // The reader went away (`korvane scan ... | head`): nothing to say.
        if (errno == EPIPE) return 128 + SIGPIPE;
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
