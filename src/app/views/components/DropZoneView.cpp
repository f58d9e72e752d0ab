#include "app/views/components/DropZoneView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QVBoxLayout>

namespace korvane {

DropZoneView::DropZoneView(LanguageSettings& language, QWidget* parent)
    : Card(parent, 14), language_(language), icon_(new QLabel(this)), hint_(new QLabel(this)),
      path_(new QLabel(this))
{
    setObjectName(QStringLiteral("dropZone"));
    setFill(theme::white(0.08));
    setOutline(theme::white(0.35), 1.3, true);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    icon_->setPixmap(theme::symbolPixmap(QStringLiteral("tray.and.arrow.down"), theme::white(1), 30));
    hint_->setFont(theme::textStyle(11, QFont::DemiBold));
    hint_->setStyleSheet(QStringLiteral("color: white;"));
    hint_->setWordWrap(true);
    path_->setFont(theme::textStyle(10));
    path_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::white(0.75))));
    path_->setMinimumWidth(1);
    for (QLabel* label : {icon_, hint_, path_}) {
        label->setAlignment(Qt::AlignCenter);
        // A file name is shown as it is, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &DropZoneView::refresh);
    refresh();
}

void DropZoneView::setState(const QUrl& inputURL, bool isScanning, const QString& hintKey)
{
    inputURL_ = inputURL;
    isScanning_ = isScanning;
    hintKey_ = hintKey;
    refresh();
}

QString DropZoneView::hintText() const
{
    return isScanning_ ? language_.text("dropzone.locked") : language_.text(hintKey_.toStdString());
}

QString DropZoneView::inputText() const
{
    return inputURL_.isEmpty() ? language_.text("dropzone.no_file") : inputURL_.toLocalFile();
}

void DropZoneView::refresh()
{
    setEnabled(!isScanning_);
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(isScanning_ ? 0.75 : 1.0);
    hint_->setText(hintText());
    const QString full = inputText();
    path_->setToolTip(inputURL_.isEmpty() ? QString() : theme::plainToolTip(full));
    const int width = std::max(40, path_->width());
    path_->setText(path_->fontMetrics().elidedText(full, Qt::ElideMiddle, width));
    setAccessibleName(language_.format("a11y.dropzone", full));
    setAccessibleDescription(hint_->text());
}

bool DropZoneView::handleDrop(const QMimeData* data)
{
    if (isScanning_) return false;
    if (!data || !data->hasUrls() || !dropAction) return false;
    return dropAction(data);
}

void DropZoneView::mouseReleaseEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pickRequested();
}

void DropZoneView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) emit pickRequested();
        return;
    }
    Card::keyPressEvent(event);
}

void DropZoneView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isScanning_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DropZoneView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isScanning_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DropZoneView::dropEvent(QDropEvent* event)
{
    if (handleDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropZoneView::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    refresh();
}

void DropZoneView::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
}

} // namespace korvane
