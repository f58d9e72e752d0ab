#pragma once

#include "app/Notifier.h"

#include <QDBusMessage>

namespace korvane {

// Notifications through the desktop's notification service on the session
// bus (org.freedesktop.Notifications). Without a session bus, or with no
// service answering, nothing is shown and nothing fails.
class DesktopNotifier final : public Notifier {
public:
    // The freedesktop service grants every client; there is nothing to ask.
    void requestPermission() override {}

    // QGuiApplication::applicationState() is Qt::ApplicationActive.
    bool isApplicationActive() const override;

    void send(const QString& title, const QString& body) override;

    // The Notify call send() puts on the bus.
    static QDBusMessage makeNotifyMessage(const QString& title, const QString& body);
};

} // namespace korvane
