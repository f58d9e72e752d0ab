// korvane-app [INPUT]: the desktop window, optionally with an input chosen.
#include "app/AppUpdater.h"
#include "app/ApplicationLocale.h"
#include "app/AppViewModel.h"
#include "app/LanguageSettings.h"
#include "app/views/ContentView.h"
#include "app/views/Theme.h"
#include "cli/InterruptCleanup.h"
#include "cli/VersionText.h"
#include "core/process/ProcessRunner.h"
#include "core/process/RuntimeEnvironment.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Checks an Apple app build for App Store rejection risks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"),
                                 QStringLiteral("An .xcodeproj, .xcworkspace, .app or .ipa to choose at start."),
                                 QStringLiteral("[INPUT]"));
}

} // namespace

int main(int argc, char** argv)
{
    korvane::RuntimeEnvironment::returnLargeBlocksToTheSystem();
    // Answered before QApplication exists, so that it works without a
    // display (a package check, a bug report over ssh).
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            const std::string text = korvane::cli::versionText(
                "korvane-app", std::string("Qt ") + qVersion() + " (built with " QT_VERSION_STR ")\n");
            std::fputs(text.c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            QCoreApplication core(argc, argv);
            QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
            QCommandLineParser parser;
            describeCommandLine(parser);
            parser.process(core); // prints the help and exits
        }
    }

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
    describeCommandLine(parser);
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

    korvane::theme::applyTheme(application);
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
