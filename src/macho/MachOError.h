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

// Input that would take far more memory or work to list than its own size
// could ever justify (an export trie that spells gigabytes of names): the
// file is unreadable, and no tool should be asked to list it either.
class MachOLimitError : public MachOError {
public:
    using MachOError::MachOError;
};

} // namespace korvane::macho
