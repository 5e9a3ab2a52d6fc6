#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::net {

// What one host is counted as, from an address's text: an IPv4 address as
// it is (mapped or not), an IPv6 address by its /64 prefix, which one host
// commonly holds whole. Text that is no address is its own group. The
// budget counts every loopback caller as one group besides.
std::string addressGroup(std::string_view clientAddress);

// The process's soft limit on open descriptors.
std::size_t descriptorLimit();

// Raises the soft limit on open descriptors to the hard limit, as servers do;
// the reason when it could not be raised.
std::optional<std::string> raiseDescriptorLimit();

// A connection counted against the budget, as the budget asks it when it
// needs room for a newcomer. Both calls may come on any thread, with the
// budget's lock held: neither may call the budget back.
class HeldConnection {
public:
    virtual ~HeldConnection() = default;
    // Whether it moves below the pace any live caller keeps: a handshake,
    // head or body trickling in, an answer its caller does not take.
    virtual bool stalled(std::chrono::steady_clock::time_point now) const = 0;
    // Ends it on its own thread. Its slot is already given back.
    virtual void end() = 0;
};

// One connection's place in the budget, kept by whoever holds it until it goes.
struct BudgetSlot {
    std::uint64_t ticket { 0 };
    // Empty for loopback callers, who are one group.
    std::string group;
    bool loopback { false };
    std::size_t descriptors { 0 };
    // Admitted while its kind held most of its room: its idle time is short.
    bool crowded { false };
};

// One count of the descriptors every connection of the process's ports
// holds, in whatever phase (a TLS handshake, a head, a body, a streamed
// answer, a relayed TLS caller), sized from the process's descriptor limit
// and leaving the rest to its files, stores and children. When it is full
// the oldest connection that has stalled is ended to make room, whatever its
// port; loopback callers (the machine's own views and health checks) have
// room other hosts cannot take, and one host group holds a bounded share.
class ConnectionBudget {
public:
    struct Settings {
        // Descriptors every connection together may hold.
        std::size_t descriptors { 512 };
        // Of those, what only loopback callers may take.
        std::size_t loopbackReserved { 32 };
        // Connections one host group other than loopback may hold.
        std::size_t perGroup { 32 };
        // Beyond the pool, what the plain port's loopback callers may still
        // take while every connection in it is young: health and the
        // desktop's calls find a slot before a flood has stalled.
        std::size_t overdraft { 32 };
        // Of the pool, what streamed answers (other than the desktop's own)
        // may hold together, so held streams leave room for everything else.
        std::size_t streamShare { 256 };
    };

    // A budget sized from the process's descriptor limit.
    static Settings sizedForProcess();

    // `warn` takes the line said when the pool first fills.
    explicit ConnectionBudget(Settings settings, std::function<void(std::string_view)> warn = {});
    ConnectionBudget(const ConnectionBudget&) = delete;
    ConnectionBudget& operator=(const ConnectionBudget&) = delete;

    // Counts a connection from `clientAddress` in, ending a stalled one when
    // there is no room otherwise; nothing when there is still none.
    // `mayOverdraw`: the overdraft is its room too.
    std::optional<BudgetSlot> admit(std::string_view clientAddress, bool loopback, std::size_t descriptors = 1, bool mayOverdraw = false);
    // Counts more descriptors for a slot, as admit would; false when there is no room.
    bool grow(BudgetSlot& slot, std::size_t descriptors);
    // From now on the connection may be ended for a newcomer once it stalls.
    void watch(const BudgetSlot& slot, std::weak_ptr<HeldConnection> connection);
    // False when it was ended for a newcomer meanwhile.
    bool isHeld(const BudgetSlot& slot);
    void release(const BudgetSlot& slot);

    // A streamed answer takes one place of the stream share, or none is left.
    bool admitStream();
    void releaseStream();

    const Settings& settings() const { return m_settings; }
    std::size_t openConnections();
    std::size_t heldDescriptors();

private:
    using Looked = std::vector<std::shared_ptr<HeldConnection>>;
    bool makeRoom(const std::string& group, bool loopback, std::size_t descriptors, bool mayOverdraw, Looked& looked);
    bool endOldestStalled(bool loopbackToo, const std::string* onlyGroup, Looked& looked);
    void releaseLocked(const BudgetSlot& slot);
    void warnFullLocked();

    const Settings m_settings;
    const std::function<void(std::string_view)> m_warn;
    std::mutex m_mutex;
    std::size_t m_descriptors { 0 };
    std::size_t m_connections { 0 };
    std::size_t m_loopbackDescriptors { 0 };
    std::unordered_map<std::string, std::size_t> m_perGroup;
    std::uint64_t m_nextTicket { 1 };
    struct Watched {
        std::weak_ptr<HeldConnection> connection;
        std::string group;
        bool loopback { false };
        std::size_t descriptors { 0 };
    };
    // Oldest first: tickets count up.
    std::map<std::uint64_t, Watched> m_watched;
    // Ended for a newcomer, whose slot they gave up at once.
    std::unordered_set<std::uint64_t> m_ended;
    bool m_saidFull { false };
    std::atomic<std::size_t> m_streams { 0 };
};

} // namespace kiv::net
