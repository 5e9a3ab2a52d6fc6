#pragma once

#include "KivForeman/ForemanRoutes.h"

#include <memory>

namespace kiv::brain {

class ZuraziruLoadBalancer;
class ZuraziruTaskQueue;
struct CCTask;

// The foreman routes' road to the coding-task queue while no foreman runs: a
// task created over HTTP is queued for the coding agents and read back in
// the foreman's vocabulary. Every task it makes arrived over the network.
class HarnessTaskBridge final : public foreman::HarnessBridge {
public:
    static constexpr std::string_view defaultCaller = "kiv-ios-legacy";
    static constexpr std::int64_t highPriority = 10;
    static constexpr std::int64_t lowPriority = -10;

    HarnessTaskBridge(std::weak_ptr<ZuraziruTaskQueue> queue, std::weak_ptr<ZuraziruLoadBalancer> balancer);

    int healthyInstanceCount() override;
    foreman::RouteResponse createTask(std::string_view body) override;
    foreman::RouteResponse readTask(std::string_view taskID) override;

    // The queue's task under the foreman's keys, as a read shows it.
    static json::Value readJSON(const CCTask& task);

private:
    std::weak_ptr<ZuraziruTaskQueue> m_queue;
    std::weak_ptr<ZuraziruLoadBalancer> m_balancer;
};

} // namespace kiv::brain
