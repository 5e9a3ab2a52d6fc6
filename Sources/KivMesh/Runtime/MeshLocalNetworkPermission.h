#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivBase/Scheduler.h"
#include "KivMesh/Discovery/ServiceDirectory.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// Whether this node can see other mesh nodes on the local network, inferred
// by browsing for the mesh's own service: a directory that cannot browse
// means denied, a first result means granted, and a browse that stays
// silent for a few seconds is suspected. The conclusion stands for the
// process until reset().
class MeshLocalNetworkPermission {
public:
    struct State {
        enum class Kind {
            unknown,
            probing,
            granted,
            denied,
            suspected,
        };
        Kind kind { Kind::unknown };
        // Only for denied and suspected.
        std::string reason;

        std::string_view name() const;
        bool operator==(const State&) const = default;
    };

    static constexpr std::chrono::seconds suspectAfter { 6 };
    static constexpr const char* serviceType = "_kiv-mesh._tcp";

    using LogLine = std::function<void(const std::string&)>;
    // Writes the line as a debug line of the mesh: the mesh's own warning
    // says what a person needs of it.
    static void debugLine(const std::string& line);

    // Timers run on `scheduler`'s thread; the browser is ended there too,
    // never from inside its own result callback.
    MeshLocalNetworkPermission(std::shared_ptr<ServiceDirectory> directory, Scheduler& scheduler, LogLine log = debugLine);
    ~MeshLocalNetworkPermission();
    MeshLocalNetworkPermission(const MeshLocalNetworkPermission&) = delete;
    MeshLocalNetworkPermission& operator=(const MeshLocalNetworkPermission&) = delete;

    // Starts a probe when nothing is known yet; otherwise does nothing.
    void probe();
    // Abandons any probe, so the next probe() runs afresh.
    void reset();

    State state() const;
    std::optional<std::string> bannerText() const { return bannerText(state()); }
    static std::optional<std::string> bannerText(const State& state);
    // {"state", "reason", "bannerText"}, the last two null when absent.
    nlohmann::json statusJSON() const;

private:
    void onResults(std::uint64_t probe, bool anyResult);
    void onSuspectTimer(std::uint64_t probe);
    void releaseBrowse();

    const std::shared_ptr<ServiceDirectory> m_directory;
    Scheduler& m_scheduler;
    const LogLine m_log;

    mutable std::mutex m_mutex;
    State m_state;
    bool m_sawAnyResult { false };
    // Counts probes, so callbacks of an abandoned one change nothing.
    std::uint64_t m_probe { 0 };
    std::unique_ptr<ServiceBrowse> m_browse;
    ScheduledCall m_suspectTimer;
    ScheduledCall m_release;
};

} // namespace kiv::mesh
