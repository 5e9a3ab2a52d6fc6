#include "KivDesktop/Chrome/UpdaterManager.h"

#include "KivBase/KIVLog.h"

namespace kiv::desktop {

UpdaterManager::UpdaterManager(std::string bundlePath, std::function<void(std::string_view)> log, QObject* parent)
    : QObject(parent)
    , m_bundlePath(std::move(bundlePath))
    , m_log(std::move(log))
{
    // Every build here lacks the service, so the line tells the person nothing new at each start.
    if (!m_log)
        m_log = [](std::string_view line) { base::KIVLog::debug(line, {}); };
}

bool UpdaterManager::isRunningFromAppBundle(std::string_view bundlePath)
{
    if (bundlePath.find("/.build/") != std::string_view::npos)
        return false;
    return bundlePath.ends_with(".app");
}

bool UpdaterManager::startFrameworkIfAllowed()
{
    if (!isRunningFromAppBundle(m_bundlePath)) {
        m_log(kSuppressedLine);
        return false;
    }
    // No software-update framework exists on this platform: even a bundle
    // path that passes has nothing to start.
    return false;
}

void UpdaterManager::start()
{
    (void)startFrameworkIfAllowed();
}

void UpdaterManager::checkForUpdates()
{
    (void)startFrameworkIfAllowed();
}

} // namespace kiv::desktop

#include "moc_UpdaterManager.cpp"
