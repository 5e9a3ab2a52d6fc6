/*
 * Lets the browser model work against abstract interfaces while the real data stays in the store
 * services. Each adapter holds just a reference to its service and implements one interface by
 * forwarding to it.
 */
#pragma once

#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/StorePreview.h"

namespace kiv::virurodo {
// Forward declarations are enough because the adapters keep references only; the full service
// headers are needed just where the calls are made.
class RemoteCatalogStore;
class ReviewsStore;
class SubscribedModulesStore;
}

namespace kiv::desktop::mods {

// The Mods browser's reads of the store's own services.
class RemoteCatalogueView final : public StoreCatalogue {
public:
    // The store is borrowed, not owned, and must outlive this view. The same holds for the other
    // two adapters.
    explicit RemoteCatalogueView(::kiv::virurodo::RemoteCatalogStore& store)
        : m_store(store)
    {
    }
    std::vector<std::string> curation() const override;
    std::optional<std::string> displayName(const std::string& id) const override;
    std::optional<std::string> icon(const std::string& id) const override;
    std::optional<std::string> status(const std::string& id) const override;
    std::optional<std::string> description(const std::string& id) const override;
    std::optional<std::string> priceUSD(const std::string& id) const override;
    std::optional<virurodo::CatalogMod> entry(const std::string& id) const override;
    void refresh(std::function<void()> done) override;
    std::optional<std::string> fetchError() const override;
    // The caller must keep the returned subscription for as long as it wants the callback.
    Subscription observeFetches(std::function<void()> fetched) override;

private:
    ::kiv::virurodo::RemoteCatalogStore& m_store;
};

class FollowedModulesView final : public FollowedModules {
public:
    explicit FollowedModulesView(::kiv::virurodo::SubscribedModulesStore& store)
        : m_store(store)
    {
    }
    std::set<std::string> subscribedIDs() const override;
    void subscribe(const std::string& id) override;
    void unsubscribe(const std::string& id) override;
    Subscription observe(std::function<void()> changed) override;

private:
    ::kiv::virurodo::SubscribedModulesStore& m_store;
};

// Offers reads only: it has no way to observe changes, so a user of this interface must ask again
// to see new figures.
class ReviewSummariesView final : public ReviewSummaries {
public:
    explicit ReviewSummariesView(::kiv::virurodo::ReviewsStore& store)
        : m_store(store)
    {
    }
    ReviewSummary aggregate(const std::string& modId) const override;

private:
    ::kiv::virurodo::ReviewsStore& m_store;
};

} // namespace kiv::desktop::mods
