#pragma once

#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/GatewayAddress.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::agents {
class ActiveAgentState;
}

namespace kiv::desktop {

// The selected agent's orb as the canvas overlay draws it: the style and
// colour stored for the agent, else its default style and the colour derived
// from its id. When no style is stored it fetches the agent's profile from
// the gateway once per agent shown and hands its look to the active agent.
// While the overlay is on screen a one-second check follows a change of the
// selected agent. Main thread only; the fetch runs on a thread of its own.
class ActiveAgentAvatarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString agentID READ agentID NOTIFY lookChanged)
    Q_PROPERTY(QString styleID READ styleID NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color NOTIFY lookChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY pollingChanged)

public:
    static constexpr std::chrono::milliseconds kPollInterval { 1000 };
    static constexpr std::int64_t kProfileMaxBytes = 1'048'576;
    static constexpr double kProfileIdleTimeout = 1.5;
    static constexpr double kProfileAbsoluteTimeout = 4;

    // `bearer` is the desktop's own token for its gateway, so the profile
    // read is known as the desktop's.
    ActiveAgentAvatarModel(agents::ActiveAgentState& state, GatewayURL gatewayBaseURL, MainQueue& mainQueue,
        std::optional<std::string> bearer = std::nullopt, QObject* parent = nullptr);
    ~ActiveAgentAvatarModel() override;

    // "<base>/v1/agents/<id>", the id percent-encoded as one path segment.
    static std::string profileURL(std::string_view baseURL, std::string_view agentID);

    QString agentID() const { return QString::fromStdString(m_agentID); }
    QString styleID() const;
    QColor color() const;
    bool isPolling() const { return m_poll.isActive(); }
    // Profile requests sent so far.
    int fetchCount() const { return m_fetchCount; }

    // The overlay appearing and disappearing.
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPolling();

Q_SIGNALS:
    void lookChanged();
    void pollingChanged();

private:
    void checkSelectedAgent();
    void seedIfNeeded();
    void seedFromBrain(std::string agentID);
    void applyProfile(const std::string& body);
    // Tells the views when the style or colour drawn differs from the last.
    void announceLook();
    void pruneFinishedFetches();

    struct Fetch {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    agents::ActiveAgentState& m_state;
    GatewayURL m_baseURL;
    MainQueue& m_mainQueue;
    std::optional<std::string> m_bearer;
    QTimer m_poll;
    std::string m_agentID;
    QString m_drawnStyle;
    QColor m_drawnColor;
    int m_fetchCount { 0 };
    std::shared_ptr<std::atomic<bool>> m_alive { std::make_shared<std::atomic<bool>>(true) };
    // Joined when they are done, or when the model goes.
    std::vector<Fetch> m_fetches;
};

} // namespace kiv::desktop
