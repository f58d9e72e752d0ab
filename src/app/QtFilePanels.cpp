#include "app/QtFilePanels.h"

#include "app/PathExtension.h"
#include "localization/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace korvane {

namespace {

void useWidgetDialogOffMacOS(QFileDialog& dialog)
{
#ifndef Q_OS_MACOS
    // Only the widget-based dialog lets us take a package folder as one item;
    // the macOS panel does that by itself.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
#else
    Q_UNUSED(dialog);
#endif
}

} // namespace

bool isPackageFolder(const QString& path)
{
    const QString extension = lowercasePathExtension(path);
    if (extension != u"app" && extension != u"xcodeproj" && extension != u"xcworkspace") return false;
    return QFileInfo(path).isDir();
}

InputItemDialog::InputItemDialog(QWidget* parent) : QFileDialog(parent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    useWidgetDialogOffMacOS(*this);
    // Double-clicking a folder enters it before any hook sees the click; a
    // package folder entered that way is the user's choice.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& directory) {
        if (isVisible() && isPackageFolder(directory)) choose(directory);
    });
}

void InputItemDialog::accept()
{
    const QStringList selected = selectedFiles();
    if (selected.size() == 1 && isPackageFolder(selected.first())) {
        choose(selected.first());
        return;
    }
    QFileDialog::accept();
    if (result() == QDialog::Accepted) chosenPath_ = selectedFiles().value(0);
}

void InputItemDialog::choose(const QString& path)
{
    chosenPath_ = QDir::cleanPath(path);
    QFileDialog::done(QDialog::Accepted);
}

std::optional<QString> QtFilePanels::chooseInputItem()
{
    InputItemDialog dialog(window_);
    if (!lastFolder_.isEmpty()) dialog.setDirectory(lastFolder_);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().isEmpty()) return std::nullopt;
    lastFolder_ = QFileInfo(dialog.chosenPath()).absolutePath();
    return dialog.chosenPath();
}

std::optional<QString> QtFilePanels::chooseSaveLocation(const SavePanelRequest& request)
{
    QFileDialog dialog(window_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    useWidgetDialogOffMacOS(dialog);
    switch (request.contentType) {
    case SaveContentType::json:
        dialog.setNameFilter(QString::fromStdString(L10n::text("file.filter.json")));
        dialog.setDefaultSuffix(QStringLiteral("json"));
        break;
    case SaveContentType::plainText:
        dialog.setNameFilter(QString::fromStdString(L10n::text("file.filter.text")));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    case SaveContentType::html:
        dialog.setNameFilter(QString::fromStdString(L10n::text("file.filter.html")));
        dialog.setDefaultSuffix(QStringLiteral("html"));
        break;
    }
    dialog.setDirectory(lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_);
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QString path = dialog.selectedFiles().value(0);
    if (path.isEmpty()) return std::nullopt;
    lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

} // namespace korvane
