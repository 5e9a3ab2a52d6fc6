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
// its dotted text, whether it came mapped into IPv6 or not, an IPv6 address by its /64 prefix, which one host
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

// Who a caller is to the pool. Every connection comes in staged, its head
// (or its TLS handshake) not yet read; once its head is in, it is a
// stranger (no token the pool knows), a paired device or the owner (the
// gateway token, the desktop's own).
enum class CallerStanding : std::uint8_t { staged, stranger, device, owner };

// One caller's place in the budget, as the budget books it.
struct BudgetSlot {
    std::uint64_t ticket { 0 };
    // Empty for loopback callers, who are one group.
    std::string group;
    bool loopback { false };
    std::size_t descriptors { 0 };
    // Admitted while its kind held most of its room: its idle time is short.
    bool crowded { false };
    CallerStanding standing { CallerStanding::staged };
    // A device's group, whichever address it calls from.
    std::string device;
};

// What a relay in front of a caller has seen the caller take, for the
// reader that answers through it: the relay's buffers and its socket pair
// would otherwise swallow an answer its caller never reads. Set by the
// relay, read by the reader, on any thread.
struct CallerDelivery {
    // Bytes the caller's side has acknowledged, as the relay's socket counts them.
    std::atomic<std::uint64_t> taken { 0 };
    // Bytes on their way to it and not yet acknowledged.
    std::atomic<std::uint64_t> waiting { 0 };
    // Set once the relay measures at all.
    std::atomic<bool> measured { false };
};

class ConnectionBudget;
class BudgetDraw;

// What one caller holds of the budget: its connection's descriptors and
// everything opened on its behalf. All of it is given back when the last
// owner lets go of the hold, which each owner does once its descriptors are
// closed: the relay of a TLS caller and the connection it feeds share one.
class CallerHold : public std::enable_shared_from_this<CallerHold> {
public:
    CallerHold(std::shared_ptr<ConnectionBudget> budget, BudgetSlot slot);
    ~CallerHold();
    CallerHold(const CallerHold&) = delete;
    CallerHold& operator=(const CallerHold&) = delete;

    // Counts the caller as holding `descriptors` in all from now on; false
    // when there is no room, or the caller was ended for a newcomer.
    bool grow(std::size_t descriptors);
    // Counts `descriptors` more (a socket to the model server, a child's
    // pipes) for as long as the draw lives; none when there is no room.
    std::optional<BudgetDraw> draw(std::size_t descriptors);
    // From now on the caller may be ended for a newcomer once it stalls.
    void watch(std::weak_ptr<HeldConnection> connection);
    // Its head read, the caller leaves the stage for its standing's part
    // (`device` names a device's group); false when that part has no room,
    // or the caller was ended for a newcomer meanwhile. Once only: later
    // calls answer true.
    bool settle(CallerStanding standing, std::string device = {});
    CallerStanding standing() const;
    // False once it was ended for a newcomer.
    bool held() const;
    bool loopback() const { return m_slot.loopback; }
    bool crowded() const { return m_slot.crowded; }
    // The caller's host group; empty for loopback callers.
    const std::string& group() const { return m_slot.group; }
    // What the relay in front of the caller, if any, has seen it take.
    CallerDelivery& delivery() { return m_delivery; }

private:
    friend class BudgetDraw;
    const std::shared_ptr<ConnectionBudget> m_budget;
    // Its count changes under the budget's lock alone.
    BudgetSlot m_slot;
    CallerDelivery m_delivery;
};

using SharedHold = std::shared_ptr<CallerHold>;

// Descriptors drawn on a caller's hold, given back when it goes.
class BudgetDraw {
public:
    BudgetDraw(SharedHold hold, std::size_t descriptors);
    BudgetDraw(BudgetDraw&& other) noexcept;
    BudgetDraw& operator=(BudgetDraw&&) = delete;
    BudgetDraw(const BudgetDraw&) = delete;
    ~BudgetDraw();

private:
    SharedHold m_hold;
    std::size_t m_descriptors { 0 };
};

