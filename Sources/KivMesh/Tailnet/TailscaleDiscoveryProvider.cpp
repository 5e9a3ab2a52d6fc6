/*
 * Keeps a list of tailnet peers by running the tailscale tool again and again and reading its JSON
 * status. Starting picks the tool and schedules a first poll; each poll runs the tool without the
 * lock, parses the answer, stores a changed list, schedules its successor and then posts a
 * notification. One mutex guards the list, the polling flag, the tool path and the pending call,
 * while a generation number ties each poll to the start that scheduled it.
 */
#include "KivMesh/Tailnet/TailscaleDiscoveryProvider.h"

#include "KivBase/Json.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/Executable.h"
#include "KivText/Text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace kiv::mesh {

namespace {

// A tool that ignores the request to end is killed this long after it.
constexpr std::chrono::milliseconds killGrace { 1000 };

// 100.64.0.0/10 and fd7a:115c:a1e0::/48, the ranges the tailnet hands out.
bool isTailnetAddress(const std::string& text)
{
    std::array<unsigned char, 16> bytes {};
    if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
        return bytes[0] == 100 && (bytes[1] & 0xC0) == 0x40;
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        constexpr std::array<unsigned char, 6> prefix { 0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0 };
        return std::equal(prefix.begin(), prefix.end(), bytes.begin());
    }
    return false;
}

// The status document's dates always carry a fraction of a second; a date
// without one (the tool's "never" is 0001-01-01T00:00:00Z) is no date.
std::optional<time::TimePoint> fractionalDate(std::string_view text)
{
    // Ten characters of date, the T at index 10 and eight of time put the fraction's dot at index
    // 19. The size check comes first so that both indexes are in range.
    constexpr std::size_t fractionAt = 19;
    if (text.size() <= fractionAt || text[10] != 'T' || text[fractionAt] != '.')
        return std::nullopt;
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

std::optional<std::string> stringMember(const json::Value& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::vector<std::string> tailnetAddresses(const json::Value& peer)
{
    auto found = peer.find("TailscaleIPs");
    if (found == peer.end() || !found->is_array())
        return {};
    // One item that is not a string discards the whole list, whereas a string that is no tailnet
    // address is only left out below.
    if (!std::all_of(found->begin(), found->end(), [](const json::Value& item) { return item.is_string(); }))
        return {};
    std::vector<std::string> addresses;
    for (const auto& item : *found) {
        if (auto address = item.get<std::string>(); isTailnetAddress(address))
            addresses.push_back(std::move(address));
    }
    return addresses;
}

TailscaleCandidate candidateOf(const std::string& key, const json::Value& peer)
{
    TailscaleCandidate candidate;
    candidate.id = key;
    auto hostName = stringMember(peer, "HostName");
    // A missing host name falls back to the peer's key, but one that sanitizes to nothing stays
    // empty, and then the display name comes from the DNS name without its closing dot.
    candidate.hostName = hostName ? MeshLabelSanitizer::sanitize(*hostName) : key;
    candidate.displayName = candidate.hostName;
    if (candidate.displayName.empty()) {
        std::string dnsName = stringMember(peer, "DNSName").value_or("");
        if (dnsName.ends_with('.'))
            dnsName.pop_back();
        candidate.displayName = MeshLabelSanitizer::safeDisplay(dnsName, key);
    }
    candidate.tailscaleIPs = tailnetAddresses(peer);
    if (auto online = peer.find("Online"); online != peer.end() && online->is_boolean())
        candidate.online = online->get<bool>();
    candidate.os = stringMember(peer, "OS");
    if (auto lastSeen = stringMember(peer, "LastSeen"))
        candidate.lastSeen = fractionalDate(*lastSeen);
    return candidate;
}

} // namespace

std::vector<std::string> TailscaleDiscoveryProvider::defaultToolLocations()
{
    return { "/usr/local/bin/tailscale", "/opt/homebrew/bin/tailscale", "/Applications/Tailscale.app/Contents/MacOS/Tailscale", "/usr/bin/tailscale" };
}

TailscaleDiscoveryProvider::TailscaleDiscoveryProvider(notify::NotificationCenter& notifications, Scheduler& scheduler)
    : TailscaleDiscoveryProvider(notifications, scheduler, Settings {})
{
}

TailscaleDiscoveryProvider::TailscaleDiscoveryProvider(notify::NotificationCenter& notifications, Scheduler& scheduler, Settings settings)
    : m_notifications(notifications)
    , m_scheduler(scheduler)
    , m_settings(std::move(settings))
{
}

// Scheduled polls hold a bare pointer to this object, so they must be cancelled before its members
// go.
TailscaleDiscoveryProvider::~TailscaleDiscoveryProvider() { stop(); }

void TailscaleDiscoveryProvider::start()
{
    std::lock_guard lock(m_mutex);
    if (m_polling)
        return;
    // The first executable in the list wins, so its order is the order of preference. With no tool
    // found polling stays off, and a later start searches again.
    for (const auto& location : m_settings.toolLocations) {
        if (process::isExecutableFile(location)) {
            m_binaryPath = location;
            break;
        }
    }
    if (!m_binaryPath)
        return;
    m_polling = true;
    // A poll left from an earlier start carries an older number and returns without running the
    // tool or scheduling, so two chains of polls cannot go on side by side.
    const auto generation = ++m_generation;
    // A stop source cannot be reset once a stop was requested, so each start needs a fresh one.
    m_stopRun = std::stop_source();
    m_nextPoll = m_scheduler.schedule(Scheduler::Delay(0), [this, generation] { poll(generation); });
}

void TailscaleDiscoveryProvider::stop()
{
    ScheduledCall pending;
    {
        std::lock_guard lock(m_mutex);
        m_polling = false;
        // Asks a tool run in progress to end, so that the cancel below need not wait out the whole
        // run limit.
        m_stopRun.request_stop();
        pending = std::move(m_nextPoll);
    }
    // Outside the lock: a poll that is running finishes first, and it takes
    // the lock to find that it must not schedule again.
    pending.cancel();
}

std::vector<TailscaleDiscoveryProvider::Candidate> TailscaleDiscoveryProvider::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_candidates;
}

