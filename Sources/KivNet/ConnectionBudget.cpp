#include "KivNet/ConnectionBudget.h"

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/resource.h>

namespace kiv::net {

namespace {

constexpr std::size_t hostPrefixBytes = 8; // a /64
// What the name of loopback callers' group says in a log line.
constexpr std::string_view loopbackGroup = "loopback (127.0.0.0/8, ::1)";
// Descriptors kept for everything but connections: the stores, logs,
// models, child processes' pipes.
constexpr std::size_t minimumKeptDescriptors = 256;
// Past this, more connections would cost memory sooner than descriptors.
constexpr std::size_t maximumConnectionDescriptors = 4096;
// Past this share of its part of the pool a kind of caller is crowded.
constexpr std::size_t crowdedSharePercent = 75;
// Below this share the pool is no longer full, and may say so again once it is.
constexpr std::size_t calmSharePercent = 50;
// One caller group holds at most this part of the stream share: four
// groups fill it, and any other still finds a stream of one that stalled.
constexpr std::size_t streamShareParts = 4;
// Heads and handshakes wait in a quarter of the pool; strangers share
// three eighths of it, this computer's half of that; a device holds an eighth.
constexpr std::size_t stageParts = 4;
constexpr std::size_t strangersEighths = 3;
constexpr std::size_t deviceParts = 8;

} // namespace

std::string addressGroup(std::string_view clientAddress)
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(clientAddress, error);
    if (error || !address.is_v6())
        return std::string(clientAddress);
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + hostPrefixBytes, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::size_t descriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return maximumConnectionDescriptors * 2;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::optional<std::string> raiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fmt::format("its limit could not be read ({})", std::strerror(errno));
    if (limit.rlim_cur == limit.rlim_max)
        return std::nullopt;
    const auto soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fmt::format("it stays at {} ({})", soft, std::strerror(errno));
    return std::nullopt;
}

ConnectionBudget::Settings ConnectionBudget::sizedForProcess()
{
    const auto limit = descriptorLimit();
    const auto kept = std::max(minimumKeptDescriptors, limit / 4);
    Settings settings;
    settings.descriptors = std::clamp(limit > kept ? limit - kept : limit / 2, std::size_t { 64 }, maximumConnectionDescriptors);
    settings.loopbackReserved = std::max<std::size_t>(32, settings.descriptors / 16);
    settings.overdraft = settings.loopbackReserved;
    settings.streamShare = settings.descriptors / 2;
    settings.streamShareEachGroup = settings.streamShare / streamShareParts;
    settings.stage = settings.descriptors / stageParts;
    settings.strangers = settings.descriptors * strangersEighths / 8;
    settings.loopbackStrangers = settings.strangers / 2;
    settings.eachDevice = std::max(settings.perGroup, settings.descriptors / deviceParts);
    return settings;
}

ConnectionBudget::ConnectionBudget(Settings settings, std::function<void(std::string_view)> warn)
    : m_settings(settings)
    , m_warn(std::move(warn))
{
}

CallerHold::CallerHold(std::shared_ptr<ConnectionBudget> budget, BudgetSlot slot)
    : m_budget(std::move(budget))
    , m_slot(std::move(slot))
{
}

CallerHold::~CallerHold() { m_budget->release(m_slot); }

bool CallerHold::grow(std::size_t descriptors) { return m_budget->grow(m_slot, descriptors); }

std::optional<BudgetDraw> CallerHold::draw(std::size_t descriptors)
{
    if (descriptors > 0 && !m_budget->grow(m_slot, descriptors, true))
        return std::nullopt;
    return BudgetDraw(shared_from_this(), descriptors);
}

void CallerHold::watch(std::weak_ptr<HeldConnection> connection) { m_budget->watch(m_slot, std::move(connection)); }

bool CallerHold::held() const { return m_budget->isHeld(m_slot); }

bool CallerHold::settle(CallerStanding standing, std::string device) { return m_budget->settle(m_slot, standing, std::move(device)); }

CallerStanding CallerHold::standing() const { return m_budget->standingOf(m_slot); }

BudgetDraw::BudgetDraw(SharedHold hold, std::size_t descriptors)
    : m_hold(std::move(hold))
    , m_descriptors(descriptors)
{
}

