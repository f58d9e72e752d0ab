// korvane-app [INPUT]: the desktop window, optionally with an input chosen.
#include "app/AppUpdater.h"
#include "app/ApplicationLocale.h"
#include "app/AppViewModel.h"
#include "app/LanguageSettings.h"
#include "app/views/ContentView.h"
#include "app/views/Theme.h"
#include "cli/InterruptCleanup.h"
#include "core/process/ProcessRunner.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    // Before any thread starts: the scans' temporary folders go into a
    // private folder, and SIGINT, SIGTERM and SIGHUP end every tool's process
    // group, remove that folder and exit without asking.
    korvane::cli::InterruptCleanup interruptCleanup(stderr);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("korvane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Checks an Apple app build for App Store rejection risks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"),
                                 QStringLiteral("An .xcodeproj, .xcworkspace, .app or .ipa to choose at start."),
                                 QStringLiteral("[INPUT]"));
    parser.process(application);
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() > 1) {
        std::fprintf(stderr, "korvane-app: expected at most one input, got %lld\n", static_cast<long long>(inputs.size()));
        return 2;
    }
    QString input;
    if (!inputs.isEmpty()) {
        const QFileInfo info(inputs.front());
        if (!info.exists()) {
            std::fprintf(stderr, "korvane-app: %s: no such file or folder\n", qPrintable(inputs.front()));
            return 2;
        }
        input = info.absoluteFilePath();
    }

    korvane::theme::applyDarkTheme(application);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvane.svg")));

    // Created once, in this order, for the life of the application.
    korvane::AppViewModel viewModel;
    korvane::AppUpdater updater;
    korvane::LanguageSettings language;
    korvane::ApplicationLocale locale(language);

    korvane::ContentView window(viewModel, updater, language);
    window.resize(window.minimumSize());
    window.show();

    if (!input.isEmpty()) {
        QMimeData chosen;
        chosen.setUrls({QUrl::fromLocalFile(input)});
        viewModel.acceptDroppedItems(&chosen);
    }
    updater.startAutomaticChecks();
    const int status = QApplication::exec();
    // The window stopped any scan on closing; a tool its worker started
    // since is ended here, before the private folder goes.
    korvane::ProcessRunner::terminateRunningChildren(korvane::AppViewModel::toolGracePeriod);
    return status;
}
