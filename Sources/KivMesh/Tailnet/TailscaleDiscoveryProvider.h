#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivMesh/Tailnet/TailnetPeer.h"
#include "KivNotifications/NotificationCenter.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// The other devices of the user's tailnet, as the installed `tailscale` tool
// lists them. They are hints for dialling peers that are already trusted;
// nothing here connects to them or trusts them.
using TailscaleCandidate = TailnetPeer<time::TimePoint>;

// Runs `tailscale status --json` when started and then every poll interval,
// keeps the parsed peer list and posts `didUpdateCandidates` on the given
// centre whenever the list changed. A tool found at none of the locations
// means no polling at all, which is not an error.
class TailscaleDiscoveryProvider {
public:
    using Candidate = TailscaleCandidate;

    static constexpr const char* didUpdateCandidates = "kiv.mesh.tailscale.didUpdateCandidates";
    static constexpr std::chrono::seconds pollInterval { 30 };
    static constexpr std::chrono::seconds runLimit { 5 };
    // The tool's output is not ours: it is read up to this size, and a
    // longer one changes nothing.
    static constexpr std::size_t maxOutputBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxPeers = 1024;

    struct Settings {
        // Tried in order; the first executable file is the tool.
        std::vector<std::string> toolLocations = defaultToolLocations();
        std::chrono::milliseconds runLimit { TailscaleDiscoveryProvider::runLimit };
    };

    static std::vector<std::string> defaultToolLocations();

    // Polls run on `scheduler`'s thread and each may hold it for up to the
    // run limit, so the scheduler should be one the provider does not share
    // with work that must not wait.
    TailscaleDiscoveryProvider(notify::NotificationCenter& notifications, Scheduler& scheduler);
    TailscaleDiscoveryProvider(notify::NotificationCenter& notifications, Scheduler& scheduler, Settings settings);
    ~TailscaleDiscoveryProvider();
    TailscaleDiscoveryProvider(const TailscaleDiscoveryProvider&) = delete;
    TailscaleDiscoveryProvider& operator=(const TailscaleDiscoveryProvider&) = delete;

    // Looks for the tool and, when found, polls at once and then every
    // interval. A second start while polling does nothing.
    void start();
    // Ends polling (a tool still running is ended); the list is kept.
    void stop();

    std::vector<Candidate> snapshot() const;
    bool isPolling() const;
    // The tool found by a start, kept when a later start finds none.
    std::optional<std::string> binaryPath() const;

    // The candidates of one status document, sorted by display name without
    // regard to case; nothing when the text is not a JSON object.
    static std::optional<std::vector<Candidate>> parse(std::string_view json);

private:
    void poll(std::uint64_t generation);
    std::optional<std::string> runTool(const std::string& path, std::stop_token stop) const;

    notify::NotificationCenter& m_notifications;
    Scheduler& m_scheduler;
    const Settings m_settings;

    mutable std::mutex m_mutex;
    std::optional<std::string> m_binaryPath;
    std::vector<Candidate> m_candidates;
    bool m_polling { false };
    // Counts starts, so a poll of an earlier start does not schedule again.
    std::uint64_t m_generation { 0 };
    std::stop_source m_stopRun;
    ScheduledCall m_nextPoll;
};

} // namespace kiv::mesh