BudgetDraw::BudgetDraw(BudgetDraw&& other) noexcept
    : m_hold(std::move(other.m_hold))
    , m_descriptors(std::exchange(other.m_descriptors, 0))
{
}

BudgetDraw::~BudgetDraw()
{
    if (m_hold && m_descriptors > 0)
        m_hold->m_budget->shrink(m_hold->m_slot, m_descriptors);
}

SharedHold ConnectionBudget::admit(std::string_view clientAddress, bool loopback, std::size_t descriptors, bool mayOverdraw)
{
    BudgetSlot slot;
    slot.loopback = loopback;
    slot.descriptors = descriptors;
    // Loopback callers are one group, left unnamed: most callers are, and
    // naming them would cost each an allocation.
    if (!loopback)
        slot.group = addressGroup(clientAddress);
    // Let go of after the lock: see endOldestStalled.
    Looked looked;
    std::lock_guard lock(m_mutex);
    if (!roomOnStage(descriptors, looked) || !makeRoom(slot.group, loopback, descriptors, mayOverdraw && loopback, looked))
        return nullptr;
    const auto reserved = std::min(m_settings.loopbackReserved, m_settings.descriptors);
    const auto room = loopback ? m_settings.descriptors : m_settings.descriptors - reserved;
    slot.crowded = m_descriptors >= room * crowdedSharePercent / 100;
    slot.ticket = m_nextTicket++;
    m_descriptors += descriptors;
    ++m_connections;
    if (loopback)
        m_loopbackDescriptors += descriptors;
    else
        ++m_perGroup[slot.group];
    countLocked(slot, descriptors);
    return std::make_shared<CallerHold>(shared_from_this(), std::move(slot));
}

bool ConnectionBudget::grow(BudgetSlot& slot, std::size_t descriptors, bool adding)
{
    Looked looked;
    std::lock_guard lock(m_mutex);
    if (m_ended.contains(slot.ticket))
        return false;
    if (adding)
        descriptors += slot.descriptors;
    if (descriptors <= slot.descriptors)
        return true;
    const auto more = descriptors - slot.descriptors;
    if (!fitsWithClosing(more))
        return false;
    const auto ticket = slot.ticket;
    switch (slot.standing) {
    case CallerStanding::staged:
        if (!roomOnStage(more, looked, ticket))
            return false;
        break;
    case CallerStanding::stranger:
        while (m_strangers + more > m_settings.strangers) {
            if (!endOldest([](const Watched& held) { return held.standing == CallerStanding::stranger; }, true, looked, ticket))
                return false;
        }
        break;
    case CallerStanding::device:
        while (deviceHeldLocked(slot.device) + more > m_settings.eachDevice) {
            if (!endOldest([&](const Watched& held) { return held.standing == CallerStanding::device && held.device == slot.device; }, true, looked,
                    ticket))
                return false;
        }
        break;
    case CallerStanding::owner:
        break;
    }
    const auto reserved = std::min(m_settings.loopbackReserved, m_settings.descriptors);
    const auto room = slot.loopback ? m_settings.descriptors : m_settings.descriptors - reserved;
    if (m_descriptors + more > room)
        warnFullLocked();
    const bool showedToken = slot.standing == CallerStanding::device || slot.standing == CallerStanding::owner;
    while (m_descriptors + more > room) {
        if (endOldestStalled(slot.loopback || m_loopbackDescriptors > reserved, nullptr, looked))
            continue;
        // A caller with a token ends the stranger that has held longest.
        if (!showedToken || !endOldest([](const Watched& held) { return held.standing == CallerStanding::stranger; }, false, looked, ticket))
            return false;
    }
    m_descriptors += more;
    if (slot.loopback)
        m_loopbackDescriptors += more;
    countLocked(slot, more);
    slot.descriptors = descriptors;
    if (auto watched = m_watched.find(slot.ticket); watched != m_watched.end())
        watched->second.descriptors = descriptors;
    return true;
}

void ConnectionBudget::shrink(BudgetSlot& slot, std::size_t fewer)
{
    std::lock_guard lock(m_mutex);
    fewer = std::min(fewer, slot.descriptors);
    slot.descriptors -= fewer;
    if (m_ended.contains(slot.ticket)) {
        m_closing -= std::min(m_closing, fewer);
        return;
    }
    m_descriptors -= std::min(m_descriptors, fewer);
    if (slot.loopback)
        m_loopbackDescriptors -= std::min(m_loopbackDescriptors, fewer);
    uncountLocked(slot, fewer);
    if (auto watched = m_watched.find(slot.ticket); watched != m_watched.end())
        watched->second.descriptors = slot.descriptors;
}

