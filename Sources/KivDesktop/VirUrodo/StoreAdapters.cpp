/*
 * Passes the browser's calls on to the store services and converts results where the two sides use
 * different types. No data is cached here, so each read reflects the service's state at that
 * moment, and callbacks are moved straight through to the service.
 */
#include "KivDesktop/VirUrodo/StoreAdapters.h"

#include "KivVirUrodo/RemoteCatalogStore.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/SubscribedModulesStore.h"

namespace kiv::desktop::mods {

std::vector<std::string> RemoteCatalogueView::curation() const
{
    return m_store.curation();
}

std::optional<std::string> RemoteCatalogueView::displayName(const std::string& id) const
{
    return m_store.displayName(id);
}

std::optional<std::string> RemoteCatalogueView::icon(const std::string& id) const
{
    return m_store.icon(id);
}

std::optional<std::string> RemoteCatalogueView::status(const std::string& id) const
{
    return m_store.status(id);
}

std::optional<std::string> RemoteCatalogueView::description(const std::string& id) const
{
    return m_store.description(id);
}

std::optional<std::string> RemoteCatalogueView::priceUSD(const std::string& id) const
{
    const auto* mod = m_store.mod(id);
    // An id unknown to the store and a module without a price look the same to the caller: both
    // give no value.
    return mod ? mod->priceUSD : std::nullopt;
}

std::optional<virurodo::CatalogMod> RemoteCatalogueView::entry(const std::string& id) const
{
    const auto* mod = m_store.mod(id);
    // Copies the module out, so the caller holds no pointer into the store's own data.
    return mod ? std::optional(*mod) : std::nullopt;
}

void RemoteCatalogueView::refresh(std::function<void()> done)
{
    m_store.refresh(std::move(done));
}

std::optional<std::string> RemoteCatalogueView::fetchError() const
{
    return m_store.lastFetchError();
}

Subscription RemoteCatalogueView::observeFetches(std::function<void()> fetched)
{
    return m_store.observe(std::move(fetched));
}

std::set<std::string> FollowedModulesView::subscribedIDs() const
{
    return m_store.subscribedIDs();
}

void FollowedModulesView::subscribe(const std::string& id)
{
    m_store.subscribe(id);
}

void FollowedModulesView::unsubscribe(const std::string& id)
{
    m_store.unsubscribe(id);
}

Subscription FollowedModulesView::observe(std::function<void()> changed)
{
    return m_store.observe(std::move(changed));
}

ReviewSummary ReviewSummariesView::aggregate(const std::string& modId) const
{
    auto summary = m_store.aggregate(modId);
    // Only the count and the average cross over; the star distribution stays behind, as the
    // summary has no place for it.
    return { summary.count, summary.average };
}

} // namespace kiv::desktop::mods
