#pragma once

#include "KivBase/MainQueue.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

class ZuraziruLoadBalancer;
class ZuraziruTaskQueue;

// The secret each instance got when it registered over HTTP. Claims and
// results sent for an instance must carry it (the gateway's reader takes it
// from the request as RequestTrust::instanceSecret), so no caller can take or
// finish a task in another instance's name.
class InstanceSecrets {
public:
    // A fresh secret for the instance (32 random bytes, hex), replacing any earlier one.
    std::string issue(const std::string& instanceID);
    void forget(std::string_view instanceID);
    // False for an instance that never registered over HTTP.
    bool matches(std::string_view instanceID, const std::optional<std::string>& secret) const;
    bool knows(std::string_view instanceID) const;
    // Held across every check of an id's secret and what the check allows
    // (a registration, a claim, a result, an unregister), so no secret
    // changes between the two and a claim never outlives its secret.
    [[nodiscard]] std::unique_lock<std::mutex> holdRegistrations() { return std::unique_lock(m_registrations); }

private:
    std::mutex m_registrations;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_secrets;
};

struct HarnessRouteServices {
    std::shared_ptr<ZuraziruTaskQueue> queue;
    std::shared_ptr<ZuraziruLoadBalancer> balancer;
    std::shared_ptr<InstanceSecrets> secrets;
    // Where the phone's prompt is mirrored into the desktop's conversation.
    std::shared_ptr<MainQueue> mainQueue;
};

// A handler's answer: the JSON object (none: "Unknown error") and the status.
struct HarnessAnswer {
    int status { 200 };
    std::optional<nlohmann::json> body;
};

// The handlers of the coding-agent fleet's HTTP API. They hold no state:
// tasks are the queue's, instances and the strategy the load balancer's.
namespace harnessroutes {

inline constexpr std::string_view tasksPrefix = "/v1/mainline/tasks/";
inline constexpr std::string_view instancesPrefix = "/v1/mainline/instances/";
inline constexpr std::size_t maxPromptBytes = 262144;
inline constexpr std::size_t maxWorkingDirectoryBytes = 1024;
inline constexpr std::string_view phoneCallerAgent = "kiv-ios-zuraziru";

using ExchangeSink = std::function<void(const std::string& prompt, const std::string& result, const std::string& model)>;

// The text between the tasks prefix and the suffix; empty when the path
// does not end with the suffix after the prefix.
std::string extractCCTaskID(std::string_view path, std::string_view suffix);
// The first "instance_id=<value>" piece of the target's query with a
// non-empty value, not percent-decoded.
std::optional<std::string> instanceIDFromQuery(std::string_view target);

HarnessAnswer handleEnqueueTask(std::string_view body, const HarnessRouteServices& services);
// A poll names its instance's heartbeat only with that instance's secret.
nlohmann::json handlePendingTasks(
    const std::optional<std::string>& instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services);
HarnessAnswer handleClaimTask(const std::string& taskID, std::string_view body, const std::optional<std::string>& instanceIDFromQuery,
    const std::optional<std::string>& secret, const HarnessRouteServices& services);
HarnessAnswer handleSubmitResult(
    const std::string& taskID, std::string_view body, const std::optional<std::string>& secret, const HarnessRouteServices& services,
    const ExchangeSink& processExchange);
HarnessAnswer handleGetTaskStatus(const std::string& taskID, const HarnessRouteServices& services);
// An id the fleet already knows is registered again only with that
// instance's current secret.
HarnessAnswer handleRegisterInstance(std::string_view body, const std::optional<std::string>& secret, const HarnessRouteServices& services);
// Both need the current secret of an id the fleet knows; an unknown id is
// answered as done. Unregistering gives the instance's claims back to the queue.
HarnessAnswer handleUnregisterInstance(std::string_view instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services);
HarnessAnswer handleInstanceHeartbeat(std::string_view instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services);
HarnessAnswer handleSetStrategy(std::string_view body, const HarnessRouteServices& services);

} // namespace harnessroutes

} // namespace kiv::brain
