#include "app/views/FocusRing.h"

#include "app/views/Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace korvane {

namespace {

class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(theme::focusRing(), FocusRing::width);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal half = FocusRing::width / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 5, 5);
    }
};

// Where the ring may be drawn: a widget inside a scrolled area shows only
// within the area's viewport, and its ring just around that (a control as
// wide as the viewport keeps its sides).
QRect visibleArea(const QWidget* widget, const QWidget* window)
{
    QRect area = window->rect();
    const int out = FocusRing::gap + FocusRing::width;
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        const auto* scroller = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (scroller && scroller->viewport() == w)
            area &= QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-out, -out, out, out);
    }
    return area;
}

// Sees every focus-in, key and mouse press of the application (a focus-in
// before the application says the focus changed: only the event carries the
// reason). The ring shows once the keyboard is in use and hides at a click.
class ReasonWatcher : public QObject {
public:
    explicit ReasonWatcher(FocusRing* ring) : QObject(ring), ring_(ring) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::MouseFocusReason)
                ring_->setKeyboardMode(false);
            else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason)
                ring_->setKeyboardMode(true);
            break;
        }
        case QEvent::KeyPress: ring_->setKeyboardMode(true); break;
        case QEvent::MouseButtonPress: ring_->setKeyboardMode(false); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FocusRing* ring_;
};

} // namespace

void FocusRing::install(QApplication& application)
{
    if (application.findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto* ring = new FocusRing(&application);
    application.installEventFilter(new ReasonWatcher(ring));
    connect(&application, &QApplication::focusChanged, ring, &FocusRing::focusChanged);
}

QWidget* FocusRing::overlayOf(const QWidget* window)
{
    return window ? window->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly) : nullptr;
}

FocusRing::FocusRing(QObject* parent) : QObject(parent) {}

void FocusRing::setKeyboardMode(bool keyboard)
{
    if (keyboard == keyboard_) return;
    keyboard_ = keyboard;
    place();
}

void FocusRing::focusChanged(QWidget*, QWidget* now)
{
    follow(now);
}

void FocusRing::follow(QWidget* widget)
{
    for (const QPointer<QWidget>& w : watched_) {
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    if (target_ && target_ != widget) {
        if (QWidget* overlay = overlayOf(target_->window())) overlay->hide();
    }
    target_ = widget;
    if (!widget || widget->isWindow()) return;
    // Moves and resizes of the widget or of anything holding it move the ring.
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
    place();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange: place(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::place()
{
    QWidget* widget = target_;
    if (!widget) return;
    QWidget* window = widget->window();
    QWidget* overlay = overlayOf(window);
    if (!overlay) overlay = new RingOverlay(window);
    if (!keyboard_ || !widget->isVisible()) {
        overlay->hide();
        return;
    }
    const int out = gap + width;
    const QRect box = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-out, -out, out, out);
    const QRect shown = box & visibleArea(widget, window);
    if (shown.isEmpty()) {
        overlay->hide();
        return;
    }
    overlay->setGeometry(box);
    // Only the ring covers anything, and only where the widget can be seen.
    QRegion ring = QRegion(overlay->rect()) - QRegion(overlay->rect().adjusted(width, width, -width, -width));
    ring &= QRegion(shown.translated(-box.topLeft()));
    overlay->setMask(ring);
    overlay->raise();
    overlay->show();
    overlay->update();
}

} // namespace korvane
