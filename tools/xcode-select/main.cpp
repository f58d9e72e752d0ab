// Korvane's xcode-select for machines without Xcode: -p prints the developer
// folder ($DEVELOPER_DIR when set, else the folder of Korvane's stand-ins);
// there is nothing to switch or install here. Exit statuses: 0 success,
// 1 an action this machine cannot perform, 64 usage.
#include "xcodeproject/DeveloperDirectory.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: xcode-select [options]\n"
    "\n"
    "Print the path of the active developer directory (Korvane's stand-ins on this machine).\n"
    "\n"
    "Options:\n"
    "  -h, --help                  print this help message and exit\n"
    "  -p, --print-path            print the path of the active developer directory\n"
    "  -v, --version               print the xcode-select version\n";

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() != 1) {
        std::cerr << "xcode-select: error: " << (arguments.empty() ? "no command option given" : "give one option only")
                  << "\n\n" << kUsage;
        return 64;
    }
    const std::string& a = arguments.front();
    if (a == "-p" || a == "--print-path" || a == "-print-path") {
        std::cout << korvane::xcode::developerDirectory().string() << "\n";
        return 0;
    }
    if (a == "-h" || a == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (a == "-v" || a == "--version" || a == "-version") {
        std::cout << "xcode-select version " << korvane::xcode::kStandInVersion << " (Korvane stand-in).\n";
        return 0;
    }
    if (a == "-s" || a == "--switch" || a == "-switch" || a == "-r" || a == "--reset" || a == "--install" ||
        a == "--install-path") {
        std::cerr << "xcode-select: error: '" << a
                  << "' is not available: this machine has no Xcode, only Korvane's stand-ins (set DEVELOPER_DIR to "
                     "name another developer folder)\n";
        return 1;
    }
    std::cerr << "xcode-select: error: unknown option '" << a << "'\n\n" << kUsage;
    return 64;
}
