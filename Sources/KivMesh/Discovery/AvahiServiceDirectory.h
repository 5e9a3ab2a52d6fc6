#pragma once

#include "KivMesh/Discovery/ServiceDirectory.h"

#include <memory>
#include <string>

namespace kiv::mesh {

// The machine's mDNS daemon (avahi-daemon over D-Bus). Without a reachable
// daemon the directory still answers: advertising does nothing and browsing
// fails with `unavailableReason()`.
class AvahiServiceDirectory final : public ServiceDirectory {
public:
    AvahiServiceDirectory();
    ~AvahiServiceDirectory() override;

    using ServiceDirectory::advertiser;
    std::shared_ptr<MeshServiceAdvertiser> advertiser(const std::string& host, const std::string& type) override;
    std::expected<std::unique_ptr<ServiceBrowse>, std::string> browse(const std::string& type, OnResults onResults) override;
    std::optional<ServiceAddress> resolve(const ServiceRecord& record) override;

    // Empty while the daemon is reachable.
    const std::string& unavailableReason() const { return m_unavailable; }

    struct Client;

private:
    std::shared_ptr<Client> m_client;
    std::string m_unavailable;
};

} // namespace kiv::mesh
