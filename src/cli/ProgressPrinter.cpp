#include "cli/ProgressPrinter.h"

#include "localization/LocalizedIssueContent.h"

#include <algorithm>
#include <cmath>

namespace korvane::cli {

namespace {
constexpr int barWidth = 24;
}

ProgressPrinter::ProgressPrinter(std::FILE* stream, Mode mode, AppLanguage language)
    : stream_(stream), mode_(mode), language_(language)
{
}

ProgressPrinter::~ProgressPrinter() { finish(); }

std::string ProgressPrinter::describe(const ScanProgress& progress, AppLanguage language, bool withBar)
{
    const double fraction = std::clamp(progress.fraction, 0.0, 1.0);
    const int percent = static_cast<int>(std::lround(fraction * 100.0));
    std::string percentText = std::to_string(percent) + "%";
    percentText.insert(0, 4 - std::min<std::size_t>(4, percentText.size()), ' ');

    std::string line;
    if (withBar) {
        const int filled = static_cast<int>(std::lround(fraction * barWidth));
        line += "[";
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(barWidth - filled), '-');
        line += "] ";
    }
    line += percentText + "  " + localizedProgressStage(progress.stage, language);
    return line;
}

void ProgressPrinter::show(const ScanProgress& progress)
{
    switch (mode_) {
    case Mode::silent:
        return;
    case Mode::lines:
        std::fprintf(stream_, "%s\n", describe(progress, language_, false).c_str());
        break;
    case Mode::terminal:
        // Carriage return and erase-line, then the new state.
        std::fprintf(stream_, "\r\x1b[2K%s", describe(progress, language_, true).c_str());
        lineOpen_ = true;
        break;
    }
    std::fflush(stream_);
}

void ProgressPrinter::finish()
{
    if (mode_ == Mode::terminal && lineOpen_) {
        std::fputs("\r\x1b[2K", stream_);
        std::fflush(stream_);
        lineOpen_ = false;
    }
}

} // namespace korvane::cli
