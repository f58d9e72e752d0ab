#include "app/views/components/Card.h"

#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace korvane {

Card::Card(QWidget* parent, double radius) : QFrame(parent), fill_(theme::white(0.08)), radius_(radius) {}

void Card::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

void Card::setOutline(const QColor& outline, double width, bool dashed)
{
    outline_ = outline;
    outlineWidth_ = width;
    dashed_ = dashed;
    update();
}

void Card::setRadius(double radius)
{
    radius_ = radius;
    update();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = outline_.alpha() > 0 ? outlineWidth_ / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = std::min(radius_, std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill_);
    if (outline_.alpha() > 0) {
        QPen pen(outline_, outlineWidth_);
        if (dashed_) pen.setDashPattern({6 / outlineWidth_, 6 / outlineWidth_});
        painter.setPen(pen);
        painter.drawPath(path);
    }
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

Capsule::Capsule(QWidget* parent) : Card(parent, 100), icon_(new QLabel(this)), label_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 3, 9, 3);
    row->setSpacing(5);
    row->addWidget(icon_);
    row->addWidget(label_);
    icon_->hide();
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Capsule::set(const QString& text, const QColor& color, const QString& symbol, double fillOpacity,
                  double outlineOpacity)
{
    symbol_ = symbol;
    label_->setText(text);
    label_->setFont(theme::textStyle(9, QFont::Bold));
    theme::setTextColor(label_, theme::white(0.92));
    QColor fill = color;
    fill.setAlphaF(float(fillOpacity));
    QColor outline = color;
    outline.setAlphaF(float(outlineOpacity));
    setFill(fill);
    setOutline(outline, 1.0);
    if (symbol.isEmpty()) {
        icon_->hide();
    } else {
        icon_->setPixmap(theme::symbolPixmap(symbol, color, 12));
        icon_->show();
    }
}

QString Capsule::text() const { return label_->text(); }

} // namespace korvane
