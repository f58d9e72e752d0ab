#pragma once

#include "app/FilePanels.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace korvane {

// True for a folder that stands for one item: an .app bundle, an .xcodeproj
// or an .xcworkspace (extension in any letter case).
bool isPackageFolder(const QString& path);

// The open panel for a scan input. Any file may be chosen; a package folder
// is chosen as one item, whether it is selected and opened, typed in the name
// field, or double-clicked (which would otherwise enter it).
class InputItemDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit InputItemDialog(QWidget* parent = nullptr);

    // The chosen item once the dialog was accepted; empty otherwise.
    QString chosenPath() const { return chosenPath_; }

    void accept() override;

private:
    void choose(const QString& path);

    QString chosenPath_;
};

// The panels of the desktop: QFileDialog, modal over the given window.
class QtFilePanels final : public FilePanels {
public:
    explicit QtFilePanels(QWidget* window = nullptr) : window_(window) {}

    void setWindow(QWidget* window) { window_ = window; }

    std::optional<QString> chooseInputItem() override;
    std::optional<QString> chooseSaveLocation(const SavePanelRequest& request) override;

private:
    QPointer<QWidget> window_;
    QString lastFolder_;
};

} // namespace korvane
