#include "KivDesktop/Hosts/AgentRegistryClient.h"

#include "KivBase/Json.h"
#include "KivText/PercentEncoding.h"

#include <QTimer>

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

// The gateway's own "error" text when its answer carries one.
std::string updateRefusal(const http::HttpResponse& answer)
{
    auto body = json::parse(answer.body);
    if (body && body->is_object())
        if (const auto* error = json::find(*body, "error"); error && error->is_string() && !error->get<std::string>().empty())
            return error->get<std::string>();
    return fmt::format("the gateway answered {}", answer.status);
}

struct UpdateAnswer {
    std::optional<std::string> refusal;
    std::optional<std::string> warning;
};

std::optional<std::string> warningOf(const http::HttpResponse& answer)
{
    auto body = json::parse(answer.body);
    if (!body || !body->is_object())
        return std::nullopt;
    auto warning = json::stringIfPresent(*body, "warning");
    if (!warning || warning->empty())
        return std::nullopt;
    return warning;
}

} // namespace

AgentRegistryClient::AgentRegistryClient(
    GatewayURL url, MainQueue& mainQueue, agents::ActiveAgentState& activeAgent, InAppGateway inApp, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_inApp(std::move(inApp))
    , m_mainQueue(mainQueue)
    , m_activeAgent(activeAgent)
    , m_work(mainQueue)
{
}

void AgentRegistryClient::start(BrainStatusMonitor& monitor)
{
    m_monitor = &monitor;
    m_lastStatus = monitor.status();
    QObject::disconnect(m_statusConnection);
    m_statusConnection = connect(&monitor, &BrainStatusMonitor::statusChanged, this, &AgentRegistryClient::statusChanged);
    refresh();
}

void AgentRegistryClient::statusChanged()
{
    if (!m_monitor)
        return;
    auto previous = std::exchange(m_lastStatus, m_monitor->status());
    if (previous.kind != BrainStatus::Kind::online && m_lastStatus.kind == BrainStatus::Kind::online)
        refresh();
}

void AgentRegistryClient::refresh(Done done)
{
    auto request = m_inApp.requestTo("GET", m_url.text());
    m_work.run(
        [this, request] () -> std::optional<std::vector<Agent>> {
            auto answer = m_http.sendReadingRefusals(request, InAppGateway::limits(kListTimeout, kMaxListBytes));
            if (!answer || answer->status != 200)
                return std::nullopt;
            auto agents = agentListFromJson(answer->body);
            if (!agents)
                return std::nullopt;
            return std::move(*agents);
        },
        [this, done = std::move(done)](std::optional<std::vector<Agent>> agents) {
            if (agents)
                apply(std::move(*agents));
            else
                retryFirstList();
            if (done)
                done();
        });
}

void AgentRegistryClient::retryFirstList()
{
    if (m_retryPending || !m_agents.empty() || !m_monitor || m_monitor->status().kind != BrainStatus::Kind::online)
        return;
    m_retryPending = true;
    QTimer::singleShot(kFirstListRetry, this, [this] {
        m_retryPending = false;
        if (m_agents.empty())
            refresh();
    });
}

void AgentRegistryClient::apply(std::vector<Agent> agents)
{
    // The views build their rows from the list: the same list read again
    // builds nothing.
    if (agents != m_agents) {
        m_agents = std::move(agents);
        Q_EMIT agentsChanged();
    }
    // The active agent wins over the gateway's order: the user's choice from
    // an earlier launch before the first list, and one made active before
    // the list had it (a new agent); else the one selected before stays.
    const auto* same = find(m_activeAgent.selectedAgentID());
    if (!same && m_selected)
        same = find(m_selected->id);
    if (same) {
        setSelected(*same);
        m_activeAgent.setSelectedAgentID(same->id);
        return;
    }
    if (m_agents.empty()) {
        setSelected(std::nullopt);
        return;
    }
    setSelected(m_agents.front());
    m_activeAgent.setSelectedAgentID(m_agents.front().id);
}

void AgentRegistryClient::setSelected(std::optional<Agent> agent)
{
    if (agent == m_selected)
        return;
    m_selected = std::move(agent);
    Q_EMIT selectedChanged();
}

const Agent* AgentRegistryClient::find(const std::string& id) const
{
    for (const auto& agent : m_agents)
        if (agent.id == id)
            return &agent;
    return nullptr;
}

void AgentRegistryClient::select(const Agent& agent)
{
    if (std::find(m_agents.begin(), m_agents.end(), agent) == m_agents.end())
        return;
    setSelected(agent);
    m_activeAgent.setSelectedAgentID(agent.id);
}

// A burst of changes (agents made one after another over HTTP) reads the
// list once more after the read in flight, not once per change.
void AgentRegistryClient::changedElsewhere()
{
    if (m_elsewhereReading) {
        m_readAgain = true;
        return;
    }
    m_elsewhereReading = true;
    refresh([this] {
        m_elsewhereReading = false;
        if (std::exchange(m_readAgain, false))
            changedElsewhere();
    });
}

void AgentRegistryClient::followActiveAgent(const std::string& id)
{
    if (m_selected && m_selected->id == id)
        return;
    if (const auto* listed = find(id)) {
        setSelected(*listed);
        return;
    }
    // An agent made since the list was read (the Agents app makes the new
    // one active): the list is read again, and selects it, so the bar names
    // the agent that answers.
    refresh();
}

void AgentRegistryClient::updateModel(const std::string& id, const std::string& model, Done done, Failed failed, Failed warned)
{
    auto request = m_inApp.requestTo("PUT", fmt::format("{}/{}", m_url.text(), text::percentEncodedSegment(id)),
        json::dump(nlohmann::json { { "preferredModel", model } }));
    m_work.run(
        [this, request]() -> UpdateAnswer {
            auto answer = m_http.sendReadingRefusals(request, InAppGateway::limits(kUpdateTimeout, kMaxUpdateBytes));
            if (!answer)
                return { answer.error().message, std::nullopt };
            if (answer->status == 200)
                return { std::nullopt, warningOf(*answer) };
            return { updateRefusal(*answer), std::nullopt };
        },
        [this, done = std::move(done), failed = std::move(failed), warned = std::move(warned)](const UpdateAnswer& answer) mutable {
            if (answer.refusal) {
                if (failed)
                    failed(*answer.refusal);
                if (done)
                    done();
                return;
            }
            if (answer.warning && warned)
                warned(*answer.warning);
            refresh(std::move(done));
        });
}

void AgentRegistryClient::voiceConfig(const std::string& id, VoiceAnswer answer)
{
    if (const auto* agent = find(id)) {
        answer(voiceConfigOf(*agent, id));
        return;
    }
    refresh([this, id, answer = std::move(answer)] {
        const auto* agent = find(id);
        answer(agent ? std::optional(voiceConfigOf(*agent, id)) : std::nullopt);
    });
}

} // namespace kiv::desktop

// Compiled here rather than in the shared moc unit, where Qt would come
// before the brain headers of other files.
#include "moc_AgentRegistryClient.cpp"
