#pragma once

#include <QString>
#include <QUuid>

#include <exception>

namespace korvane {

// What the error sheet shows. Every presentation gets a fresh id, so the same
// text presented twice still counts as a new presentation.
struct ErrorPresentation {
    QUuid id;
    QString title;
    QString summary; // one line
    QString details; // full text

    friend bool operator==(const ErrorPresentation&, const ErrorPresentation&) = default;
};

inline constexpr qsizetype maxErrorSummaryCharacters = 220;
inline constexpr qsizetype maxErrorDetailsCharacters = 18000;

// The user-facing description of a failure: the localized message of a
// KorvaneError (in the persisted language), the what() of any other
// std::exception, empty for anything else.
QString describeError(std::exception_ptr error);

// "Scan Error" over a message: the summary is the first line holding anything
// but spaces and tabs, as it stands, cut to 220 characters ("Unknown error"
// in the interface language when there is none); the details are the message, cut to its last 18000
// characters. Characters are grapheme clusters.
ErrorPresentation makeErrorPresentation(const QString& message);
ErrorPresentation makeErrorPresentation(std::exception_ptr error);

// The same with titles of their own: a report or log that could not be
// saved, and a project whose schemes could not be listed.
ErrorPresentation makeSaveErrorPresentation(std::exception_ptr error);
ErrorPresentation makeSchemeListingErrorPresentation(std::exception_ptr error);

// A project or workspace refused because the build tool cannot run inside the
// application sandbox.
ErrorPresentation makeSandboxProjectUnsupportedPresentation(const QString& inputPath);

// An item of a type that cannot be scanned, chosen in the open panel.
ErrorPresentation makeUnsupportedInputPresentation(const QString& inputPath, bool isSandboxedRuntime);

} // namespace korvane
