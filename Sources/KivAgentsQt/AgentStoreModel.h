#pragma once

#include "KivAgents/AgentStore.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <string>

namespace kiv::agents {

// The agent store as the Agents app and its control see it: the profiles as
// JSON-shaped maps under the keys of the profile record, the loading flag,
// and one invokable per gateway route. Lives on the main thread; every
// owner makes its own.
class AgentStoreModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList agents READ agents NOTIFY agentsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // `host` and `port` are BrainConfig::host and BrainConfig::port in the
    // program. `mainQueue` must run its tasks on this object's thread.
    AgentStoreModel(std::string host, std::uint16_t port, MainQueue& mainQueue, const net::FetchSession& session, QObject* parent = nullptr);
    ~AgentStoreModel() override;

    QVariantList agents() const;
    bool isLoading() const;

    AgentStore& store() { return *m_store; }

    Q_INVOKABLE void loadAgents();
    // A map that does not decode as a profile finishes at once with the
    // decoding error.
    Q_INVOKABLE void saveAgent(const QVariantMap& profile);
    Q_INVOKABLE void createAgent(const QVariantMap& profile);
    Q_INVOKABLE void deleteAgent(const QString& agentID);
    Q_INVOKABLE void resetAgent(const QString& agentID);

    static QVariantMap toVariant(const AgentConfig& config);
    static Expected<AgentConfig> fromVariant(const QVariantMap& profile);

Q_SIGNALS:
    void agentsChanged();
    void isLoadingChanged();
    void loadFinished();
    // `operation` is "save", "create", "delete" or "reset"; `agentID` the id
    // the gateway now holds (a create may have suffixed it); `error` is empty
    // on success, else the description to print.
    void operationFinished(const QString& operation, const QString& agentID, const QString& error);

private:
    void finish(const QString& operation, const QString& agentID, const Expected<void>& outcome);

    std::unique_ptr<AgentStore> m_store;
};

} // namespace kiv::agents
