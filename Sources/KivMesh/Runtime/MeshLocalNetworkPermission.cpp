#include "KivMesh/Runtime/MeshLocalNetworkPermission.h"

#include "KivBase/KIVLog.h"

#include <utility>

namespace kiv::mesh {

namespace {

using Kind = MeshLocalNetworkPermission::State::Kind;

const std::string suspectReason = "no mDNS responses in " + std::to_string(MeshLocalNetworkPermission::suspectAfter.count()) + "s";

} // namespace

std::string_view MeshLocalNetworkPermission::State::name() const
{
    switch (kind) {
    case Kind::unknown:
        return "unknown";
    case Kind::probing:
        return "probing";
    case Kind::granted:
        return "granted";
    case Kind::denied:
        return "denied";
    case Kind::suspected:
        return "suspected";
    }
    return "unknown";
}

void MeshLocalNetworkPermission::debugLine(const std::string& line) { base::KIVLog::debug(line, "Mesh"); }

MeshLocalNetworkPermission::MeshLocalNetworkPermission(std::shared_ptr<ServiceDirectory> directory, Scheduler& scheduler, LogLine log)
    : m_directory(std::move(directory))
    , m_scheduler(scheduler)
    , m_log(log ? std::move(log) : LogLine(debugLine))
{
}

MeshLocalNetworkPermission::~MeshLocalNetworkPermission() { reset(); }

void MeshLocalNetworkPermission::probe()
{
    std::uint64_t probe = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.kind != Kind::unknown)
            return;
        m_state = { Kind::probing, {} };
        m_sawAnyResult = false;
        probe = ++m_probe;
    }
    // Some directories report their current set before browse() returns, so
    // the lock is not held across it.
    auto browse = m_directory->browse(serviceType, [this, probe](const std::vector<ServiceRecord>& results) { onResults(probe, !results.empty()); });

    std::unique_ptr<ServiceBrowse> unused;
    std::string line;
    {
        std::lock_guard lock(m_mutex);
        if (probe != m_probe)
            return;
        if (!browse) {
            m_state = { Kind::denied, browse.error() };
            line = "mDNS browse failed, peers on the local network cannot be found: " + browse.error();
        } else if (m_state.kind != Kind::probing) {
            unused = std::move(*browse);
        } else {
            m_browse = std::move(*browse);
            line = "mDNS browse started, waiting " + std::to_string(suspectAfter.count()) + "s for a first result";
            m_suspectTimer = m_scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(suspectAfter), [this, probe] { onSuspectTimer(probe); });
        }
    }
    if (!line.empty())
        m_log(line);
}

void MeshLocalNetworkPermission::onResults(std::uint64_t probe, bool anyResult)
{
    // The folder and in-process directories report their set, empty or not,
    // as soon as browsing starts: an empty set says nothing about the network.
    if (!anyResult)
        return;
    ScheduledCall timer;
    {
        std::lock_guard lock(m_mutex);
        if (probe != m_probe || m_sawAnyResult || m_state.kind != Kind::probing)
            return;
        m_sawAnyResult = true;
        m_state = { Kind::granted, {} };
        timer = std::move(m_suspectTimer);
        // Ending a browse from inside its own callback would wait for itself.
        m_release = m_scheduler.schedule(Scheduler::Delay(0), [this] { releaseBrowse(); });
    }
    timer.cancel();
    m_log("first mDNS result: peers on the local network are visible");
}

void MeshLocalNetworkPermission::onSuspectTimer(std::uint64_t probe)
{
    std::unique_ptr<ServiceBrowse> browse;
    {
        std::lock_guard lock(m_mutex);
        if (probe != m_probe || m_sawAnyResult || m_state.kind != Kind::probing)
            return;
        m_state = { Kind::suspected, suspectReason };
        browse = std::move(m_browse);
    }
    m_log("no mDNS results after " + std::to_string(suspectAfter.count()) + "s: the firewall or a stopped avahi-daemon may hide the peers");
}

void MeshLocalNetworkPermission::releaseBrowse()
{
    // Ended once the lock is let go: its destructor may wait for a callback
    // that is waiting for the lock.
    std::unique_ptr<ServiceBrowse> browse;
    std::lock_guard lock(m_mutex);
    browse = std::move(m_browse);
}

void MeshLocalNetworkPermission::reset()
{
    std::unique_ptr<ServiceBrowse> browse;
    ScheduledCall timer;
    ScheduledCall release;
    {
        std::lock_guard lock(m_mutex);
        ++m_probe;
        m_state = {};
        m_sawAnyResult = false;
        browse = std::move(m_browse);
        timer = std::move(m_suspectTimer);
        release = std::move(m_release);
    }
    browse.reset();
    timer.cancel();
    release.cancel();
}

MeshLocalNetworkPermission::State MeshLocalNetworkPermission::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::optional<std::string> MeshLocalNetworkPermission::bannerText(const State& state)
{
    switch (state.kind) {
    case Kind::denied:
        return "Mesh can't see other computers — the Avahi service (avahi-daemon) is not running. Start it, then turn the mesh off and on.";
    case Kind::suspected:
        return "Mesh isn't finding peers. If another Kiv is on this network, check that avahi-daemon runs on both computers and that the firewall lets "
               "mDNS (UDP 5353) through.";
    default:
        return std::nullopt;
    }
}

nlohmann::json MeshLocalNetworkPermission::statusJSON() const
{
    const auto current = state();
    const auto banner = bannerText(current);
    nlohmann::json status = nlohmann::json::object();
    status["state"] = current.name();
    status["reason"] = current.reason.empty() ? nlohmann::json() : nlohmann::json(current.reason);
    status["bannerText"] = banner ? nlohmann::json(*banner) : nlohmann::json();
    return status;
}

} // namespace kiv::mesh
