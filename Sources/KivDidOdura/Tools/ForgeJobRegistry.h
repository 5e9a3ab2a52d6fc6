#pragma once

#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura {

// Where one background install stands. Which fields are filled depends on
// `state`: queued and building carry `manifestPath`, installed the module's
// row fields and the app ids the job installed, failed the reason.
struct ForgeJobStatus {
    enum class State { queued, building, installed, failed };

    State state { State::queued };
    std::string manifestPath;
    std::string targetAppID;
    std::string displayName;
    std::string dylibPath;
    std::string moduleID;
    time::TimePoint installedAt {};
    std::vector<std::string> autoInstalled;
    std::string openedInDock;
    std::string error;

    static ForgeJobStatus queued(std::string manifestPath);
    static ForgeJobStatus building(std::string manifestPath);
    static ForgeJobStatus failed(std::string error);

    std::string_view label() const;
    // The fields the status tool shows for this state, under their tool keys.
    void addFields(nlohmann::json& object) const;
};

// The statuses of background installs by job id, in memory only. A
// serialised service. Only the newest jobs are kept, so a long session does
// not grow the table without bound; older ids read as unknown.
class ForgeJobRegistry {
public:
    static constexpr std::size_t kMaxJobs = 200;

    // Remembered this many dropped ids, to tell them from ids never seen.
    static constexpr std::size_t kMaxDroppedIDs = 10'000;

    void set(const std::string& id, ForgeJobStatus status);
    std::optional<ForgeJobStatus> get(const std::string& id) const;
    // Whether the id was set once and has since made room for newer jobs.
    bool wasDropped(const std::string& id) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, ForgeJobStatus> m_jobs;
    // Ids in the order they were first set, oldest first.
    std::deque<std::string> m_order;
    std::set<std::string> m_dropped;
    std::deque<std::string> m_droppedOrder;
};

} // namespace kiv::didodura
