/*
 * Adapts the store's subscription object to the interface the shell reads, forwarding each call
 * and keeping no state of its own.
 */
#pragma once

#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivVirUrodo/SubscribedModulesStore.h"

namespace kiv::desktop {

// The store's notify-me subscriptions as the shell's arrival banners read them.
class StoreSubscriptions final : public SubscribedModules {
public:
    explicit StoreSubscriptions(virurodo::SubscribedModulesStore& store)
        : m_store(store)
    {
    }

    void reconcile(const std::map<std::string, appkit::AppVisibility>& currentVisibility) override { m_store.reconcile(currentVisibility); }
    // Copies the ids into a vector; the iterator pair is valid only while both calls refer to the
    // same container.
    std::vector<std::string> arrivedIDs() const override { return { m_store.arrivedIDs().begin(), m_store.arrivedIDs().end() }; }
    void dismissArrival(const std::string& id) override { m_store.dismissArrival(id); }
    Subscription observeArrivals(std::function<void()> changed) override { return m_store.observe(std::move(changed)); }

private:
    // Held by reference, not owned: the store must outlive this adapter.
    virurodo::SubscribedModulesStore& m_store;
};

} // namespace kiv::desktop
