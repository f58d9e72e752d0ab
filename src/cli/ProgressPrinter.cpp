#include "cli/ProgressPrinter.h"

#include "core/text/Utf8.h"
#include "localization/LocalizedIssueContent.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvane::cli {

namespace {
constexpr int barWidth = 24;
// Build tools print many lines a second; the row under the progress line
// follows them at a pace a reader can take in.
constexpr auto buildRowInterval = std::chrono::milliseconds(100);
// A tool that writes without line feeds must not grow the pending text forever.
constexpr std::size_t pendingLimit = 4096;

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::size_t terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

} // namespace

ProgressPrinter::ProgressPrinter(std::FILE* stream, Mode mode, AppLanguage language, bool echoBuildOutput)
    : stream_(stream), mode_(mode), language_(language), echoBuildOutput_(echoBuildOutput)
{
    if (mode_ == Mode::terminal) columns_ = terminalColumns(stream_);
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

std::string ProgressPrinter::displayLine(std::string_view line, std::size_t columns)
{
    std::string clean;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == 0x1b) {
            // An escape sequence: ESC [ parameters final-byte, or ESC and one byte.
            if (i + 1 < line.size() && line[i + 1] == '[') {
                i += 2;
                while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e)) ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '\t') {
            clean += ' ';
        } else if (c >= 0x80) {
            // Whole characters only, and no C1 control (U+0080 to U+009F):
            // on a terminal with 8-bit controls a lone 0x9b is CSI.
            const std::size_t length = utf8SequenceLength(line, i);
            if (length == 0) continue;
            if (!(c == 0xC2 && static_cast<unsigned char>(line[i + 1]) <= 0x9F)) clean.append(line.substr(i, length));
            i += length - 1;
        } else if (c >= 0x20 && c != 0x7f) {
            clean += static_cast<char>(c);
        }
    }
    const auto first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);

    // Cut by characters (UTF-8 lead bytes), never inside one, leaving room
    // for the ellipsis.
    const auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    if (static_cast<std::size_t>(std::count_if(clean.begin(), clean.end(), isLead)) <= columns) return clean;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (isLead(clean[i]) && ++characters == columns) return clean.substr(0, i) + "\xE2\x80\xA6";
    }
    return clean;
}

void ProgressPrinter::clearLines()
{
    if (!lineOpen_) return;
    std::fputs("\r\x1b[2K", stream_);
    if (buildRowShown_) std::fputs("\n\x1b[2K\x1b[1A", stream_);
    lineOpen_ = false;
    buildRowShown_ = false;
}

void ProgressPrinter::redraw()
{
    std::fprintf(stream_, "\r\x1b[2K%s", progressLine_.c_str());
    lineOpen_ = true;
    if (!echoBuildOutput_ && !latestLine_.empty()) {
        // The row under the progress line; then back to the start of the progress line.
        std::fprintf(stream_, "\n\x1b[2K%s\x1b[1A\r", displayLine(latestLine_, columns_ - 1).c_str());
        buildRowShown_ = true;
    }
    std::fflush(stream_);
    lastRedraw_ = std::chrono::steady_clock::now();
}

void ProgressPrinter::show(const ScanProgress& progress)
{
    std::lock_guard lock(mutex_);
    switch (mode_) {
    case Mode::silent:
        return;
    case Mode::lines:
        if (midLine_) std::fputc('\n', stream_);
        midLine_ = false;
        std::fprintf(stream_, "%s\n", describe(progress, language_, false).c_str());
        std::fflush(stream_);
        return;
    case Mode::terminal:
        progressLine_ = describe(progress, language_, true);
        redraw();
        return;
    }
}

void ProgressPrinter::buildOutput(std::string_view piece)
{
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::terminal) {
        if (!echoBuildOutput_ || piece.empty()) return;
        std::fwrite(piece.data(), 1, piece.size(), stream_);
        std::fflush(stream_);
        midLine_ = piece.back() != '\n';
        return;
    }

    pending_.append(piece);
    std::string::size_type end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (echoBuildOutput_) {
            // Complete lines scroll above the progress line.
            clearLines();
            std::fprintf(stream_, "%s\n", line.c_str());
            std::fflush(stream_);
        } else if (!isBlank(line)) {
            latestLine_ = line;
        }
    }
    if (pending_.size() > pendingLimit) pending_.erase(0, pending_.size() - pendingLimit);
    if (!echoBuildOutput_ && !isBlank(pending_)) latestLine_ = pending_;

    if (echoBuildOutput_) {
        if (!lineOpen_ && !progressLine_.empty()) redraw();
    } else if (std::chrono::steady_clock::now() - lastRedraw_ >= buildRowInterval && !progressLine_.empty()) {
        redraw();
    }
}

void ProgressPrinter::finish()
{
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::terminal) {
        clearLines();
        if (echoBuildOutput_ && !pending_.empty()) std::fprintf(stream_, "%s\n", pending_.c_str());
        pending_.clear();
        latestLine_.clear();
        std::fflush(stream_);
    } else if (midLine_) {
        std::fputc('\n', stream_);
        midLine_ = false;
        std::fflush(stream_);
    }
}

} // namespace korvane::cli
