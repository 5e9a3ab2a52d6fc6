#pragma once

#include "KivMesh/Runtime/MeshLinkMessages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// The recent mesh events the user is shown, newest first, kept in memory
// only: channels opening and closing and the steps of links. Events about
// nodes the owner has not trusted keep to a small share of it, so a crowd
// of strangers cannot push the owner's own events out.
class MeshActivityLog {
public:
    static constexpr std::size_t cap = 200;
    static constexpr std::size_t untrustedCap = 20;

    enum class EventKind {
        connection,
        disconnection,
        linkRequest,
        linkAccepted,
        linkRejected,
        task,
        knowledge,
    };
    static std::string_view rawValue(EventKind kind);
    // Exact letter case only.
    static std::optional<EventKind> kindFromRaw(std::string_view raw);

    struct Event {
        std::string id;
        EventKind kind;
        std::optional<std::string> peerNodeID;
        std::optional<std::string> peerLabel;
        std::string message;
        MeshDate at;
        bool operator==(const Event&) const = default;
    };

    enum class Origin {
        trusted,
        untrusted,
    };
    void append(Event event, Origin origin = Origin::trusted);
    void record(EventKind kind, std::optional<std::string> peerNodeID, std::optional<std::string> peerLabel, std::string message);
    void reset();
    std::vector<Event> events() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Event> m_events;
    // The ids of the untrusted events held, oldest first.
    std::deque<std::string> m_untrustedIDs;
};

// The pings this node sent and received, newest first.
struct PingLogEntry {
    enum class Direction {
        sent,
        received,
    };
    std::string id;
    std::string peerNodeID;
    Direction direction;
    std::string body;
    MeshDate at;
    // The ping's number: the one a received ping carried, or the one a sent
    // ping took; none for a ping that never got one.
    std::optional<std::uint64_t> sequence;
};

class MeshPingLog {
public:
    static constexpr std::size_t cap = 200;

    void append(PingLogEntry entry);
    std::vector<PingLogEntry> entries() const;
    // The next number for a ping to `nodeID` (as given, case kept), taken
    // at once so overlapping sends never share one.
    std::uint64_t takeSequence(const std::string& nodeID);

private:
    mutable std::mutex m_mutex;
    std::deque<PingLogEntry> m_entries;
    std::map<std::string, std::uint64_t> m_sendSequenceByPeer;
};

} // namespace kiv::mesh
