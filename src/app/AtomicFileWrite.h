#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace korvane {

// A file that could not be saved; the message names the file and the reason.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the bytes to a temporary file beside the destination, flushes it to
// disk and renames it over the destination, so that a failed write leaves an
// older file as it was and never a truncated one. Throws FileWriteError.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace korvane
