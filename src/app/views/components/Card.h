#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>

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
    QColor fill_;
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
