#include "KivMesh/Runtime/MeshActivityLog.h"

#include "KivBase/Uuid.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::mesh {

namespace {

constexpr std::array<std::pair<MeshActivityLog::EventKind, std::string_view>, 7> rawValues { {
    { MeshActivityLog::EventKind::connection, "connection" },
    { MeshActivityLog::EventKind::disconnection, "disconnection" },
    { MeshActivityLog::EventKind::linkRequest, "linkRequest" },
    { MeshActivityLog::EventKind::linkAccepted, "linkAccepted" },
    { MeshActivityLog::EventKind::linkRejected, "linkRejected" },
    { MeshActivityLog::EventKind::task, "task" },
    { MeshActivityLog::EventKind::knowledge, "knowledge" },
} };

template <typename Entry>
void pushNewest(std::deque<Entry>& entries, Entry entry, std::size_t cap)
{
    entries.push_front(std::move(entry));
    while (entries.size() > cap)
        entries.pop_back();
}

} // namespace

std::string_view MeshActivityLog::rawValue(EventKind kind)
{
    for (const auto& [value, raw] : rawValues) {
        if (value == kind)
            return raw;
    }
    return {};
}

std::optional<MeshActivityLog::EventKind> MeshActivityLog::kindFromRaw(std::string_view raw)
{
    for (const auto& [value, text] : rawValues) {
        if (text == raw)
            return value;
    }
    return std::nullopt;
}

void MeshActivityLog::append(Event event, Origin origin)
{
    std::lock_guard lock(m_mutex);
    if (origin == Origin::untrusted) {
        m_untrustedIDs.push_back(event.id);
        if (m_untrustedIDs.size() > untrustedCap) {
            std::erase_if(m_events, [&](const Event& held) { return held.id == m_untrustedIDs.front(); });
            m_untrustedIDs.pop_front();
        }
    }
    m_events.push_front(std::move(event));
    while (m_events.size() > cap) {
        std::erase(m_untrustedIDs, m_events.back().id);
        m_events.pop_back();
    }
}

void MeshActivityLog::record(EventKind kind, std::optional<std::string> peerNodeID, std::optional<std::string> peerLabel, std::string message)
{
    append({ Uuid::random().text(), kind, std::move(peerNodeID), std::move(peerLabel), std::move(message), MeshDate::now() });
}

void MeshActivityLog::reset()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_untrustedIDs.clear();
}

std::vector<MeshActivityLog::Event> MeshActivityLog::events() const
{
    std::lock_guard lock(m_mutex);
    return { m_events.begin(), m_events.end() };
}

void MeshPingLog::append(PingLogEntry entry)
{
    std::lock_guard lock(m_mutex);
    pushNewest(m_entries, std::move(entry), cap);
}

std::vector<PingLogEntry> MeshPingLog::entries() const
{
    std::lock_guard lock(m_mutex);
    return { m_entries.begin(), m_entries.end() };
}

std::uint64_t MeshPingLog::takeSequence(const std::string& nodeID)
{
    std::lock_guard lock(m_mutex);
    return ++m_sendSequenceByPeer[nodeID];
}

} // namespace kiv::mesh
