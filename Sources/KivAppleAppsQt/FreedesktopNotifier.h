#pragma once

#include "KivAppleApps/DesktopPorts.h"

#include <QDBusConnection>

#include <chrono>

namespace kiv::appleapps {

// Banners through org.freedesktop.Notifications on a session bus. No bus, or
// no service on it, means the user cannot be shown one.
class FreedesktopNotifier final : public Notifier {
public:
    static constexpr std::chrono::seconds answerLimit { 5 };
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    Expected<Outcome> post(const Banner& banner) override;

private:
    QDBusConnection m_bus;
};

} // namespace kiv::appleapps
