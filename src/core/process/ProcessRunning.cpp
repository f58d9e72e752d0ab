#include "core/process/ProcessRunning.h"

namespace korvane {

std::string ProcessInvocation::commandText() const
{
    std::string text = executable.string();
    for (const std::string& argument : arguments) {
        text += ' ';
        text += argument;
    }
    return text;
}

std::string ProcessOutput::merged() const
{
    if (standardOutput.empty()) return standardError;
    if (standardError.empty()) return standardOutput;
    return standardOutput + '\n' + standardError;
}

} // namespace korvane
