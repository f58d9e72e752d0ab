#pragma once

#include "core/models/ScanProgress.h"
#include "localization/AppLanguage.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace korvane::cli {

// Shows scan progress on standard error: on a terminal one line that is
// rewritten in place with the stage and a bar, with the latest line of build
// output under it while a project builds; elsewhere one plain line per stage,
// so logs stay readable. With `echoBuildOutput` the build output itself is
// copied to the stream instead (above the progress line on a terminal).
class ProgressPrinter {
public:
    enum class Mode { silent, terminal, lines };

    ProgressPrinter(std::FILE* stream, Mode mode, AppLanguage language, bool echoBuildOutput = false);
    ~ProgressPrinter();

    void show(const ScanProgress& progress);
    // One piece of build output, as the build tool wrote it; from any thread.
    void buildOutput(std::string_view piece);
    // Clears the in-place lines so that what follows starts at column 0.
    void finish();

    // The line shown for one notice, without control characters.
    static std::string describe(const ScanProgress& progress, AppLanguage language, bool withBar);

    // A line of tool output made safe to show on one terminal row: control
    // characters (escape sequences included) become spaces or are dropped,
    // ends are trimmed, and it is cut to `columns` characters with "…".
    static std::string displayLine(std::string_view line, std::size_t columns);

private:
    void redraw();
    void clearLines();

    std::FILE* stream_;
    Mode mode_;
    AppLanguage language_;
    bool echoBuildOutput_;
    std::size_t columns_ = 80;

    std::mutex mutex_;
    std::string progressLine_;
    std::string pending_;    // build output after its last line feed
    std::string latestLine_; // what the row under the progress line shows
    bool lineOpen_ = false;
    bool buildRowShown_ = false;
    bool midLine_ = false; // echoed build output did not end with a line feed
    std::chrono::steady_clock::time_point lastRedraw_{};
};

} // namespace korvane::cli