// One count of the descriptors every connection of the process's ports
// holds, in whatever phase (a TLS handshake, a head, a body, a streamed
// answer, a relayed TLS caller), sized from the process's descriptor limit
// and leaving the rest to its files, stores and children. When it is full
// the oldest connection that has stalled is ended to make room, whatever its
// port; loopback callers (the machine's own views and health checks) have
// room other hosts cannot take, and one host group holds a bounded share.
//
// A caller is judged by who it is before it holds more than a place in the
// stage, a small part where heads and handshakes wait: when the stage is
// full its oldest is ended for a newcomer. Once its head is read it settles:
// strangers share a bounded part with a cap for each host (and one for this
// computer's tokenless programs), each paired device has a cap of its own
// across all its addresses, and the owner has none; a caller that shows a
// token ends the stranger that has held longest when the pool has no other room.
class ConnectionBudget : public std::enable_shared_from_this<ConnectionBudget> {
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
        // Of the stream share, what one caller group may hold: tokenless
        // loopback callers are one group, a paired device another across
        // all its addresses, each other host its own.
        std::size_t streamShareEachGroup { 256 };
        // What callers whose head is not read yet may hold together.
        std::size_t stage { 512 };
        // What callers without a token the pool knows may hold together,
        // and of that what this computer's may.
        std::size_t strangers { 512 };
        std::size_t loopbackStrangers { 512 };
        // What one paired device may hold, from all its addresses.
        std::size_t eachDevice { 512 };
    };

    // Who holds a stream, for the share.
    struct StreamCaller {
        // Loopback's tokenless callers, a device's token, a host's addresses.
        std::string group;
        // The desktop and the gateway token: never refused for others' streams.
        bool owner { false };
    };

    // A budget sized from the process's descriptor limit.
    static Settings sizedForProcess();

    // `warn` takes the line said when the pool first fills.
    explicit ConnectionBudget(Settings settings, std::function<void(std::string_view)> warn = {});
    ConnectionBudget(const ConnectionBudget&) = delete;
    ConnectionBudget& operator=(const ConnectionBudget&) = delete;

    // Counts a caller from `clientAddress` in, ending a stalled one when
    // there is no room otherwise; none when there is still none. The budget
    // must be owned by a shared_ptr. `mayOverdraw`: the overdraft is its room too.
    SharedHold admit(std::string_view clientAddress, bool loopback, std::size_t descriptors = 1, bool mayOverdraw = false);

    // Streamed answers take `descriptors` of the stream share, which holds
    // what every stream holds together, and of their group's part. When
    // either is full, the stalled stream that has held longest (of the same
    // group, or for a full share of any other) is ended for the newcomer;
    // none: zero, and the newcomer is refused. The owner's streams are counted
    // but always admitted. Answers the stream's ticket, for releaseStream.
    std::uint64_t admitStream(const StreamCaller& caller, std::size_t descriptors, std::weak_ptr<HeldConnection> connection);
    void releaseStream(std::uint64_t ticket);

    const Settings& settings() const { return m_settings; }
    std::size_t openConnections();
    // Every descriptor counted, those of callers ended for a newcomer and
    // not yet closed included.
    std::size_t heldDescriptors();

private:
    friend class CallerHold;
    friend class BudgetDraw;
    // To `descriptors` in all, or by that many when `adding`.
    bool grow(BudgetSlot& slot, std::size_t descriptors, bool adding = false);
    void shrink(BudgetSlot& slot, std::size_t fewer);
    void watch(const BudgetSlot& slot, std::weak_ptr<HeldConnection> connection);
    bool isHeld(const BudgetSlot& slot);
    bool settle(BudgetSlot& slot, CallerStanding standing, std::string device);
    CallerStanding standingOf(const BudgetSlot& slot);
    // The standing's own counts, by `descriptors` more or fewer.
    void countLocked(const BudgetSlot& slot, std::size_t descriptors);
    void uncountLocked(const BudgetSlot& slot, std::size_t descriptors);
    std::size_t deviceHeldLocked(const std::string& device) const;
    void release(const BudgetSlot& slot);
    bool fitsWithClosing(std::size_t more) const;
    using Looked = std::vector<std::shared_ptr<HeldConnection>>;
    bool makeRoom(const std::string& group, bool loopback, std::size_t descriptors, bool mayOverdraw, Looked& looked);
    bool endOldestStalled(bool loopbackToo, const std::string* onlyGroup, Looked& looked);
    struct Watched;
    // Ends the oldest connection `which` picks, stalled when `stalledOnly`,
    // other than `spared`.
    bool endOldest(const std::function<bool(const Watched&)>& which, bool stalledOnly, Looked& looked, std::uint64_t spared = 0);
    // Makes room in the stage for `descriptors` more.
    bool roomOnStage(std::size_t descriptors, Looked& looked, std::uint64_t spared = 0);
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
        CallerStanding standing { CallerStanding::staged };
        std::string device;
    };
    std::size_t m_staged { 0 };
    std::size_t m_strangers { 0 };
    std::size_t m_loopbackStrangers { 0 };
    std::unordered_map<std::string, std::size_t> m_perDevice;
    // Oldest first: tickets count up.
    std::map<std::uint64_t, Watched> m_watched;
    // Ended for a newcomer: their room is another's at once, but their
    // descriptors count in m_closing until they have closed.
    std::unordered_set<std::uint64_t> m_ended;
    std::size_t m_closing { 0 };
    bool m_saidFull { false };
    struct HeldStream {
        std::weak_ptr<HeldConnection> connection;
        std::string group;
        std::size_t descriptors { 0 };
    };
    bool endOldestStalledStream(const std::string& group, bool sameGroup, Looked& looked);
    void forgetStreamLocked(std::map<std::uint64_t, HeldStream>::iterator stream);
    // Oldest first; an ended stream leaves at once, its room another's.
    std::map<std::uint64_t, HeldStream> m_heldStreams;
    std::unordered_map<std::string, std::size_t> m_streamsPerGroup;
    std::size_t m_streams { 0 };
    std::uint64_t m_nextStream { 1 };
};

} // namespace kiv::net
