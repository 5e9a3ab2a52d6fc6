/*
 * Holds the arrived module ids as a subset of the followed ones; methods that remove an id keep
 * this true by erasing it from both sets. Construction loads the followed ids, and reconcile()
 * then sorts them by current visibility. Later changes go through store(), which writes the file
 * and then notifies.
 */
#include "KivVirUrodo/SubscribedModulesStore.h"

#include "KivBase/Json.h"

namespace kiv::virurodo {

SubscribedModulesStore::SubscribedModulesStore(std::string file, MainQueue& mainQueue, WallClock clock)
    : m_file(std::move(file), "SubscribedModulesStore", std::move(clock))
    , m_observers(mainQueue)
{
    load();
}

void SubscribedModulesStore::load()
{
    auto bytes = m_file.read();
    if (!bytes)
        return;
    auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object()) {
        m_file.markUndecodable(parsed ? "not a JSON object" : parsed.error().message);
        return;
    }
    auto ids = json::strings(*parsed, "subscribed");
    if (!ids) {
        m_file.markUndecodable(ids.error().message);
        return;
    }
    m_subscribed.insert(ids->begin(), ids->end());
}

void SubscribedModulesStore::store()
{
    json::Value document = json::Value::object();
    document["subscribed"] = std::vector<std::string>(m_subscribed.begin(), m_subscribed.end());
    (void)m_file.write(json::dump(document));
    // Runs even if the write failed, because the sets in memory have changed either way; StoreFile
    // has already logged the failure.
    m_observers.notify();
}

void SubscribedModulesStore::subscribe(const std::string& id)
{
    if (m_subscribed.insert(id).second)
        store();
}

void SubscribedModulesStore::unsubscribe(const std::string& id)
{
    if (m_subscribed.erase(id) == 0)
        return;
    m_arrived.erase(id);
    store();
}

void SubscribedModulesStore::reconcile(const std::map<std::string, appkit::AppVisibility>& currentVisibility)
{
    // With a public, b coming soon, c not listed and d private, arrived becomes {a} and followed
    // {a, b, c}. New sets are built because m_subscribed must not be altered while the loop walks
    // it.
    std::set<std::string> arrived;
    std::set<std::string> remaining;
    for (const auto& id : m_subscribed) {
        auto found = currentVisibility.find(id);
        if (found == currentVisibility.end() || found->second == appkit::AppVisibility::comingSoon)
            remaining.insert(id);
        else if (found->second == appkit::AppVisibility::isPublic)
            arrived.insert(id);
    }
    remaining.insert(arrived.begin(), arrived.end());
    m_arrived = std::move(arrived);
    m_subscribed = std::move(remaining);
    store();
}

void SubscribedModulesStore::dismissArrival(const std::string& id)
{
    m_arrived.erase(id);
    m_subscribed.erase(id);
    store();
}

} // namespace kiv::virurodo
