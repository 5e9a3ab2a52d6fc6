#pragma once

#include "KivBase/Channel.h"
#include "KivMesh/Discovery/ServiceDirectory.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::mesh {

// Watches a service directory for services of one type and turns its
// changing result sets into `appeared` and `disappeared` events, fanned out
// to every subscriber. It neither connects nor resolves.
class MeshLANBrowser {
public:
    struct DiscoveredEndpoint {
        std::string serviceName;
        ServiceRecord endpoint;
        std::map<std::string, std::string> txtRecord;

        bool operator==(const DiscoveredEndpoint& other) const
        {
            return serviceName == other.serviceName && endpoint.description() == other.endpoint.description() && txtRecord == other.txtRecord;
        }
    };
    struct Event {
        enum class Kind {
            appeared,
            disappeared,
        };
        Kind kind;
        DiscoveredEndpoint endpoint;
        bool operator==(const Event&) const = default;
    };
    using Events = kiv::Channel<Event>;

    MeshLANBrowser(std::shared_ptr<ServiceDirectory> directory, std::string serviceType, std::optional<std::string> domain = std::nullopt);
    ~MeshLANBrowser();
    MeshLANBrowser(const MeshLANBrowser&) = delete;
    MeshLANBrowser& operator=(const MeshLANBrowser&) = delete;

    // `alreadyStarted` while browsing, `closed` after stop(); a directory
    // that cannot browse here fails with its own reason.
    MeshExpected<void> start();
    void stop();
    // A new subscription: first one `appeared` per service of the last result
    // set, then live events; already closed after stop().
    std::shared_ptr<Events> events();

    // One complete result set from the directory.
    void handleResults(const std::vector<ServiceRecord>& results);

private:
    // The caller holds m_mutex.
    void broadcast(const Event& event);

    const std::shared_ptr<ServiceDirectory> m_directory;
    const std::string m_serviceType;
    const std::optional<std::string> m_domain;
    std::unique_ptr<ServiceBrowse> m_browse;
    // Result sets are handled one at a time, in the order they come.
    std::mutex m_resultsMutex;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Events>> m_subscribers;
    std::set<std::string> m_lastSeen;
    std::map<std::string, DiscoveredEndpoint> m_lastCurrent;
    bool m_started { false };
    bool m_stopped { false };
};

} // namespace kiv::mesh
