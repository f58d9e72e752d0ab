/*
 * Paints rounded translucent panels and provides the labels used on them. Card keeps fill,
 * outline, width, dash and radius, and each setter calls update. paintEvent renders each distinct
 * size, pixel ratio and look once into QPixmapCache, then draws that picture. An unset fill is
 * resolved to theme::cardFill at paint time, so a scheme change produces a new cache key.
 * WrappingLabel uses the same QTextLayout pass to answer heightForWidth and to paint, so the
 * measured and drawn heights agree. ElidingLabel keeps the full text apart from the shown one and
 * elides again on every resize. Capsule is a fully rounded Card holding an optional icon and a
 * label.
 */
#include "app/views/components/Card.h"

#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace korvane {

Card::Card(QWidget* parent, double radius) : QFrame(parent), radius_(radius) {}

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
    // Stroking an antialiased rounded outline costs far more than drawing a
    // picture, and a list's cards mostly share their size and colours: each
    // look is drawn once, into a pixmap kept in Qt's bounded cache.
    const QColor fill = fill_.value_or(theme::cardFill());
    const qreal ratio = devicePixelRatioF();
    // Every input to drawShape is in the key, so two cards share a picture only when they would
    // draw identically.
    const QString key = QStringLiteral("korvane-card|%1x%2@%3|%4|%5|%6|%7|%8")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(fill.rgba())
                            .arg(outline_.rgba())
                            .arg(outlineWidth_)
                            .arg(int(dashed_))
                            .arg(radius_);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // qCeil makes a fractional ratio still cover every device pixel: 101 pixels at 1.5 gives
        // 152.
        picture = QPixmap(QSize(qCeil(width() * ratio), qCeil(height() * ratio)));
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        drawShape(painter, fill);
        painter.end();
        QPixmapCache::insert(key, picture);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

void Card::drawShape(QPainter& painter, const QColor& fill) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the path, so half the pen width is inset to keep it inside the
    // widget; a 2-pixel outline insets 1 on each side. With no visible outline the fill reaches
    // the edges.
    const double inset = outline_.alpha() > 0 ? outlineWidth_ / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The radius is capped at half the shorter side, so a Capsule's 100 on a box 20 high becomes
    // 10 and gives round ends.
    const double radius = std::min(radius_, std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
    if (outline_.alpha() > 0) {
        QPen pen(outline_, outlineWidth_);
        // Dash lengths are in units of pen width, so dividing by the width gives 6-pixel dashes
        // and gaps at any width.
        if (dashed_) pen.setDashPattern({6 / outlineWidth_, 6 / outlineWidth_});
        painter.setPen(pen);
        painter.drawPath(path);
    }
}

WrappingLabel::WrappingLabel(QWidget* parent) : ClickableLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal height = 0;
    const qreal leading = fontMetrics().leading();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width is kept at 1 or more, so a collapsed widget's zero or negative width still
        // produces lines.
        line.setLineWidth(std::max<qreal>(1, width));
        // Leading is added only between lines, never above the first.
        if (height > 0) height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QString shown = text();
    // QTextLayout breaks lines at QChar::LineSeparator and not at newlines, so each newline is
    // converted. paintEvent does the same, so both measure identical text.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown);
    const qreal height = layOut(layout, width - margins.left() - margins.right());
    // Empty text still gets one font line of height; the margins are added on top.
    return int(std::ceil(std::max<qreal>(height, fontMetrics().height()))) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the text on one line, up to a readable measure; the layout
    // gives it the width there is and asks for the height.
    const QMargins margins = contentsMargins();
    // Capped at 480: a 900-pixel line asks for 480 wide and the height of its wrap at that width.
    const int natural = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 1;
    const int width = std::min(natural, 480);
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const { return {1, fontMetrics().height()}; }

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box = contentsRect();
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown);
    layOut(layout, box.width());
    // The pen is the palette's foreground in the active or disabled group, which lets
    // setTextColor's palette colours reach the painted text.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, box.topLeft());
}

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The ignored horizontal policy means long text never demands width; the layout decides it and
    // elide fits the text to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString& text)
{
    fullText_ = text;
    setToolTip(theme::plainToolTip(text));
    elide();
}

QSize ElidingLabel::minimumSizeHint() const { return {1, QLabel::minimumSizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide()
{
    const QMargins margins = contentsMargins();
    // 2 more pixels are kept clear, and the width never drops below 1.
    const int width = std::max(1, this->width() - margins.left() - margins.right() - 2);
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width);
    // setText runs only when the elided result actually changes.
    if (shown != text()) setText(shown);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Emits only when the release happens inside the label, so a press dragged out does not count
    // as a click.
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
    label_->setTextFormat(Qt::PlainText);
    label_->setText(text);
    label_->setFont(theme::textStyle(9, QFont::Bold));
    // On a near-solid fill of the colour the text is dark; on a tint it is light.
    theme::setTextColor(label_, fillOpacity >= 0.5 ? theme::onColor() : theme::ink(0.92));
    QColor fill = color;
    fill.setAlphaF(float(fillOpacity));
    QColor outline = color;
    outline.setAlphaF(float(outlineOpacity));
    setFill(fill);
    setOutline(outline, 1.0);
    if (symbol.isEmpty()) {
        icon_->hide();
    } else {
        // The icon is drawn in the full colour at 12 pixels, not in the faded fill.
        icon_->setPixmap(theme::symbolPixmap(symbol, color, 12));
        icon_->show();
    }
}

QString Capsule::text() const { return label_->text(); }

} // namespace korvane
