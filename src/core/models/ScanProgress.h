#pragma once

#include <string>

namespace korvane {

// A progress notice: the English stage text (localized for display by its
// text) and the share of the scan done, 0.0 to 1.0.
struct ScanProgress {
    std::string stage;
    double fraction = 0.0;

    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

} // namespace korvane
