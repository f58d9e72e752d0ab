#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QApplication;

namespace korvane {

// The keyboard focus drawn the same way on every control, Qt's own and ours:
// a ring in theme::focusRing() two pixels wide, a pixel outside the focused
// widget, on a small overlay child of its window that lets every mouse event
// through. The screens' style sheets drop Qt's focus frames, and custom
// controls draw none, so the ring is drawn here once for all of them. It is
// shown when the focus came from the keyboard or the program and hidden when
// a click moved it.
class FocusRing : public QObject {
    Q_OBJECT
public:
    static constexpr int gap = 1;   // pixels between the widget and the ring
    static constexpr int width = 2; // the ring's own width

    // One per application; made by theme::applyDarkTheme.
    static void install(QApplication& application);
    // The overlay drawing the ring for a window, if it has one.
    static QWidget* overlayOf(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void focusChanged(QWidget* old, QWidget* now);
    void follow(QWidget* widget);
    void place();

    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    bool keyboard_ = true;
};

} // namespace korvane
