#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/Scheduler.h"
#include "KivChat/ChatStreamEvent.h"
#include "KivDesktop/Hosts/Agent.h"
#endif
#include "KivChat/ChatForward.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::desktop {

class AgentRegistryClient;
class ModelSwitchCoordinator;

enum class ModelSwitchPolicy { askAlways, autoDowngrade, autoAll };

// The agent's stored policy text, matched exactly; no agent, no text or any
// other text asks always.
ModelSwitchPolicy modelSwitchPolicyOf(const std::optional<Agent>& agent);

// The last hyphen-separated piece of a model id ("claude-sonnet-4" gives
// "4"); an id without any non-empty piece comes back unchanged.
std::string shortModel(std::string_view id);

// The shell's side of model-switch suggestions for one window: each
// suggestion of its chat session is either offered in the alert or applied at
// once by the selected agent's policy, and every applied switch shows a
// notice for 3.5 seconds. Main thread only.
class ModelSwitchPrompts : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool alertShown READ alertShown WRITE setAlertShown NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY alertChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)

public:
    static constexpr std::chrono::milliseconds kNoticeHold { 3500 };

    struct Dependencies {
        ModelSwitchCoordinator& coordinator;
        AgentRegistryClient& agents;
        chat::ChatViewModel& chatVM;
        Scheduler& scheduler;
    };

    explicit ModelSwitchPrompts(Dependencies dependencies, QObject* parent = nullptr);

    // Offers the suggestion or applies it, then clears the chat session's
    // pending suggestion. An automatic switch shows its notice once the
    // gateway has answered.
    void routeModelSuggestion(const chat::ModelSuggestion& suggestion);

    // True exactly while a prompt is pending. Writing false clears the prompt
    // without telling the chat session; writing true does nothing.
    bool alertShown() const;
    void setAlertShown(bool shown);
    QString alertTitle() const;
    QString alertMessage() const;
    QString acceptLabel() const;
    // "Switched to <short> — <reason>" while a note is held, else empty.
    QString noticeText() const;
    // The agent the pending prompt was raised for, when one was selected.
    const std::optional<std::string>& promptAgentID() const { return m_promptAgentID; }

    // "Switch to …": applies the prompt to the agent it was raised for.
    Q_INVOKABLE void acceptModelSwitch();
    // "Keep current".
    Q_INVOKABLE void keepCurrent();

Q_SIGNALS:
    void alertChanged();
    void noticeChanged();

private:
    void apply(const std::optional<std::string>& agentID, const chat::ModelSuggestion& suggestion, std::function<void()> then);
    void showNote(const chat::ModelSuggestion& suggestion);
    void restartNoticeHold();

    Dependencies m_deps;
    std::optional<std::string> m_promptAgentID;
    ScheduledCall m_noticeHold;
};

} // namespace kiv::desktop
