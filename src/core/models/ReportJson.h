#pragma once

#include "core/models/ScanReport.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// Raised by decodeReport. The message names the offending key (as a path such
// as "issues[2].severity") and the reason.
class ReportDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exported report: pretty-printed, keys sorted, a backslash before every
// forward slash, an absent issueCode left out. No trailing newline.
std::string encodeReport(const ScanReport& report);

// Strict decoder of the same form. Every key is required except issueCode,
// which may be missing or null.
ScanReport decodeReport(std::string_view json);

} // namespace korvane
