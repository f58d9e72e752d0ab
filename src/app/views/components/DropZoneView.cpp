/*
 * A card that chooses the scan input by click, keyboard or drag and drop. setState stores the
 * input URL, the scanning flag and the hint key, and refresh derives everything shown from them
 * and the drag state: enabled state, opacity, hint text and colour, the full or compact one-line
 * layout, the path label and the accessible texts. The drag handlers move dragState_ between none,
 * accepted and refused through setDragState, which restyles the card and refreshes it. A drop
 * reaches the owner's dropAction only if the enter step accepted it. The path label is elided by
 * elidePath on each refresh and whenever the label is resized.
 */
#include "app/views/components/DropZoneView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

DropZoneView::DropZoneView(LanguageSettings& language, QWidget* parent)
    : Card(parent, 14), language_(language), icon_(new QLabel(this)), hint_(new QLabel(this)),
      path_(new QLabel(this)), change_(new QPushButton(this)), rescan_(new QPushButton(this))
{
    setObjectName(QStringLiteral("dropZone"));
    // Without this the drag handlers below are never called.
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // Lets the zone take focus, so Space, Return and Enter reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    hint_->setFont(theme::textStyle(11, QFont::DemiBold));
    hint_->setWordWrap(true);
    path_->setFont(theme::textStyle(10));
    // Lets the layout shrink the label below its text's width; elidePath then shortens the text to
    // the room it really gets.
    path_->setMinimumWidth(1);
    for (QLabel* label : {icon_, hint_, path_}) {
        label->setAlignment(Qt::AlignCenter);
        // A file name is shown as it is, never as markup.
        label->setTextFormat(Qt::PlainText);
        // Clicks on the labels fall through to the zone, so mouseReleaseEvent sees them and opens
        // the file panel.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    column->addWidget(icon_);
    column->addWidget(hint_);
    // The input's line: its name, and in the compact zone the two buttons.
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(path_, 1);
    for (QPushButton* button : {change_, rescan_}) {
        button->setCursor(Qt::PointingHandCursor);
        line->addWidget(button);
    }
    column->addLayout(line);
    // Resizes of the path label are watched in eventFilter to elide the name again.
    path_->installEventFilter(this);
    connect(change_, &QPushButton::clicked, this, &DropZoneView::pickRequested);
    connect(rescan_, &QPushButton::clicked, this, &DropZoneView::rescanRequested);
    // refresh casts graphicsEffect() to this type, so it has to stay the zone's effect.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &DropZoneView::refresh);
    // Every colour that depends on the theme is set here; re-applying the current drag state last
    // gives the fill, outline and hint the new colours too.
    theme::follow(this, [this] {
        icon_->setPixmap(theme::symbolPixmap(QStringLiteral("tray.and.arrow.down"), theme::ink(1), 30));
        path_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.75))));
        for (QPushButton* button : {change_, rescan_}) {
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: 1px solid %2;"
                                                 " border-radius: 6px; padding: 3px 10px; }")
                                      .arg(theme::css(theme::ink(0.1)), theme::css(theme::ink(0.25)),
                                           theme::css(theme::ink(1))));
        }
        // The fill and outline of the drag state, and the hint's colour.
        setDragState(dragState_, dragName_);
    });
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
    // While a scan runs the locked text replaces whatever hint key was given.
    return isScanning_ ? language_.text("dropzone.locked") : language_.text(hintKey_.toStdString());
}

QString DropZoneView::inputText() const
{
    // With no input the no-file text stands in; otherwise the local path of the URL is shown.
    return inputURL_.isEmpty() ? language_.text("dropzone.no_file") : inputURL_.toLocalFile();
}

void DropZoneView::refresh()
{
    // mouseReleaseEvent and keyPressEvent check isEnabled, so disabling here blocks both ways of
    // picking during a scan; 0.75 opacity dims the card.
    setEnabled(!isScanning_);
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(isScanning_ ? 0.75 : 1.0);
    const QString dragHint = dragHintText();
    // A drag's line, when there is one, takes the place of the usual hint.
    hint_->setText(dragHint.isEmpty() ? hintText() : dragHint);
    // Style sheets and fonts are set only when they change: the dashboard
    // refreshes at every pass of the event loop while a build streams.
    const QString hintStyle = dragState_ == DragState::refused
                                  ? QStringLiteral("color: %1;").arg(theme::css(theme::orange()))
                                  : QStringLiteral("color: %1;").arg(theme::css(theme::ink(1)));
    if (hint_->styleSheet() != hintStyle) hint_->setStyleSheet(hintStyle);
    const bool compact = isCompact();
    icon_->setVisible(!compact);
    // In the compact zone the hint is hidden except during a drag, so the accepted or refused line
    // still shows.
    hint_->setVisible(!compact || !dragHint.isEmpty());
    change_->setVisible(compact);
    rescan_->setVisible(compact);
    change_->setText(language_.text("dropzone.change"));
    rescan_->setText(language_.text("dropzone.rescan"));
    path_->setAlignment(compact ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    const QFont pathFont = theme::textStyle(compact ? 10.5 : 10, compact ? QFont::DemiBold : QFont::Normal);
    if (path_->font() != pathFont) path_->setFont(pathFont);
    // elidePath reads these margins, so they are set before it runs.
    column_->setContentsMargins(compact ? QMargins(16, 6, 8, 6) : QMargins(20, 20, 20, 20));
    // The compact zone shows only the file name: for the path /tmp/in/report.txt that is
    // report.txt.
    const QString full = compact ? QFileInfo(inputURL_.toLocalFile()).fileName() : inputText();
    path_->setToolTip(inputURL_.isEmpty() ? QString() : theme::plainToolTip(inputText()));
    // Kept on the label so that elidePath can shorten it again on a resize without refresh.
    path_->setProperty("fullText", full);
    elidePath();
    setAccessibleName(language_.format("a11y.dropzone", inputText()));
    setAccessibleDescription(hint_->text());
}

void DropZoneView::elidePath()
{
    // The room is worked out from the zone's width, which is settled, rather
    // than read from the label, whose layout may still be pending.
    const QString full = path_->property("fullText").toString();
    const QMargins margins = column_->contentsMargins();
    int room = width() - margins.left() - margins.right();
    // Both buttons and the two 8-pixel gaps of the line beside the name come off. Example: a zone
    // 400 wide with compact margins 16 and 8 leaves 376; buttons of 80 and 90 leave 190, and the
    // text is elided to 186. Room is never taken below 40.
    if (isCompact()) room -= change_->sizeHint().width() + rescan_->sizeHint().width() + 2 * 8;
    // Eliding in the middle keeps both the start and the file name's end.
    path_->setText(path_->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(40, room - 4)));
}

