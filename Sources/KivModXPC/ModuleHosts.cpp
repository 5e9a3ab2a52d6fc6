/*
 * Starts module host processes, keeps them in one list and stops them together. A start enters the
 * host in the list under the mutex and spawns it outside the lock, while a stop takes the whole
 * list in one step and waits outside the lock too. The stopped flag settles a race between the
 * two: it is never cleared, so a start that comes after a stop is refused.
 */
#include "KivModXPC/ModuleHosts.h"

#include "KivBase/Environment.h"
#include "KivModXPC/SurfaceTransport.h"

#include <filesystem>
#include <thread>

namespace kiv::modxpc {

std::optional<std::string> ModuleHosts::binaryVariable()
{
    return base::environmentValue("KIV_MODHOST_BINARY");
}

std::string ModuleHosts::locateBinary(const std::optional<std::string>& overridePath)
{
    if (overridePath && !overridePath->empty())
        return *overridePath;
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the link there is no folder to look beside, so the bare name is returned.
    if (error)
        return "kiv-modhost";
    return (program.parent_path() / "kiv-modhost").string();
}

ModuleHosts::ModuleHosts(Settings settings)
    : m_settings(std::move(settings))
{
    // Surfaces of hosts that died with an earlier run of the program.
    surfacetransport::sweepDeadPublishers();
}

ModuleHosts::~ModuleHosts()
{
    stopAll();
}

std::expected<std::shared_ptr<ModSubprocess>, SpawnError> ModuleHosts::start(const std::string& modId, const std::string& dylibPath)
{
    return start(modId, dylibPath, m_settings.modhostBinary);
}

std::expected<std::shared_ptr<ModSubprocess>, SpawnError> ModuleHosts::start(const std::string& modId, const std::string& dylibPath,
    const std::string& modhostBinary)
{
    SpawnConfig config;
    config.modId = modId;
    config.dylibPath = dylibPath;
    config.entryPoint = std::string(kDefaultEntryPoint);
    config.modhostBinary = modhostBinary;
    config.handshakeTimeoutMs = kHandshakeTimeoutMs;
    config.shutdownTimeoutMs = kShutdownTimeoutMs;
    config.logDirectory = m_settings.logDirectory;
    auto host = std::make_shared<ModSubprocess>(std::move(config));
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return std::unexpected(SpawnError { SpawnError::Kind::spawnIO, "the program is stopping", {} });
        // Listed before the spawn, which blocks until the module is loaded, so that stopAll also
        // reaches a host still starting.
        m_hosts.push_back(host);
    }
    if (auto spawned = host->spawn(); !spawned) {
        std::lock_guard lock(m_mutex);
        // Finds nothing when stopAll has already swapped the list out.
        std::erase(m_hosts, host);
        return std::unexpected(spawned.error());
    }
    return host;
}

void ModuleHosts::stopAll()
{
    std::vector<std::shared_ptr<ModSubprocess>> hosts;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        hosts.swap(m_hosts);
    }
    // The threads join when this vector is destroyed, so the function returns after the slowest
    // host, not after the sum of all waits.
    std::vector<std::jthread> stops;
    for (auto& host : hosts) {
        stops.emplace_back([host] {
            host->terminate();
            host->waitForTermination(kReaperGrace);
        });
    }
}

// Hosts that ended by themselves still count: an entry leaves the list on a failed spawn or in
// stopAll.
std::size_t ModuleHosts::count() const
{
    std::lock_guard lock(m_mutex);
    return m_hosts.size();
}

} // namespace kiv::modxpc