bool TailscaleDiscoveryProvider::isPolling() const
{
    std::lock_guard lock(m_mutex);
    return m_polling;
}

std::optional<std::string> TailscaleDiscoveryProvider::binaryPath() const
{
    std::lock_guard lock(m_mutex);
    return m_binaryPath;
}

void TailscaleDiscoveryProvider::poll(std::uint64_t generation)
{
    std::string path;
    std::stop_token stop;
    {
        std::lock_guard lock(m_mutex);
        if (!m_polling || generation != m_generation || !m_binaryPath)
            return;
        // Path and token are copied under the lock because the tool runs without it, which lets
        // snapshot() and stop() proceed meanwhile.
        path = *m_binaryPath;
        stop = m_stopRun.get_token();
    }
    std::optional<std::vector<Candidate>> parsed;
    if (auto output = runTool(path, stop))
        parsed = parse(*output);

    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // A failed run or unreadable answer leaves the last list standing. An answer without peers
        // is an empty list, which does replace it.
        if (parsed && *parsed != m_candidates) {
            m_candidates = std::move(*parsed);
            changed = true;
        }
        // Checked again, since a stop may have come during the run. The interval counts from here,
        // after the run, so polls of one start do not overlap however slow the tool is.
        if (m_polling && generation == m_generation)
            m_nextPoll = m_scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(pollInterval), [this, generation] { poll(generation); });
    }
    // Posted after the lock is released, so an observer can call snapshot() from its handler, and
    // the new list is already in place.
    if (changed)
        m_notifications.post(didUpdateCandidates);
}

std::optional<std::string> TailscaleDiscoveryProvider::runTool(const std::string& path, std::stop_token stop) const
{
    process::SpawnOptions spawn;
    spawn.program = path;
    spawn.arguments = { "status", "--json" };
    spawn.error = process::OutputMode::Null;
    process::RunOptions run;
    run.timeout = m_settings.runLimit;
    run.terminateGrace = killGrace;
    run.outputLimit = maxOutputBytes;
    run.stopToken = std::move(stop);
    auto result = process::run(spawn, run);
    // A cut document may still parse when the cut falls in trailing space,
    // so a too-long answer is refused as a whole.
    if (!result || result->outputTruncated || !text::isValidUtf8(result->standardOutput))
        return std::nullopt;
    return std::move(result->standardOutput);
}

// No value means the answer could not be read as a JSON object; an empty list means it could, but
// held no usable peers. The poll relies on that difference.
std::optional<std::vector<TailscaleDiscoveryProvider::Candidate>> TailscaleDiscoveryProvider::parse(std::string_view json)
{
    auto document = json::parse(json, json::ParseLimits { .maxBytes = maxOutputBytes });
    if (!document || !document->is_object())
        return std::nullopt;
    std::vector<Candidate> candidates;
    auto peers = document->find("Peer");
    if (peers == document->end() || !peers->is_object())
        return candidates;
    // A single malformed peer empties the whole result instead of being skipped.
    if (!std::all_of(peers->begin(), peers->end(), [](const json::Value& peer) { return peer.is_object(); }))
        return candidates;
    // The cap applies before sorting, so the peers kept are the first in the object's iteration
    // order, not the first by name.
    for (auto peer = peers->begin(); peer != peers->end() && candidates.size() < maxPeers; ++peer)
        candidates.push_back(candidateOf(peer.key(), peer.value()));
    std::vector<std::pair<std::string, Candidate>> keyed;
    keyed.reserve(candidates.size());
    for (auto& candidate : candidates)
        keyed.emplace_back(text::lowercased(candidate.displayName), std::move(candidate));
    // Peers with equal names keep their earlier order, so an unchanged answer gives an equal list
    // and the poll posts nothing.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    candidates.clear();
    for (auto& [key, candidate] : keyed)
        candidates.push_back(std::move(candidate));
    return candidates;
}

} // namespace kiv::mesh
