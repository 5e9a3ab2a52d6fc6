#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Queue/WallTime.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruInstance.h"
#include "KivHttp/CancellationToken.h"
#include "KivNet/SafeFetch.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// The outcome of one health ping.
enum class PingResult {
    ok,
    authFailure,
    unreachable,
};

// The table of coding-agent instances, the choice of one for a prompt, and
// the health loop that pings them. Calls run one at a time; the health loop
// runs on the scheduler from the first registration until the table empties
// or the balancer stops, and holds no lock while it pings.
class ZuraziruLoadBalancer {
public:
    static constexpr std::chrono::seconds healthCheckInterval { 15 };
    static constexpr std::int64_t maxAuthFailures = 3;
    static constexpr std::int64_t pingMaxBytes = 65536;
    static constexpr double pingIdleTimeout = 5;
    static constexpr double pingAbsoluteTimeout = 8;
    // A portless instance is healthy while busy or heard from within this.
    static constexpr std::chrono::seconds portlessHeartbeatLimit { 300 };
    static constexpr std::chrono::seconds portlessStaleLogAge { 600 };
    static constexpr std::chrono::seconds unresponsiveLogAge { 120 };
    static constexpr double responseTimeWeight = 0.2;

    struct Counts {
        std::int64_t total { 0 };
        std::int64_t healthy { 0 };
    };

    struct Registration {
        // None: a new random id.
        std::optional<std::string> id;
        std::string name;
        std::string host;
        std::int64_t port { 0 };
        std::vector<std::string> capabilities;
        std::optional<std::string> tmuxPane;
    };

    ZuraziruLoadBalancer(std::shared_ptr<Scheduler> scheduler, BrainLog& log, net::FetchSession session = {});
    ~ZuraziruLoadBalancer();
    ZuraziruLoadBalancer(const ZuraziruLoadBalancer&) = delete;
    ZuraziruLoadBalancer& operator=(const ZuraziruLoadBalancer&) = delete;

    // A known id keeps its registration time and counters and takes the new
    // fields, a fresh heartbeat and the healthy mark; an unknown one becomes
    // a new healthy instance. Fails for a host that is neither this machine
    // nor on the tailnet.
    Expected<ZuraziruInstance> registerInstance(Registration registration);
    void unregister(std::string_view id);
    void heartbeat(std::string_view id);
    void setStrategy(ZuraziruRoutingStrategy strategy);

    // A copy of the instance chosen for the prompt; none when no instance is healthy.
    std::optional<ZuraziruInstance> route(std::string_view prompt);
    void taskStarted(std::string_view instanceID);
    void taskCompleted(std::string_view instanceID, double durationSeconds);
    // A claimed task given back unfinished: no longer active, not completed.
    void taskReleased(std::string_view instanceID);

    Counts instanceCount() const;
    nlohmann::json status() const;
    // The instance whose name equals `name` ignoring case.
    std::optional<ZuraziruInstance> instance(std::string_view name) const;
    std::optional<ZuraziruInstance> instanceByID(std::string_view id) const;

    // Ends the health loop for good, cutting short a ping under way.
    void stop();

private:
    ZuraziruInstance routeRoundRobin(std::vector<ZuraziruInstance> candidates);
    static ZuraziruInstance routeLeastBusy(const std::vector<ZuraziruInstance>& candidates);
    ZuraziruInstance routeByTaskType(std::string_view prompt, const std::vector<ZuraziruInstance>& candidates);

    // Both with the lock held.
    void startLoop();
    void stopLoopIfEmpty();

    void scheduleRound(std::uint64_t generation, Scheduler::Delay delay);
    void runRound(std::uint64_t generation, std::uint64_t round);
    void runHealthChecks(std::uint64_t generation);
    PingResult pingInstance(const ZuraziruInstance& instance);
    void evaluatePortlessHealth(const ZuraziruInstance& snapshot);
    void applyPing(const ZuraziruInstance& snapshot, std::int64_t failures, PingResult result);
    bool loopCurrent(std::uint64_t generation) const;
    void emit(const std::string& line);

    const std::shared_ptr<Scheduler> m_scheduler;
    const WallTime m_wallTime;
    BrainLog& m_log;
    const net::FetchSession m_session;
    const std::shared_ptr<http::CancellationToken> m_stopping { http::CancellationToken::create() };

    mutable std::mutex m_mutex;
    std::map<std::string, ZuraziruInstance, std::less<>> m_instances;
    std::map<std::string, std::int64_t, std::less<>> m_consecutiveFailures;
    std::size_t m_roundRobinIndex { 0 };
    ZuraziruRoutingStrategy m_strategy { ZuraziruRoutingStrategy::roundRobin };
    // A loop runs while its generation is the current one; a round of an
    // ended loop finds a newer number and stops.
    bool m_loopRunning { false };
    std::uint64_t m_loopGeneration { 0 };
    // Rounds scheduled and not started, and the one running: all cancelled
    // on stop, so none runs on a balancer that is gone.
    std::map<std::uint64_t, ScheduledCall> m_scheduledRounds;
    std::uint64_t m_nextRoundID { 1 };
    bool m_stopped { false };
};

} // namespace kiv::brain
