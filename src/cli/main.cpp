#include "cli/CliApp.h"
#include "core/process/RuntimeEnvironment.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    korvane::RuntimeEnvironment::returnLargeBlocksToTheSystem();
    std::vector<std::string> arguments(argv + 1, argv + argc);

    korvane::cli::Terminal terminal;
    terminal.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    terminal.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    terminal.colourAllowed = !(noColour && *noColour) && !(term && std::strcmp(term, "dumb") == 0);

    return korvane::cli::runKorvane(arguments, terminal);
}
