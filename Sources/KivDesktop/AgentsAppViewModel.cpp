/*
 * Translates between the agents model and QML: getters convert the model's state to Qt types, and
 * user actions are passed on to the model. Model and relay both report through callbacks that emit
 * the same `changed()` signal, after which the getters give the new values. Row actions arrive
 * with an id, which `find()` turns into the model's own entry where the model needs one.
 */
#include "KivDesktop/AgentsAppViewModel.h"

#include "KivAgents/AgentsAppControl.h"

#include <QVariantMap>

#include <algorithm>

namespace kiv::desktop {

// `m_activeAgent` has to be initialised before `m_model`, because the dependencies are moved into
// the model.
AgentsAppViewModel::AgentsAppViewModel(agents::AgentsAppModel::Dependencies dependencies, agents::AgentConfirmationRelay& relay, QObject* parent)
    : QObject(parent)
    , m_activeAgent(dependencies.activeAgent)
    , m_relay(relay)
    , m_model(std::make_unique<agents::AgentsAppModel>(std::move(dependencies), [this] { emit changed(); }))
{
    m_relay.setObserver([this] { emit changed(); });
}

AgentsAppViewModel::~AgentsAppViewModel()
{
    // The relay outlives this object, so without this reset its next notification would call
    // through a dangling `this`.
    m_relay.setObserver({});
}

QVariantList AgentsAppViewModel::agents() const
{
    QVariantList rows;
    for (const auto& agent : m_model->agents()) {
        // Limits the level to what the name lookup below can index: 9 becomes 5, and -3 becomes
        // -1, which gives an empty `accessName`.
        auto level = std::clamp<std::int64_t>(agent.accessLevel, -1, 5);
        // Each colour part falls back by itself: an agent that stores only a hue of 0.1 gets 0.1,
        // 0.7 and 0.9.
        rows.append(QVariantMap {
            { "id", QString::fromStdString(agent.id) },
            { "name", QString::fromStdString(agent.name) },
            { "roleLine", QString::fromStdString(agents::AgentsAppModel::roleLine(agent)) },
            { "isBuiltIn", agent.isBuiltIn },
            { "accessLevel", static_cast<int>(level) },
            { "accessName", level >= 0 ? QString::fromUtf8(agents::accessLevelNames[static_cast<std::size_t>(level)].data()) : QString() },
            { "orbAvatar", QString::fromStdString(agent.orbAvatar.value_or("")) },
            { "hue", agent.orbColorHue.value_or(0.55) },
            { "saturation", agent.orbColorSaturation.value_or(0.7) },
            { "brightness", agent.orbColorBrightness.value_or(0.9) },
        });
    }
    return rows;
}

QString AgentsAppViewModel::activeAgentID() const
{
    return QString::fromStdString(m_activeAgent.selectedAgentID());
}

// Describes the agent under edit, with the wording taken from the control's own confirmation for
// that id and name.
QString AgentsAppViewModel::deleteMessage() const
{
    const auto& config = m_model->editConfig();
    return QString::fromStdString(agents::AgentsAppControl::deleteConfirmation(config.id, config.name).message);
}

QString AgentsAppViewModel::resetMessage() const
{
    const auto& config = m_model->editConfig();
    return QString::fromStdString(agents::AgentsAppControl::resetConfirmation(config.id, config.name).message);
}

// A linear search by exact id. The result is null for an unknown id, and the callers then do
// nothing; they use the pointer at once and do not keep it.
const agents::AgentConfig* AgentsAppViewModel::find(const QString& agentID) const
{
    auto id = agentID.toStdString();
    for (const auto& agent : m_model->agents())
        if (agent.id == id)
            return &agent;
    return nullptr;
}

void AgentsAppViewModel::start()
{
    m_model->start();
}

void AgentsAppViewModel::switchTo(const QString& agentID)
{
    if (const auto* agent = find(agentID))
        m_model->switchToAgent(*agent);
}

void AgentsAppViewModel::duplicate(const QString& agentID)
{
    if (const auto* agent = find(agentID))
        m_model->duplicateAgent(*agent);
}

// Unlike the other row actions this skips `find()`, so an id without a row still reaches the
// model.
void AgentsAppViewModel::resetRow(const QString& agentID)
{
    m_model->resetAgent(agentID.toStdString());
}

void AgentsAppViewModel::askDelete(const QString& agentID)
{
    if (const auto* agent = find(agentID))
        m_model->selectForDelete(*agent);
}

void AgentsAppViewModel::confirmDelete()
{
    m_model->deleteSelectedAgent();
}

void AgentsAppViewModel::confirmReset()
{
    m_model->resetSelectedAgent();
}

bool AgentsAppViewModel::canCreate(const QString& name) const
{
    return agents::AgentsAppModel::canCreate(name.toStdString());
}

void AgentsAppViewModel::create(const QString& name, const QString& role)
{
    // The callback captures `this`, so it must not run after the view model is gone.
    m_model->createAgent(name.toStdString(), role.toStdString(), [this] { emit createFinished(); });
}

void AgentsAppViewModel::setAccessLevel(int level)
{
    // The level is passed on as given; the clamp in `agents()` affects only the rows shown.
    m_model->edit([level](agents::AgentConfig& config) { config.accessLevel = level; });
}

} // namespace kiv::desktop
