#pragma once

#include "KivPairing/PairingLog.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {
class MeshServiceAdvertiser;
}

namespace kiv::pairing {

// Announces this computer's pairing service ("_kiv._tcp") so a companion
// phone on the network finds it, with a TXT record of its name, platform,
// protocol version and, on a tailnet, its tailnet address and name.
class PairingAdvertiser {
public:
    static constexpr std::string_view serviceType = "_kiv._tcp";
    static constexpr std::string_view instancePrefix = "Kiv Desktop - ";

    using TXTRecord = std::map<std::string, std::string>;

    // "Kiv Desktop - <computer name>", or "… - Mac" without a name.
    static std::string serviceNameFor(const std::optional<std::string>& computerName);
    // version, platform, base, name, the tailnet address, the fingerprint.
    static TXTRecord txtRecordFor(const std::optional<std::string>& computerName, const std::optional<std::string>& tailscaleIP,
        const std::optional<std::string>& tlsFingerprint);

    PairingAdvertiser(std::string serviceName, std::shared_ptr<mesh::MeshServiceAdvertiser> announcer, PairingLog log);
    ~PairingAdvertiser();
    PairingAdvertiser(const PairingAdvertiser&) = delete;
    PairingAdvertiser& operator=(const PairingAdvertiser&) = delete;

    // Replaces any earlier announcement; port 0 is announced as 1.
    void start(std::uint16_t port, const TXTRecord& txtRecord);
    // Nothing happens while nothing is announced.
    void updateTXTRecord(const TXTRecord& txtRecord);
    void stop();
    bool isAdvertising() const;
    const std::string& serviceName() const { return m_serviceName; }

private:
    const std::string m_serviceName;
    const std::shared_ptr<mesh::MeshServiceAdvertiser> m_announcer;
    const PairingLog m_log;
    mutable std::mutex m_mutex;
    std::optional<std::uint16_t> m_announcedPort;
};

} // namespace kiv::pairing
