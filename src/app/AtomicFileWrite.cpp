#include "app/AtomicFileWrite.h"

#include "localization/L10n.h"

#include <QDir>
#include <QSaveFile>

namespace korvane {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileWriteError(L10n::format("error.save_failed", std::nullopt,
                                      {L10n::toFormatArgument(QDir::toNativeSeparators(path).toStdString()),
                                       L10n::toFormatArgument(reason.toStdString())}));
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Never fall back to writing the destination in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) fail(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(path, reason);
    }
    if (!file.commit()) fail(path, file.errorString());
}

} // namespace korvane
