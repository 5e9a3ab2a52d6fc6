/*
 * Exposes an AgentStore to Qt code. Profiles cross the border as JSON text, since the store's
 * codec and Qt's variant maps share no other form here. Each operation passes a callback to the
 * store, and its result leaves through finish as operationFinished; list and loading changes
 * arrive through the observer set at construction.
 */
#include "KivAgentsQt/AgentStoreModel.h"

#include "KivBase/Json.h"

#include <QJsonDocument>
#include <QPointer>

#include "KivBase/NlohmannJson.h"

#include <utility>

namespace kiv::agents {

// The observer captures a plain this, because the store that holds it belongs to this object. The
// callbacks of single operations use a QPointer instead, so that one arriving after the model is
// gone does nothing.
AgentStoreModel::AgentStoreModel(std::string host, std::uint16_t port, MainQueue& mainQueue, const net::FetchSession& session, QObject* parent)
    : QObject(parent)
    , m_store(std::make_unique<AgentStore>(std::move(host), port, mainQueue, session,
          AgentStoreObserver { [this] { Q_EMIT agentsChanged(); }, [this] { Q_EMIT isLoadingChanged(); } }))
{
}

AgentStoreModel::~AgentStoreModel() = default;

// Text that Qt cannot parse as a JSON object would give an empty map here, with no error.
QVariantMap AgentStoreModel::toVariant(const AgentConfig& config)
{
    const auto text = kiv::json::dump(encodeAgentConfig(config));
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).toVariant().toMap();
}

Expected<AgentConfig> AgentStoreModel::fromVariant(const QVariantMap& profile)
{
    const auto text = QJsonDocument::fromVariant(profile).toJson(QJsonDocument::Compact).toStdString();
    auto parsed = KIV_TRY(kiv::json::parse(text));
    return decodeAgentConfig(parsed);
}

// Every read encodes, dumps and parses each profile again, so a caller that needs several entries
// does better to keep the returned list.
QVariantList AgentStoreModel::agents() const
{
    QVariantList list;
    for (const auto& agent : m_store->agents())
        list.push_back(toVariant(agent));
    return list;
}

bool AgentStoreModel::isLoading() const
{
    return m_store->isLoading();
}

// loadFinished carries no outcome: the store's callback takes no argument, so the signal says only
// that loading has ended.
void AgentStoreModel::loadAgents()
{
    m_store->loadAgents([self = QPointer(this)] {
        if (self)
            Q_EMIT self->loadFinished();
    });
}

// Listeners tell success by an empty error text, so a failure needs a message that is not empty.
void AgentStoreModel::finish(const QString& operation, const QString& agentID, const Expected<void>& outcome)
{
    Q_EMIT operationFinished(operation, agentID, outcome ? QString() : QString::fromStdString(outcome.error().message));
}

void AgentStoreModel::saveAgent(const QVariantMap& profile)
{
    auto config = fromVariant(profile);
    // The id comes from the map and not from config, because the failure path needs it when there
    // is no config. A map without the key reports an empty id.
    const auto id = profile.value("id").toString();
    if (!config) {
        finish("save", id, std::unexpected(config.error()));
        return;
    }
    m_store->saveAgent(std::move(*config), [self = QPointer(this), id](Expected<void> outcome) {
        if (self)
            self->finish("save", id, outcome);
    });
}

void AgentStoreModel::createAgent(const QVariantMap& profile)
{
    auto config = fromVariant(profile);
    const auto id = profile.value("id").toString();
    if (!config) {
        finish("create", id, std::unexpected(config.error()));
        return;
    }
    m_store->createAgent(std::move(*config), [self = QPointer(this), id](Expected<std::string> outcome) {
        if (!self)
            return;
        if (!outcome) {
            self->finish("create", id, std::unexpected(outcome.error()));
            return;
        }
        // The store's id is reported, not the requested one: asking for "scout" and getting
        // "scout-2" back reports "scout-2". A failure reports the requested id. The empty braces
        // make an Expected<void> that holds success.
        self->finish("create", QString::fromStdString(*outcome), {});
    });
}

void AgentStoreModel::deleteAgent(const QString& agentID)
{
    // agentID is captured by value, since the caller's reference may be gone when the callback
    // runs.
    m_store->deleteAgent(agentID.toStdString(), [self = QPointer(this), agentID](Expected<void> outcome) {
        if (self)
            self->finish("delete", agentID, outcome);
    });
}

void AgentStoreModel::resetAgent(const QString& agentID)
{
    m_store->resetAgent(agentID.toStdString(), [self = QPointer(this), agentID](Expected<void> outcome) {
        if (self)
            self->finish("reset", agentID, outcome);
    });
}

} // namespace kiv::agents

#include "moc_AgentStoreModel.cpp"