// Called with the lock held. Callers ended for a newcomer still hold their
// descriptors until their sockets close, a moment later: past this bound
// a newcomer waits for them rather than take the process's last descriptors.
bool ConnectionBudget::fitsWithClosing(std::size_t more) const
{
    return m_descriptors + m_closing + more <= m_settings.descriptors + m_settings.overdraft + m_settings.loopbackReserved;
}

// Called with the lock held.
bool ConnectionBudget::makeRoom(const std::string& group, bool loopback, std::size_t descriptors, bool mayOverdraw, Looked& looked)
{
    if (!loopback) {
        auto found = m_perGroup.find(group);
        // A host's cap holds its strangers and heads; its device and owner are counted as themselves.
        auto ofHost = [&](const Watched& held) {
            return !held.loopback && held.group == group && (held.standing == CallerStanding::staged || held.standing == CallerStanding::stranger);
        };
        if (found != m_perGroup.end() && found->second >= m_settings.perGroup && !endOldest(ofHost, true, looked))
            return false;
    }
    if (!fitsWithClosing(descriptors))
        return false;
    const auto reserved = std::min(m_settings.loopbackReserved, m_settings.descriptors);
    // Loopback callers may take the whole pool, other hosts all but the reserve.
    const auto room = loopback ? m_settings.descriptors : m_settings.descriptors - reserved;
    if (m_descriptors + descriptors > room)
        warnFullLocked();
    while (m_descriptors + descriptors > room) {
        if (!endOldestStalled(loopback || m_loopbackDescriptors > reserved, nullptr, looked))
            return mayOverdraw && m_descriptors + descriptors <= room + m_settings.overdraft;
    }
    return true;
}

// Called with the lock held. The connection ended gives up its room now, so
// the newcomer is counted in at once; its descriptors count as closing
// until its owners let go of its hold. Every
// connection looked at is kept in `looked` until the lock is let go: the
// last owner must never let go of one while it is held, since its release
// takes the lock.
bool ConnectionBudget::endOldestStalled(bool loopbackToo, const std::string* onlyGroup, Looked& looked)
{
    return endOldest([&](const Watched& held) { return (!held.loopback || loopbackToo) && (!onlyGroup || held.group == *onlyGroup); }, true, looked);
}

// Called with the lock held; as endOldestStalled.
bool ConnectionBudget::endOldest(const std::function<bool(const Watched&)>& which, bool stalledOnly, Looked& looked, std::uint64_t spared)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        auto& watched = entry->second;
        if (entry->first == spared || !which(watched)) {
            ++entry;
            continue;
        }
        auto connection = watched.connection.lock();
        // Already going: its own release is on the way.
        if (!connection) {
            entry = m_watched.erase(entry);
            continue;
        }
        const bool stalled = !stalledOnly || connection->stalled(now);
        looked.push_back(std::move(connection));
        if (!stalled) {
            ++entry;
            continue;
        }
        BudgetSlot slot;
        slot.ticket = entry->first;
        slot.group = std::move(watched.group);
        slot.loopback = watched.loopback;
        slot.descriptors = watched.descriptors;
        slot.standing = watched.standing;
        slot.device = std::move(watched.device);
        m_watched.erase(entry);
        m_ended.insert(slot.ticket);
        releaseLocked(slot);
        m_closing += slot.descriptors;
        looked.back()->end();
        return true;
    }
    return false;
}

// Called with the lock held. First come, first ended: a head or handshake
// still awaited past its turn is no caller's.
bool ConnectionBudget::roomOnStage(std::size_t descriptors, Looked& looked, std::uint64_t spared)
{
    while (m_staged + descriptors > m_settings.stage) {
        if (!endOldest([](const Watched& held) { return held.standing == CallerStanding::staged; }, true, looked, spared))
            return false;
    }
    return true;
}

