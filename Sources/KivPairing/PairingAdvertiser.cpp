/*
 * Builds the service name and TXT record from plain values and passes them to the announcer under
 * one mutex. m_announcedPort tells whether an announcement stands: start sets it, stop clears it,
 * and updateTXTRecord reuses it. An update therefore has an effect only between start and stop.
 */
#include "KivPairing/PairingAdvertiser.h"

#include "KivMesh/Transport/MeshServiceAdvertiser.h"

#include <fmt/format.h>

namespace kiv::pairing {

namespace {

constexpr std::string_view protocolVersion = "1.0";
// The platform this program runs on, as the companion app reads it.
constexpr std::string_view advertisedPlatform = "linux";
constexpr std::string_view unnamedBase = "Kiv Desktop";
constexpr std::string_view unnamedComputer = "Mac";

} // namespace

std::string PairingAdvertiser::serviceNameFor(const std::optional<std::string>& computerName)
{
    return std::string(instancePrefix) + (computerName ? *computerName : std::string(unnamedComputer));
}

PairingAdvertiser::TXTRecord PairingAdvertiser::txtRecordFor(const std::optional<std::string>& computerName,
    const std::optional<std::string>& tailscaleIP, const std::optional<std::string>& tlsFingerprint)
{
    const std::string base = computerName ? *computerName : std::string(unnamedBase);
    // "base" and "name" carry the same text, so a change to one belongs in both.
    TXTRecord record { { "version", std::string(protocolVersion) }, { "platform", std::string(advertisedPlatform) }, { "base", base },
        { "name", base } };
    if (tailscaleIP) {
        // The address goes out under two keys with one value.
        record["tailscaleIP"] = *tailscaleIP;
        record["tsIP"] = *tailscaleIP;
    }
    if (tlsFingerprint)
        record["tlsFP"] = *tlsFingerprint;
    return record;
}

PairingAdvertiser::PairingAdvertiser(std::string serviceName, std::shared_ptr<mesh::MeshServiceAdvertiser> announcer, PairingLog log)
    : m_serviceName(std::move(serviceName))
    , m_announcer(std::move(announcer))
    , m_log(std::move(log))
{
}

PairingAdvertiser::~PairingAdvertiser() { stop(); }

void PairingAdvertiser::start(std::uint16_t port, const TXTRecord& txtRecord)
{
    const std::uint16_t announced = port == 0 ? 1 : port;
    {
        std::lock_guard lock(m_mutex);
        // Withdrawing and advertising share one hold of the lock, so no stop or update from
        // another thread falls between them.
        m_announcer->withdraw();
        m_announcer->advertise(announced, m_serviceName, txtRecord);
        m_announcedPort = announced;
    }
    // Logged after the lock is released, so a log function may call back into this object.
    if (m_log)
        m_log("info", fmt::format("mDNS: announcing '{}' as {} on port {}", m_serviceName, serviceType, port));
}

void PairingAdvertiser::updateTXTRecord(const TXTRecord& txtRecord)
{
    std::lock_guard lock(m_mutex);
    // An update that arrives after stop is dropped; a slow name lookup cannot bring a withdrawn
    // announcement back.
    if (!m_announcedPort)
        return;
    m_announcer->advertise(*m_announcedPort, m_serviceName, txtRecord);
}

void PairingAdvertiser::stop()
{
    std::lock_guard lock(m_mutex);
    // Makes a second stop harmless, as when the destructor follows an explicit one.
    if (!m_announcedPort)
        return;
    m_announcer->withdraw();
    m_announcedPort.reset();
}

bool PairingAdvertiser::isAdvertising() const
{
    std::lock_guard lock(m_mutex);
    return m_announcedPort.has_value();
}

} // namespace kiv::pairing
