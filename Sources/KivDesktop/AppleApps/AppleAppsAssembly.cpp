#include "KivDesktop/AppleApps/AppleAppsAssembly.h"

#include "KivAppleApps/DesktopPorts.h"
#include "KivAppleAppsQt/FreedesktopNotifier.h"
#include "KivAppleAppsQt/QtClipboardPort.h"
#include "KivAppleAppsQt/QtScreenGrabber.h"

namespace kiv::desktop {

namespace {

QDBusConnection notificationBus(const DesktopOptions& options)
{
    if (!options.notificationBusAddress)
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(*options.notificationBusAddress), QStringLiteral("kiv.notifications"));
}

} // namespace

AppleAppsAssembly::AppleAppsAssembly(DesktopCore& core)
    : m_ports(std::make_shared<appleapps::DesktopPorts>())
{
    m_ports->clipboard.set(std::make_shared<appleapps::QtClipboardPort>(core.mainQueue));
    m_ports->screen.set(std::make_shared<appleapps::QtScreenGrabber>(core.mainQueue));
    m_ports->notifier.set(std::make_shared<appleapps::FreedesktopNotifier>(notificationBus(core.options)));
    core.brainOptions.desktopPorts = m_ports;
    core.brainOptions.screenCaptureClock = &core.scheduler;
}

// A brain that outlives the window (its last call still running) finds the
// slots empty rather than the window's main queue gone.
AppleAppsAssembly::~AppleAppsAssembly()
{
    m_ports->clipboard.set(nullptr);
    m_ports->screen.set(nullptr);
    m_ports->notifier.set(nullptr);
}

} // namespace kiv::desktop
