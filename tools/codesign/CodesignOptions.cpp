#include "codesign/CodesignOptions.h"

namespace korvane::codesign {

const char* const kUsage =
    "Usage: codesign -d [-v...] [--entitlements :-] [-a ARCH] PATH...\n"
    "Displays the embedded code signature of a bundle or a Mach-O file.\n"
    "  -d, --display              display the signature (the only operation)\n"
    "  -v, --verbose[=N]          more detail; repeat (-dvv) for the signing authorities\n"
    "  --entitlements :-          print the entitlements property list on standard output\n"
    "  -a, --architecture ARCH    show this slice of a universal file\n"
    "Exit status: 0 shown, 1 not signed or unreadable, 2 usage error.\n";

namespace {

void entitlementsTarget(CodesignOptions& options, const std::string& target)
{
    if (target != ":-" && target != "-") {
        throw UsageError("--entitlements: only standard output (':-' or '-') is supported, not '" + target + "'");
    }
    options.entitlements = true;
}

} // namespace

CodesignOptions CodesignOptions::parse(const std::vector<std::string>& arguments)
{
    CodesignOptions options;
    bool display = false;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](const std::string& name) -> std::string {
            if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
            return arguments[++i];
        };
        if (endOfOptions || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
        } else if (argument == "--") {
            endOfOptions = true;
        } else if (argument == "--display") {
            display = true;
        } else if (argument == "--verbose") {
            ++options.verbosity;
        } else if (argument.rfind("--verbose=", 0) == 0) {
            const std::string level = argument.substr(10);
            if (level.empty() || level.size() > 2 || level.find_first_not_of("0123456789") != std::string::npos) {
                throw UsageError("--verbose: '" + level + "' is not a verbosity level");
            }
            options.verbosity = std::stoi(level);
        } else if (argument == "--entitlements") {
            entitlementsTarget(options, value(argument));
        } else if (argument.rfind("--entitlements=", 0) == 0) {
            entitlementsTarget(options, argument.substr(15));
        } else if (argument == "--architecture" || argument == "-a") {
            options.architecture = value(argument);
        } else if (argument.rfind("--", 0) == 0) {
            throw UsageError("unrecognized option '" + argument + "'");
        } else {
            // Clustered single-letter options: -d, -v, -dvv, -dvvv.
            for (std::size_t k = 1; k < argument.size(); ++k) {
                switch (argument[k]) {
                case 'd': display = true; break;
                case 'v': ++options.verbosity; break;
                default:
                    throw UsageError(std::string("unrecognized option '-") + argument[k] +
                                     "' (only display, -d, is supported)");
                }
            }
        }
    }
    if (!display) throw UsageError("no operation: only display (-d) is supported");
    if (options.paths.empty()) throw UsageError("no path given");
    return options;
}

} // namespace korvane::codesign
