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
// controls draw none, so the ring is drawn here once for all of them. It
// shows once the keyboard is used (a key press, or focus moved by Tab or a
// shortcut) and hides at a mouse press, as a browser's :focus-visible does:
// the focus a window gets when it opens is not ringed until a key is pressed.
class FocusRing : public QObject {
    Q_OBJECT
public:
    static constexpr int gap = 1;   // pixels between the widget and the ring
    static constexpr int width = 2; // the ring's own width

    // One per application; made by theme::applyTheme.
    static void install(QApplication& application);
    // The overlay drawing the ring for a window, if it has one.
    static QWidget* overlayOf(const QWidget* window);

    void setKeyboardMode(bool keyboard);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void focusChanged(QWidget* old, QWidget* now);
    void follow(QWidget* widget);
    void place();

    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    bool keyboard_ = false;
};

} // namespace korvane
