#pragma once

#include "KivAgents/ActiveAgentState.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/GatewayAddress.h"
#include "KivDesktop/Hosts/Agent.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"
#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppGateway.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop {

// The desktop's read-mostly view of the gateway's agents: the list, the
// selected agent (which always follows the active agent), a new preferred
// model written back, and an agent's voice for the voice engine. Network and
// decoding failures are absorbed: the last good list and selection stay.
// Main thread only; each request runs on a thread of its own.
class AgentRegistryClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedChanged)

public:
    static constexpr std::chrono::milliseconds kListTimeout { 1500 };
    static constexpr std::chrono::milliseconds kUpdateTimeout { 2000 };
    // A first list that did not come (a busy machine, a gateway still
    // starting) is asked for again this long after, while the gateway is up.
    static constexpr std::chrono::milliseconds kFirstListRetry { 1000 };
    static constexpr std::size_t kMaxListBytes = 5 * 1024 * 1024;
    static constexpr std::size_t kMaxUpdateBytes = 1024 * 1024;

    using Done = std::function<void()>;
    // Why the gateway did not store a model: its error text, or the reason
    // the request failed.
    using Failed = std::function<void(const std::string& reason)>;
    using VoiceAnswer = std::function<void(std::optional<AgentVoiceConfig>)>;

    // `url` is the agents route, the gateway's base URL and "/v1/agents";
    // `inApp` gives its requests their credentials.
    AgentRegistryClient(GatewayURL url, MainQueue& mainQueue, agents::ActiveAgentState& activeAgent, InAppGateway inApp = {},
        QObject* parent = nullptr);

    const std::vector<Agent>& agents() const { return m_agents; }
    const std::optional<Agent>& selected() const { return m_selected; }

    // Fetches the list once now and again each time the gateway comes back
    // online.
    void start(BrainStatusMonitor& monitor);
    // Fetches the list and applies it when it decodes; `done` runs after.
    void refresh(Done done = {});
    // Selects the agent when the list holds one equal to it in every member.
    void select(const Agent& agent);
    // Stores a new preferred model for the agent through the brain's model
    // choice and re-fetches on success; on failure or refusal `failed` hears
    // why, and a model stored with the brain's warning (another model
    // answers, or none yet) has `warned` hear it. `done` runs after either.
    void updateModel(const std::string& id, const std::string& model, Done done = {}, Failed failed = {}, Failed warned = {});
    // The agent's voice, re-fetching once when the id is not listed.
    void voiceConfig(const std::string& id, VoiceAnswer answer);
    // The brain added or deleted an agent or stored a new model for one: the
    // list is read again, so the bar's agent menu holds every agent and the
    // selected agent's record (and with it the bar's label) carries its model.
    void changedElsewhere();
    // The active agent changed elsewhere (the Agents app): select the listed
    // agent with that id, so chat and model switches act on one agent.
    void followActiveAgent(const std::string& id);

Q_SIGNALS:
    void agentsChanged();
    void selectedChanged();

private:
    void statusChanged();
    void retryFirstList();
    void apply(std::vector<Agent> agents);
    void setSelected(std::optional<Agent> agent);
    const Agent* find(const std::string& id) const;
    QString selectedIDText() const { return QString::fromStdString(m_selected ? m_selected->id : std::string()); }

    const GatewayURL m_url;
    const InAppGateway m_inApp;
    MainQueue& m_mainQueue;
    agents::ActiveAgentState& m_activeAgent;
    http::HttpClient m_http;
    std::vector<Agent> m_agents;
    std::optional<Agent> m_selected;
    QPointer<BrainStatusMonitor> m_monitor;
    QMetaObject::Connection m_statusConnection;
    BrainStatus m_lastStatus;
    bool m_retryPending { false };
    bool m_elsewhereReading { false };
    bool m_readAgain { false };
    BackgroundWork m_work;
};

} // namespace kiv::desktop
