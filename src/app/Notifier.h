#pragma once

#include <QString>

namespace korvane {

// Desktop notifications about finished scans.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Asks once for permission to post; the answer is not awaited.
    virtual void requestPermission() = 0;

    // True while the application is the active (frontmost) one.
    virtual bool isApplicationActive() const = 0;

    // Posts a notification at once, with the default sound. Neither waits
    // for nor reports the result.
    virtual void send(const QString& title, const QString& body) = 0;
};

} // namespace korvane
