#pragma once

#include "KivAppControl/KivControllableApp.h"
#include "KivAppControl/ObserverList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::appcontrol {

struct KivAppEntry {
    std::string appId;
    std::string displayName;

    const std::string& id() const { return appId; }
    friend bool operator==(const KivAppEntry&, const KivAppEntry&) = default;
};

// The controllable apps of the running process, found by id. Confined to the
// main thread: callers elsewhere hop there first (the app control tools do).
// Observers are called synchronously, inside the call that caused the change.
class KivControlRegistry {
public:
    KivControlRegistry() = default;
    KivControlRegistry(const KivControlRegistry&) = delete;
    KivControlRegistry& operator=(const KivControlRegistry&) = delete;

    // The registry a module's entry point reaches: the one the composition
    // root installed with setShared, else one of this process's own.
    static KivControlRegistry& shared();
    static void setShared(KivControlRegistry* registry);

    // Adds the app, or replaces the one registered under the same id.
    void registerApp(std::shared_ptr<KivControllableApp> app);
    // Republishes the list even when nothing was removed.
    void unregister(const std::string& appId);
    // Exact, case-sensitive lookup.
    std::shared_ptr<KivControllableApp> get(const std::string& appId) const;

    // One entry per app, ordered by display name code point by code point.
    const std::vector<KivAppEntry>& list() const { return m_registered; }

    // The observer receives the current list at once, then every new one.
    [[nodiscard]] ObserverHandle observeRegistered(std::function<void(const std::vector<KivAppEntry>&)> observer);
    // Announcements of new app states; no current value on subscription.
    [[nodiscard]] ObserverHandle observeStateChanges(std::function<void(const KivAppStateChange&)> observer);

    // What an adopter calls after it changed its state through a patch or an
    // action, with the state it returns.
    void sendStateChange(const KivAppStateChange& change) const { m_stateChanges.send(change); }
    // Announces the current state of a registered app; an unknown id or a
    // failing getState() sends nothing.
    void notifyStateChanged(const std::string& appId);

private:
    void rebuildList();

    std::map<std::string, std::shared_ptr<KivControllableApp>> m_apps;
    std::vector<KivAppEntry> m_registered;
    ObserverList<std::vector<KivAppEntry>> m_registeredObservers;
    ObserverList<KivAppStateChange> m_stateChanges;
};

} // namespace kiv::appcontrol