bool ConnectionBudget::settle(BudgetSlot& slot, CallerStanding standing, std::string device)
{
    Looked looked;
    std::lock_guard lock(m_mutex);
    if (m_ended.contains(slot.ticket))
        return false;
    if (slot.standing != CallerStanding::staged || standing == CallerStanding::staged)
        return true;
    const auto descriptors = slot.descriptors;
    const auto ticket = slot.ticket;
    auto endFor = [&](auto which) { return endOldest(which, true, looked, ticket); };
    switch (standing) {
    case CallerStanding::stranger:
        while (slot.loopback && m_loopbackStrangers + descriptors > m_settings.loopbackStrangers) {
            if (!endFor([](const Watched& held) { return held.standing == CallerStanding::stranger && held.loopback; }))
                return false;
        }
        while (m_strangers + descriptors > m_settings.strangers) {
            if (!endFor([](const Watched& held) { return held.standing == CallerStanding::stranger; }))
                return false;
        }
        break;
    case CallerStanding::device:
        while (deviceHeldLocked(device) + descriptors > m_settings.eachDevice) {
            if (!endFor([&](const Watched& held) { return held.standing == CallerStanding::device && held.device == device; }))
                return false;
        }
        break;
    case CallerStanding::staged:
    case CallerStanding::owner:
        break;
    }
    uncountLocked(slot, descriptors);
    // A host's cap is on its strangers: a device or the owner is counted as itself.
    if (standing != CallerStanding::stranger && !slot.loopback) {
        if (auto found = m_perGroup.find(slot.group); found != m_perGroup.end() && --found->second == 0)
            m_perGroup.erase(found);
    }
    slot.standing = standing;
    slot.device = std::move(device);
    countLocked(slot, descriptors);
    if (auto watched = m_watched.find(ticket); watched != m_watched.end()) {
        watched->second.standing = standing;
        watched->second.device = slot.device;
    }
    return true;
}

CallerStanding ConnectionBudget::standingOf(const BudgetSlot& slot)
{
    std::lock_guard lock(m_mutex);
    return slot.standing;
}

// Called with the lock held.
void ConnectionBudget::countLocked(const BudgetSlot& slot, std::size_t descriptors)
{
    switch (slot.standing) {
    case CallerStanding::staged:
        m_staged += descriptors;
        break;
    case CallerStanding::stranger:
        m_strangers += descriptors;
        if (slot.loopback)
            m_loopbackStrangers += descriptors;
        break;
    case CallerStanding::device:
        m_perDevice[slot.device] += descriptors;
        break;
    case CallerStanding::owner:
        break;
    }
}

// Called with the lock held.
void ConnectionBudget::uncountLocked(const BudgetSlot& slot, std::size_t descriptors)
{
    auto less = [descriptors](std::size_t& count) { count -= std::min(count, descriptors); };
    switch (slot.standing) {
    case CallerStanding::staged:
        less(m_staged);
        break;
    case CallerStanding::stranger:
        less(m_strangers);
        if (slot.loopback)
            less(m_loopbackStrangers);
        break;
    case CallerStanding::device:
        if (auto found = m_perDevice.find(slot.device); found != m_perDevice.end()) {
            less(found->second);
            if (found->second == 0)
                m_perDevice.erase(found);
        }
        break;
    case CallerStanding::owner:
        break;
    }
}

// Called with the lock held.
std::size_t ConnectionBudget::deviceHeldLocked(const std::string& device) const
{
    auto found = m_perDevice.find(device);
    return found == m_perDevice.end() ? 0 : found->second;
}

void ConnectionBudget::watch(const BudgetSlot& slot, std::weak_ptr<HeldConnection> connection)
{
    std::lock_guard lock(m_mutex);
    if (m_ended.contains(slot.ticket))
        return;
    auto& watched = m_watched[slot.ticket];
    watched.connection = std::move(connection);
    if (watched.group.empty())
        watched.group = slot.group;
    watched.loopback = slot.loopback;
    watched.descriptors = slot.descriptors;
    watched.standing = slot.standing;
    watched.device = slot.device;
}

bool ConnectionBudget::isHeld(const BudgetSlot& slot)
{
    std::lock_guard lock(m_mutex);
    return !m_ended.contains(slot.ticket);
}

