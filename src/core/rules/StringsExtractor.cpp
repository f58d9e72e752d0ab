#include "core/rules/StringsExtractor.h"

#include <system_error>

namespace korvane::StringsExtractor {

ProcessInvocation invocation(const DeveloperTools& tools, const std::filesystem::path& binary)
{
    // A relative path is anchored at the working folder so that a name
    // starting with "-" reaches the tool as a file, not as an option.
    std::filesystem::path target = binary;
    if (target.is_relative()) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(binary, ec);
        target = ec ? std::filesystem::path(".") / binary : absolute;
    }
    return ProcessInvocation{
        .executable = tools.strings,
        .arguments = {target.string()},
    };
}

std::shared_ptr<const ProcessOutput> run(ProcessRunning& runner, const DeveloperTools& tools,
                                         const std::filesystem::path& binary)
{
    auto output = runner.runShared(invocation(tools, binary));
    requireWithinLimits(*output);
    return output;
}

} // namespace korvane::StringsExtractor