bool DropZoneView::eventFilter(QObject* watched, QEvent* event)
{
    // The name's room changes when the buttons beside it come and go.
    if (watched == path_ && event->type() == QEvent::Resize) elidePath();
    return Card::eventFilter(watched, event);
}

bool DropZoneView::handleDrop(const QMimeData* data)
{
    // The scanning check comes first, so dropAction is never asked during a scan.
    if (isScanning_) return false;
    // No URLs or no dropAction set means the drop is refused; otherwise dropAction's answer is the
    // result.
    if (!data || !data->hasUrls() || !dropAction) return false;
    return dropAction(data);
}

void DropZoneView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the zone: pressing on it and releasing outside picks nothing.
    if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pickRequested();
}

void DropZoneView::keyPressEvent(QKeyEvent* event)
{
    // These keys are taken even while disabled, so they never reach the base class.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) emit pickRequested();
        return;
    }
    Card::keyPressEvent(event);
}

namespace {

QString firstLocalPath(const QMimeData* data)
{
    // The first local file among the URLs; remote URLs are skipped, and an empty string comes back
    // when none is local.
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

} // namespace

void DropZoneView::dragEnterEvent(QDragEnterEvent* event)
{
    // Left unaccepted here, the zone is no drop target for this drag and its drag state stays
    // unchanged.
    if (isScanning_ || !event->mimeData()->hasUrls()) return;
    const QString path = firstLocalPath(event->mimeData());
    const QString name = QFileInfo(path).fileName();
    // With no acceptsPath set, any local path is taken.
    if (!path.isEmpty() && (!acceptsPath || acceptsPath(path))) {
        event->acceptProposedAction();
        setDragState(DragState::accepted, name);
    } else {
        // Taken as a target so that the hint goes again when the drag
        // leaves; every move over the zone is then refused.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        // When the path has no file name part the whole path is shown instead.
        setDragState(DragState::refused, name.isEmpty() ? path : name);
    }
}

void DropZoneView::dragMoveEvent(QDragMoveEvent* event)
{
    // Refusing the zone's whole rectangle tells Qt that moves inside it need not be offered again.
    if (dragState_ == DragState::accepted)
        event->acceptProposedAction();
    else
        event->ignore(rect());
}

void DropZoneView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // The card's look and hint return to normal when the drag leaves.
    setDragState(DragState::none);
    Card::dragLeaveEvent(event);
}

void DropZoneView::dropEvent(QDropEvent* event)
{
    // Read before setDragState clears it.
    const bool refused = dragState_ == DragState::refused;
    setDragState(DragState::none);
    // A drop over a refused state is ignored without asking handleDrop.
    if (!refused && handleDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropZoneView::setDragState(DragState state, const QString& name)
{
    dragState_ = state;
    dragName_ = name;
    switch (state) {
    case DragState::none:
        setFill(theme::cardFill());
        setOutline(theme::ink(0.35), 1.3, true);
        break;
    case DragState::accepted:
        // The accent colour at 22% opacity.
        setFill(QColor::fromRgbF(theme::accent().redF(), theme::accent().greenF(), theme::accent().blueF(), 0.22f));
        setOutline(theme::accent(), 2.0, true);
        break;
    case DragState::refused:
        setFill(theme::ink(0.05));
        setOutline(theme::orange(), 2.0, true);
        break;
    }
    // refresh puts the drag's line in the hint and sets its colour; update repaints the new fill
    // and outline.
    refresh();
    update();
}

QString DropZoneView::dragHintText() const
{
    switch (dragState_) {
    case DragState::none: break;
    // The file's name is put into the localized accepted or refused line.
    case DragState::accepted: return language_.format("dropzone.drag_accepted", dragName_);
    case DragState::refused: return language_.format("dropzone.drag_refused", dragName_);
    }
    return {};
}

void DropZoneView::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    // The room for the name follows the zone's width, so the name is elided again.
    refresh();
}

void DropZoneView::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
}

} // namespace korvane