void ConnectionBudget::release(const BudgetSlot& slot)
{
    std::lock_guard lock(m_mutex);
    if (m_ended.erase(slot.ticket) > 0) {
        m_closing -= std::min(m_closing, slot.descriptors);
        return;
    }
    m_watched.erase(slot.ticket);
    releaseLocked(slot);
}

// Called with the lock held.
void ConnectionBudget::releaseLocked(const BudgetSlot& slot)
{
    m_descriptors -= std::min(m_descriptors, slot.descriptors);
    --m_connections;
    uncountLocked(slot, slot.descriptors);
    const bool countedByHost = slot.standing == CallerStanding::staged || slot.standing == CallerStanding::stranger;
    if (slot.loopback) {
        m_loopbackDescriptors -= std::min(m_loopbackDescriptors, slot.descriptors);
    } else if (auto found = m_perGroup.find(slot.group); countedByHost && found != m_perGroup.end() && --found->second == 0) {
        m_perGroup.erase(found);
    }
    if (m_saidFull && m_descriptors < m_settings.descriptors * calmSharePercent / 100)
        m_saidFull = false;
}

std::size_t ConnectionBudget::openConnections()
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::size_t ConnectionBudget::heldDescriptors()
{
    std::lock_guard lock(m_mutex);
    return m_descriptors + m_closing;
}

std::uint64_t ConnectionBudget::admitStream(const StreamCaller& caller, std::size_t descriptors, std::weak_ptr<HeldConnection> connection)
{
    Looked looked;
    std::lock_guard lock(m_mutex);
    if (!caller.owner) {
        const auto groupPart = std::min(m_settings.streamShareEachGroup, m_settings.streamShare);
        auto held = [&] {
            auto found = m_streamsPerGroup.find(caller.group);
            return found == m_streamsPerGroup.end() ? std::size_t { 0 } : found->second;
        };
        while (held() + descriptors > groupPart) {
            if (!endOldestStalledStream(caller.group, true, looked))
                return 0;
        }
        while (m_streams + descriptors > m_settings.streamShare) {
            if (!endOldestStalledStream(caller.group, false, looked))
                return 0;
        }
    }
    const auto ticket = m_nextStream++;
    m_heldStreams.emplace(ticket, HeldStream { std::move(connection), caller.group, descriptors });
    m_streamsPerGroup[caller.group] += descriptors;
    m_streams += descriptors;
    return ticket;
}

void ConnectionBudget::releaseStream(std::uint64_t ticket)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_heldStreams.find(ticket); found != m_heldStreams.end())
        forgetStreamLocked(found);
}

// Called with the lock held.
void ConnectionBudget::forgetStreamLocked(std::map<std::uint64_t, HeldStream>::iterator stream)
{
    m_streams -= std::min(m_streams, stream->second.descriptors);
    if (auto found = m_streamsPerGroup.find(stream->second.group); found != m_streamsPerGroup.end()) {
        found->second -= std::min(found->second, stream->second.descriptors);
        if (found->second == 0)
            m_streamsPerGroup.erase(found);
    }
    m_heldStreams.erase(stream);
}

// Called with the lock held; as endOldestStalled, of streams alone: of
// `group` when `sameGroup`, else of any other group.
bool ConnectionBudget::endOldestStalledStream(const std::string& group, bool sameGroup, Looked& looked)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto entry = m_heldStreams.begin(); entry != m_heldStreams.end(); ++entry) {
        if ((entry->second.group == group) != sameGroup)
            continue;
        auto connection = entry->second.connection.lock();
        if (!connection)
            continue;
        const bool stalled = connection->stalled(now);
        looked.push_back(std::move(connection));
        if (!stalled)
            continue;
        forgetStreamLocked(entry);
        looked.back()->end();
        return true;
    }
    return false;
}

// Called with the lock held; says so once until the pool has emptied to half.
void ConnectionBudget::warnFullLocked()
{
    if (m_saidFull || !m_warn)
        return;
    m_saidFull = true;
    std::string busiest = std::string(loopbackGroup);
    std::size_t most = m_loopbackDescriptors;
    for (const auto& [group, held] : m_perGroup) {
        if (held > most) {
            busiest = group;
            most = held;
        }
    }
    m_warn(fmt::format("The connection pool is full: {} descriptors for {} connections; the busiest callers are {} with {}", m_settings.descriptors,
        m_connections, busiest, most));
}

} // namespace kiv::net
