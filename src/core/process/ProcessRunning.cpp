/*
 * Builds the display text of a run, joins its two output streams, and turns a run that a budget
 * ended into a ToolLimitError whose message ends with the last line of standard error, where the
 * runner writes its limit line.
 */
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

// A line feed goes between the two even when standardOutput already ends in one, so "a\n" and "b"
// give "a\n\nb".
std::string ProcessOutput::merged() const
{
    if (standardOutput.empty()) return standardError;
    if (standardError.empty()) return standardOutput;
    return standardOutput + '\n' + standardError;
}

namespace {

std::string limitMessage(const ProcessOutput& output)
{
    const std::string_view error = output.standardError;
    // The runner's own line is the last one.
    std::string_view line = error;
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // For "warn\nkorvane: stopped nm ...\n", trailing line feeds go first, then everything up to
    // the last remaining line feed, leaving "korvane: stopped nm ...".
    if (const auto at = line.rfind('\n'); at != std::string_view::npos) line.remove_prefix(at + 1);
    std::string text = "cannot inspect a binary: " + output.command;
    // An empty standard error leaves only the command in the message.
    if (!line.empty()) text += ": " + std::string(line);
    return text;
}

} // namespace

ToolLimitError::ToolLimitError(const ProcessOutput& output) : std::runtime_error(limitMessage(output)) {}

const ProcessOutput& requireWithinLimits(const ProcessOutput& output)
{
    if (output.limit != ProcessOutput::Limit::none) throw ToolLimitError(output);
    return output;
}

} // namespace korvane
