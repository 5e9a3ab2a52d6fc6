#pragma once

#include "KivAgents/AgentStore.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"
#include "KivBase/Scheduler.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::agents {

// What the assistant asks the person to confirm before an agent is deleted
// or reset: the same alert the Agents app shows for its own buttons.
struct AgentActionConfirmation {
    std::string action; // "delete_agent" or "reset_agent"
    std::string agentID;
    std::string title;
    std::string message;
};

// The Agents app's surface for the assistant's app-control tools: it lists
// the agents of a store of its own (filled by "refresh"), sets the
// active-agent setting of the general settings page, and deletes or resets
// an agent once the person has confirmed it. Main thread only.
class AgentsAppControl final : public appcontrol::KivControllableApp {
public:
    static constexpr std::string_view kAppID = "kiv.agents";
    static constexpr std::string_view kActiveAgentKey = "ai.qavo.kiv.activeAgent";
    // How long an unanswered confirmation waits before it counts as declined.
    static constexpr std::chrono::seconds kConfirmationLimit { 60 };

    using Answer = std::function<void(bool confirmed)>;
    // Shows the confirmation and calls the answer once; an unset asker leaves
    // every request unanswered.
    using ConfirmationAsker = std::function<void(const AgentActionConfirmation&, Answer)>;

    struct Dependencies {
        // Read at each request: the address and port the gateway then answers on.
        std::function<std::string()> host;
        std::function<std::uint16_t()> port;
        MainQueue& mainQueue;
        const net::FetchSession& session;
        defaults::UserDefaults& settings;
        appcontrol::KivControlRegistry& registry;
        Scheduler& scheduler;
        // The desktop's in-app token, which every request carries (AgentStore::Bearer).
        AgentStore::Bearer bearer {};
    };

    explicit AgentsAppControl(Dependencies dependencies);

    // `withdraw` takes down an alert the person left unanswered too long.
    void setConfirmationAsker(ConfirmationAsker asker, std::function<void()> withdraw = {})
    {
        m_asker = std::move(asker);
        m_withdraw = std::move(withdraw);
    }

    std::string appId() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Agents"; }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> getState() override;
    Expected<appcontrol::KivAppState> applyPatch(const appcontrol::KivAppState& patch) override;
    // "refresh" starts a reload and answers the state before it. "delete_agent"
    // and "reset_agent" wait for the person's answer; called here, without a
    // way to wait, they fail as declined.
    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;
    void invokeLater(const std::string& action, const appcontrol::KivAppState& args, InvokeCompletion done) override;

    // The "Delete Agent?" and "Reset to Defaults?" alerts for a profile name.
    static AgentActionConfirmation deleteConfirmation(const std::string& agentID, const std::string& name);
    static AgentActionConfirmation resetConfirmation(const std::string& agentID, const std::string& name);

private:
    struct Pending {
        std::string action;
        InvokeCompletion done;
        ScheduledCall timeout;
    };

    appcontrol::KivAppState currentState() const;
    appcontrol::KivAppState publishState() const;
    void confirmThen(const std::string& action, const std::string& id, InvokeCompletion done);
    void finish(std::uint64_t ticket, bool confirmed);
    void runConfirmed(const std::string& action, const std::string& id, InvokeCompletion done);

    defaults::UserDefaults& m_settings;
    appcontrol::KivControlRegistry& m_registry;
    Scheduler& m_scheduler;
    AgentStore m_store;
    ConfirmationAsker m_asker;
    std::function<void()> m_withdraw;
    std::uint64_t m_nextTicket { 0 };
    std::map<std::uint64_t, Pending> m_pending;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::agents
