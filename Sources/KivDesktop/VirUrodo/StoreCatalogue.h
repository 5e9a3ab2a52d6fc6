#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/Catalog.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::desktop::mods {

// What the Mods app reads of the store's remote catalogue. Without the store
// it answers as an unloaded catalogue does: no curation, no entries, and a
// refetch that lands at once with nothing. Main thread only.
class StoreCatalogue {
public:
    virtual ~StoreCatalogue() = default;

    // The curated module ids, without the catalogue's own suppressed ones.
    virtual std::vector<std::string> curation() const { return {}; }
    virtual std::optional<std::string> displayName(const std::string& id) const
    {
        (void)id;
        return std::nullopt;
    }
    virtual std::optional<std::string> icon(const std::string& id) const
    {
        (void)id;
        return std::nullopt;
    }
    // "public", "comingSoon", "private", or any other text the catalogue holds.
    virtual std::optional<std::string> status(const std::string& id) const
    {
        (void)id;
        return std::nullopt;
    }
    virtual std::optional<std::string> description(const std::string& id) const
    {
        (void)id;
        return std::nullopt;
    }
    // The listing's price in US dollars, as the catalogue writes it.
    virtual std::optional<std::string> priceUSD(const std::string& id) const
    {
        (void)id;
        return std::nullopt;
    }
    // The module's whole catalogue entry, its bundles among the rest.
    virtual std::optional<virurodo::CatalogMod> entry(const std::string& id) const
    {
        (void)id;
        return std::nullopt;
    }
    // Refetches the catalogue; `done` runs on the main thread once the fetch
    // has landed or failed (a failure keeps the previous catalogue).
    virtual void refresh(std::function<void()> done) { done(); }
    // Why the last fetch failed, as the fetch named it; nothing after a
    // success and before any fetch.
    virtual std::optional<std::string> fetchError() const { return std::nullopt; }
    // Calls `fetched` after each fetch lands or fails, while the subscription lives.
    virtual Subscription observeFetches(std::function<void()> fetched)
    {
        (void)fetched;
        return {};
    }
};

// The modules the user follows. Without the store nobody follows anything.
class FollowedModules {
public:
    virtual ~FollowedModules() = default;
    virtual std::set<std::string> subscribedIDs() const { return {}; }
    // Each saves the set; following what is followed, or dropping what is
    // not, changes nothing.
    virtual void subscribe(const std::string& id) { (void)id; }
    virtual void unsubscribe(const std::string& id) { (void)id; }
    // Calls `changed` after each change of the set, while the subscription lives.
    virtual Subscription observe(std::function<void()> changed)
    {
        (void)changed;
        return {};
    }
};

} // namespace kiv::desktop::mods
