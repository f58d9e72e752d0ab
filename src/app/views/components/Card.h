#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>

#include <optional>

class QPainter;
class QTextLayout;

namespace korvane {

// A rounded panel with a translucent fill and an optional outline; the
// cards, pills and badges of every screen.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, double radius = 14);
    void setFill(const QColor& fill);
    void setOutline(const QColor& outline, double width = 1.0, bool dashed = false);
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawShape(QPainter& painter, const QColor& fill) const;

    // Unset: the theme's card fill, whichever scheme is shown.
    std::optional<QColor> fill_;
    QColor outline_ = Qt::transparent;
    double outlineWidth_ = 1.0;
    bool dashed_ = false;
    double radius_;
};

// A label that reports clicks: the texts a finding lets the user copy.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A clickable label whose plain text wraps at word boundaries, and anywhere
// inside a word too long for a line, so that a long path never widens what
// holds it.
class WrappingLabel : public ClickableLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at this width; the height it takes.
    qreal layOut(QTextLayout& layout, qreal width) const;
};

// A one-line plain-text label that elides in the middle to its width and
// shows the whole text in its tooltip; selectable with the mouse.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
};

// A capsule of text (and optionally a symbol) in a colour: count pills and
// the risk verdict badge.
class Capsule : public Card {
    Q_OBJECT
public:
    explicit Capsule(QWidget* parent = nullptr);
    void set(const QString& text, const QColor& color, const QString& symbol = {},
             double fillOpacity = 0.15, double outlineOpacity = 0.3);
    QString text() const;
    QString symbol() const { return symbol_; }

private:
    QLabel* icon_;
    QLabel* label_;
    QString symbol_;
};

} // namespace korvane
