/*
 * Keeps the apps in a map by id and derives from it a second list, sorted by display name, which
 * is rebuilt and sent to its observers on every registration and removal. State changes travel on
 * a separate observer list and leave the app list alone.
 */
#include "KivAppControl/KivControlRegistry.h"

#include <algorithm>
#include <atomic>

namespace kiv::appcontrol {

namespace {

// Not owned: an installed registry must outlive its use through shared(). Storing nullptr brings
// back the process-local one.
std::atomic<KivControlRegistry*> g_shared { nullptr };

} // namespace

KivControlRegistry& KivControlRegistry::shared()
{
    if (auto* installed = g_shared.load())
        return *installed;
    static KivControlRegistry processLocal;
    return processLocal;
}

void KivControlRegistry::setShared(KivControlRegistry* registry)
{
    g_shared.store(registry);
}

void KivControlRegistry::registerApp(std::shared_ptr<KivControllableApp> app)
{
    // The id is read before the move below empties `app`, which must not be null.
    auto id = app->appId();
    m_apps[id] = std::move(app);
    rebuildList();
}

void KivControlRegistry::unregister(const std::string& appId)
{
    m_apps.erase(appId);
    rebuildList();
}

std::shared_ptr<KivControllableApp> KivControlRegistry::get(const std::string& appId) const
{
    auto found = m_apps.find(appId);
    return found == m_apps.end() ? nullptr : found->second;
}

ObserverHandle KivControlRegistry::observeRegistered(std::function<void(const std::vector<KivAppEntry>&)> observer)
{
    // Called before the move, which leaves `observer` unusable.
    observer(m_registered);
    return m_registeredObservers.add(std::move(observer));
}

ObserverHandle KivControlRegistry::observeStateChanges(std::function<void(const KivAppStateChange&)> observer)
{
    return m_stateChanges.add(std::move(observer));
}

void KivControlRegistry::notifyStateChanged(const std::string& appId)
{
    auto app = get(appId);
    if (!app)
        return;
    auto state = app->getState();
    if (!state)
        return;
    m_stateChanges.send(KivAppStateChange { appId, std::move(*state) });
}

void KivControlRegistry::rebuildList()
{
    std::vector<KivAppEntry> entries;
    entries.reserve(m_apps.size());
    // The map yields ids in order and the sort is stable, so apps with equal display names stay
    // ordered by id.
    for (const auto& [id, app] : m_apps)
        entries.push_back(KivAppEntry { app->appId(), app->displayName() });
    // std::string compares bytes, and UTF-8 byte order is code point order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.displayName < b.displayName; });
    // Stored before sending, so an observer that calls list() sees the new entries.
    m_registered = std::move(entries);
    m_registeredObservers.send(m_registered);
}

} // namespace kiv::appcontrol
