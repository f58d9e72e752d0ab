#pragma once

#include "core/models/ScanProgress.h"
#include "localization/AppLanguage.h"

#include <cstdio>
#include <string>

namespace korvane::cli {

// Shows scan progress on standard error: on a terminal one line that is
// rewritten in place with the stage and a bar; elsewhere one plain line per
// stage, so logs stay readable.
class ProgressPrinter {
public:
    enum class Mode { silent, terminal, lines };

    ProgressPrinter(std::FILE* stream, Mode mode, AppLanguage language);
    ~ProgressPrinter();

    void show(const ScanProgress& progress);
    // Clears the in-place line so that what follows starts at column 0.
    void finish();

    // The line shown for one notice, without control characters.
    static std::string describe(const ScanProgress& progress, AppLanguage language, bool withBar);

private:
    std::FILE* stream_;
    Mode mode_;
    AppLanguage language_;
    bool lineOpen_ = false;
};

} // namespace korvane::cli
