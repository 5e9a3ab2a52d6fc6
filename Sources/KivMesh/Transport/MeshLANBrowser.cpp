/*
 * Compares each result set from the directory with the keys of the previous one and pushes the
 * differences to the subscribers' channels. start() opens the browse, whose callback feeds
 * handleResults; stop() ends it and closes the channels. m_mutex guards the subscribers and the
 * remembered sets, while m_resultsMutex keeps whole result sets in order and is taken before it.
 */
#include "KivMesh/Transport/MeshLANBrowser.h"

namespace kiv::mesh {

MeshLANBrowser::MeshLANBrowser(std::shared_ptr<ServiceDirectory> directory, std::string serviceType, std::optional<std::string> domain)
    : m_directory(std::move(directory))
    , m_serviceType(std::move(serviceType))
    , m_domain(std::move(domain))
{
}

MeshLANBrowser::~MeshLANBrowser() { stop(); }

MeshExpected<void> MeshLANBrowser::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (auto claimed = claimFirstStart(m_started, m_stopped); !claimed)
            return std::unexpected(claimed.error());
    }
    // m_mutex is free here, so a result set delivered during this call can take it in
    // handleResults.
    auto browse = m_directory->browse(m_serviceType, [this](const std::vector<ServiceRecord>& results) { handleResults(results); });
    if (!browse) {
        std::lock_guard lock(m_mutex);
        // Gives the claim back, so a failed browse does not count as a start.
        m_started = false;
        return std::unexpected(MeshError::malformedMessage(browse.error()));
    }
    std::lock_guard lock(m_mutex);
    m_browse = std::move(*browse);
    return {};
}

void MeshLANBrowser::stop()
{
    std::unique_ptr<ServiceBrowse> browse;
    std::vector<std::shared_ptr<Events>> subscribers;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        // Moved out and ended after the lock is released: a callback still running may need
        // m_mutex to finish.
        browse = std::move(m_browse);
        subscribers.swap(m_subscribers);
        m_lastSeen.clear();
    }
    // Ends deliveries before the subscriptions close.
    browse.reset();
    for (auto& subscriber : subscribers)
        subscriber->close();
}

std::shared_ptr<MeshLANBrowser::Events> MeshLANBrowser::events()
{
    auto subscriber = std::make_shared<Events>();
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        subscriber->close();
        return subscriber;
    }
    // Joining and replaying under one lock keeps live events from overtaking the replay.
    m_subscribers.push_back(subscriber);
    for (const auto& [key, endpoint] : m_lastCurrent)
        subscriber->push({ Event::Kind::appeared, endpoint });
    return subscriber;
}

void MeshLANBrowser::handleResults(const std::vector<ServiceRecord>& results)
{
    std::lock_guard ordered(m_resultsMutex);
    std::map<std::string, DiscoveredEndpoint> current;
    for (const auto& result : results) {
        auto record = screenedRecord(result);
        if (!record)
            continue;
        auto key = record->instance + "@" + record->description();
        // Records with the same key collapse into one, the last winning.
        current[key] = DiscoveredEndpoint { record->instance, *record, record->txt };
    }
    std::vector<Event> events;
    std::set<std::string> currentKeys;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        for (const auto& [key, endpoint] : current) {
            currentKeys.insert(key);
            // A known key gives no event even if its TXT data differ; later subscribers get the
            // new data from m_lastCurrent.
            if (!m_lastSeen.contains(key))
                events.push_back({ Event::Kind::appeared, endpoint });
        }
        for (const auto& key : m_lastSeen) {
            if (currentKeys.contains(key))
                continue;
            // The name is what the key holds before its first "@".
            std::string name;
            // Takes the first non-empty piece between "@" signs: "cam@x" and "@cam@x" both give
            // "cam".
            for (std::size_t begin = 0; begin <= key.size() && name.empty();) {
                auto end = key.find('@', begin);
                if (end == std::string::npos)
                    end = key.size();
                name = key.substr(begin, end - begin);
                begin = end + 1;
            }
            if (name.empty())
                continue;
            // Carries only name, type and domain, with no TXT data, so it need not equal the
            // endpoint that appeared.
            ServiceRecord rebuilt;
            rebuilt.instance = name;
            rebuilt.type = m_serviceType;
            rebuilt.domain = m_domain.value_or("");
            events.push_back({ Event::Kind::disappeared, DiscoveredEndpoint { name, rebuilt, {} } });
        }
        m_lastSeen = std::move(currentKeys);
        m_lastCurrent = std::move(current);
        // Under the lock, so a subscriber that joins now gets either the
        // replay of this set or these events, never both.
        for (const auto& event : events)
            broadcast(event);
    }
}

void MeshLANBrowser::broadcast(const Event& event)
{
    // A subscriber leaves by closing its channel; it is dropped at the next event.
    std::erase_if(m_subscribers, [](const std::shared_ptr<Events>& subscriber) { return subscriber->isClosed(); });
    for (auto& subscriber : m_subscribers)
        subscriber->push(event);
}

} // namespace kiv::mesh
