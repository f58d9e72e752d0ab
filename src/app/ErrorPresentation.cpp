#include "app/ErrorPresentation.h"

#include "app/GraphemeText.h"
#include "core/models/KorvaneError.h"
#include "localization/L10n.h"
#include "localization/LocalizedIssueContent.h"

#include <QStringList>

#include <string>

namespace korvane {

namespace {

QString tableText(std::string_view key) { return QString::fromStdString(L10n::text(key)); }

QString tableFormat(std::string_view key, const QString& argument)
{
    return QString::fromStdString(L10n::format(key, std::nullopt, argument.toStdString()));
}

bool isBlankLine(const QString& line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t') return false;
    }
    return true;
}

// The build failure's summary ends with one of these notes from the project
// builder, in English for the command line; the sheet shows them in the
// interface language.
QString localizedBuildNotes(QString message)
{
    struct Note {
        QLatin1StringView english;
        std::string_view key;
    };
    static constexpr Note notes[] = {
        {QLatin1StringView("[Korvane] Full xcodebuild log is available in Build Logs tab."), "error.build_log_note"},
        {QLatin1StringView("[Korvane] Build failed without explicit 'error:' lines; showing last log lines."),
         "error.build_log_note.last_lines"},
    };
    for (const Note& note : notes) {
        if (message.endsWith(note.english)) {
            message.chop(note.english.size());
            message += QStringLiteral("[Korvane] ") + tableText(note.key);
        }
    }
    return message;
}

} // namespace

QString describeError(std::exception_ptr error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const KorvaneError& e) {
        return localizedBuildNotes(QString::fromStdString(errorDescription(e)));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

ErrorPresentation makeErrorPresentation(const QString& message)
{
    QString summaryLine = tableText("error.unknown");
    for (const QString& line : message.split(u'\n')) {
        if (!isBlankLine(line)) {
            summaryLine = line;
            break;
        }
    }
    return ErrorPresentation{
        .id = QUuid::createUuid(),
        .title = tableText("error.scan_title"),
        .summary = firstGraphemes(summaryLine, maxErrorSummaryCharacters),
        .details = lastGraphemes(message, maxErrorDetailsCharacters),
    };
}

ErrorPresentation makeErrorPresentation(std::exception_ptr error)
{
    return makeErrorPresentation(describeError(error));
}

ErrorPresentation makeSaveErrorPresentation(std::exception_ptr error)
{
    ErrorPresentation presentation = makeErrorPresentation(error);
    presentation.title = tableText("error.save_title");
    return presentation;
}

ErrorPresentation makeSchemeListingErrorPresentation(std::exception_ptr error)
{
    ErrorPresentation presentation = makeErrorPresentation(error);
    presentation.title = tableText("error.schemes_title");
    return presentation;
}

ErrorPresentation makeSandboxProjectUnsupportedPresentation(const QString& inputPath)
{
    return ErrorPresentation{
        .id = QUuid::createUuid(),
        .title = tableText("error.scan_title"),
        .summary = tableText("error.sandbox_project_summary"),
        .details = tableFormat("error.sandbox_project_details", inputPath),
    };
}

ErrorPresentation makeUnsupportedInputPresentation(const QString& inputPath, bool isSandboxedRuntime)
{
    return ErrorPresentation{
        .id = QUuid::createUuid(),
        .title = tableText("error.unsupported_input_title"),
        .summary = tableText(isSandboxedRuntime ? "error.unsupported_input_summary_sandbox"
                                                : "error.unsupported_input_summary"),
        .details = tableFormat("error.unsupported_input_details", inputPath),
    };
}

} // namespace korvane
