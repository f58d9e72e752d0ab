#pragma once

#include <stdexcept>
#include <string>

namespace korvane::macho {

// Input the reader refuses: truncated, inconsistent or past a hard cap. The
// message says what is wrong and where (a byte offset, a command index).
class MachOError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane::macho
