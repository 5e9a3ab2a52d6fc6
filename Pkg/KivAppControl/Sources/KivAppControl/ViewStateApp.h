#pragma once

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"

#include <utility>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::appcontrol {

// A controllable app whose state is what its view last reported: the view
// hands over its newest snapshot and the state is read from it. Nothing is
// settable, so a patch gives the state back unchanged; an action reaches
// the view through the notification centre.
template <typename Snapshot>
class ViewStateApp : public KivControllableApp {
public:
    Expected<KivAppState> getState() override { return currentState(); }
    Expected<KivAppState> applyPatch(const KivAppState&) override { return currentState(); }

    const Snapshot& snapshot() const { return m_snapshot; }
    // Keeps the view's newest state and announces it to the registry's listeners.
    void setSnapshot(Snapshot snapshot)
    {
        m_snapshot = std::move(snapshot);
        m_registry.notifyStateChanged(appId());
    }

protected:
    ViewStateApp(KivControlRegistry& registry, notify::NotificationCenter& center)
        : m_registry(registry)
        , m_center(center)
    {
    }

    virtual KivAppState currentState() const = 0;

    // After an action: the state it left, sent to the registry's listeners.
    KivAppState announcedState()
    {
        auto state = currentState();
        m_registry.sendStateChange({ appId(), state });
        return state;
    }

    KivControlRegistry& m_registry;
    notify::NotificationCenter& m_center;
    Snapshot m_snapshot;
};

} // namespace kiv::appcontrol
