#pragma once

#include "app/views/components/Card.h"

#include <QUrl>

#include <functional>

class QMimeData;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class LanguageSettings;

// The dashed zone that chooses the input: a click opens the file panel, a
// dropped file URL becomes the input. Both are refused while a scan runs.
// Once an input is chosen the zone shrinks to one line: the input's name,
// Change… and Scan Again.
class DropZoneView : public Card {
    Q_OBJECT
public:
    DropZoneView(LanguageSettings& language, QWidget* parent = nullptr);

    void setState(const QUrl& inputURL, bool isScanning, const QString& hintKey);

    // Asked with the dropped data once the drop passes the scanning check.
    std::function<bool(const QMimeData*)> dropAction;

    // Whether a dragged file could be an input; asked while the drag is over
    // the zone, so a file of another type is refused before it is dropped.
    std::function<bool(const QString& path)> acceptsPath;

    // The drop handler: false while scanning, before dropAction is asked.
    bool handleDrop(const QMimeData* data);

    QString hintText() const;
    // A drag over the zone: none, a file it takes (highlighted) or one it
    // refuses (an inline hint says so).
    enum class DragState { none, accepted, refused };
    DragState dragState() const { return dragState_; }
    // The line shown during a drag (empty without one).
    QString dragHintText() const;
    QString inputText() const;
    bool isCompact() const { return !inputURL_.isEmpty(); }
    QPushButton* changeButton() const { return change_; }
    QPushButton* rescanButton() const { return rescan_; }

signals:
    void pickRequested();
    void rescanRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void setDragState(DragState state, const QString& name = {});
    void elidePath();

    LanguageSettings& language_;
    QLabel* icon_;
    QLabel* hint_;
    QLabel* path_;
    QPushButton* change_;
    QPushButton* rescan_;
    QVBoxLayout* column_;
    QUrl inputURL_;
    bool isScanning_ = false;
    QString hintKey_;
    DragState dragState_ = DragState::none;
    QString dragName_;
};

} // namespace korvane
