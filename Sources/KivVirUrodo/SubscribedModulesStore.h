#pragma once

#include "KivAppKit/KivApp.h"
#include "KivBase/Subscription.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/StoreFile.h"

#include <map>
#include <set>
#include <string>

namespace kiv::virurodo {

// The modules the user asked to hear about when they ship: at start the
// followed ones now public become arrivals, which the shell's banners show
// until the user opens or dismisses them. Kept compactly in
// "subscribed-modules.json" in the data folder; arrivals are never stored.
// Main thread only.
class SubscribedModulesStore {
public:
    static constexpr std::string_view kFileName = "subscribed-modules.json";

    SubscribedModulesStore(std::string file, MainQueue& mainQueue, WallClock clock = {});

    const std::set<std::string>& subscribedIDs() const { return m_subscribed; }
    const std::set<std::string>& arrivedIDs() const { return m_arrived; }
    bool isSubscribed(const std::string& id) const { return m_subscribed.contains(id); }

    void subscribe(const std::string& id);
    void unsubscribe(const std::string& id);
    // Followed modules now public arrive (and stay followed), private ones
    // end their subscription, the rest (coming soon, not installed) wait.
    void reconcile(const std::map<std::string, appkit::AppVisibility>& currentVisibility);
    // Ends the arrival and its subscription.
    void dismissArrival(const std::string& id);

    // Called on the main thread after each change of either set.
    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

private:
    void load();
    void store();

    StoreFile m_file;
    std::set<std::string> m_subscribed;
    std::set<std::string> m_arrived;
    ChangeObservers m_observers;
};

} // namespace kiv::virurodo
