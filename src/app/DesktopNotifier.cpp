#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace korvane {

bool DesktopNotifier::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QDBusMessage DesktopNotifier::makeNotifyMessage(const QString& title, const QString& body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The theme's sound for a new message: what the desktop plays for an
    // ordinary notification.
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    message << QStringLiteral("Korvane") // app_name
            << uint(0)                   // replaces_id: always a new notification
            << QString()                 // app_icon
            << title << body
            << QStringList() // actions
            << hints
            << int(-1); // expire_timeout: the server's default
    return message;
}

void DesktopNotifier::send(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Fire and forget: the reply, or the error of a missing service, is dropped.
    bus.send(makeNotifyMessage(title, body));
}

} // namespace korvane
