#pragma once

#include "KivBase/Subscription.h"
#include "KivDesktop/Chats/ChatsAppModel.h"
#include "KivDesktop/Chats/ChatsTranscript.h"
#include "KivNotifications/NotificationCenter.h"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::chat {
class KeptTurnsState;
class WorkbenchChatBridge;
}

namespace kiv::desktop {

// The model behind one Chats app view: it loads when the view is made, hands
// every new state of the view to the app's control surface, carries out the
// control's actions while the view lives, reads the selected conversation's
// transcript and hands it to the workbench chat, whose live messages the
// view then follows. A turn stored anywhere reloads the lists, so a chat just
// held is listed while the view shows. While it lives the workbench drawer does not open by
// itself and the harness strip is hidden. Main thread only.
class ChatsAppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int count READ count NOTIFY conversationsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchTextChanged)
    Q_PROPERTY(QString emptyRailText READ emptyRailText NOTIFY searchTextChanged)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelectedConversation READ hasSelectedConversation NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedAgentID READ selectedAgentID NOTIFY selectionChanged)
    // The selected chat's agent as every Chats view names it.
    Q_PROPERTY(QString selectedAgentName READ selectedAgentName NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(QString transcriptError READ transcriptError NOTIFY transcriptChanged)
    Q_PROPERTY(bool earlierOmitted READ earlierOmitted NOTIFY transcriptChanged)
    Q_PROPERTY(QString keptNotice READ keptNotice NOTIFY keptNoticeChanged)
    Q_PROPERTY(QString setAsideNotice READ setAsideNotice CONSTANT)
    Q_PROPERTY(QObject* chatVM READ chatVM NOTIFY chatVMChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY liveChanged)
    Q_PROPERTY(bool localOnlyMode READ localOnlyMode NOTIFY localOnlyModeChanged)

public:
    static constexpr std::string_view kOpenSettingsSection = "ai.qavo.Kiv.openSettingsSection";
    static constexpr std::string_view kSecuritySection = "security";

    struct Dependencies {
        ChatsStoreWorker& worker;
        ChatsAppControl& control;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        chat::WorkbenchChatBridge& bridge;
        // The user's local-only switch, read afresh at every change notice.
        std::function<bool()> localOnlyMode;
        // The name on the user's bubbles, read at every selection.
        std::function<std::string()> userDisplayName;
        // Calls back after turns are stored, while the subscription lives.
        std::function<Subscription(std::function<void()>)> followStoredTurns {};
        // The turns that wait for the conversation store, as the program
        // follows them.
        chat::KeptTurnsState* keptTurns { nullptr };
        // The data folder, where a conversation file set aside is told of.
        std::optional<std::string> dataDirectory {};
        // The agents' names, which head their groups.
        AgentNames agentNames {};
    };

    explicit ChatsAppViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ChatsAppViewModel() override;

    const ChatsAppModel& model() const { return m_model; }
    const ChatsTranscript& storedTranscript() const { return m_transcript; }

    bool isLoading() const { return m_model.isLoading(); }
    int count() const { return static_cast<int>(m_model.conversations().size()); }
    QString searchText() const;
    void setSearchText(const QString& text);
    bool isSearching() const { return m_model.isSearching(); }
    // The wording looks at the untrimmed text: blanks alone are no search,
    // yet no conversation passing them says "No matches".
    QString emptyRailText() const { return m_model.searchText().empty() ? "No chats yet" : "No matches"; }
    // The filtered agent groups, newest first: {agentID, title, count,
    // collapsed, rows: [{id, title, preview, stamp, isPinned, color}]}.
    QVariantList groups() const { return m_groups; }
    // The canonical id text, empty without a selection.
    QString selectedID() const;
    bool hasSelectedConversation() const { return m_model.selectedConversation().has_value(); }
    QString selectedTitle() const;
    // Empty when no turn of the selected conversation names an agent.
    QString selectedAgentID() const;
    QString selectedAgentName() const;
    // The stored turns as bubbles: {id, isUser, label, text}.
    QVariantList transcript() const;
    QString transcriptError() const { return QString::fromStdString(m_transcript.error().value_or("")); }
    bool earlierOmitted() const { return m_transcript.earlierOmitted(); }
    // Says how many turns of the selected chat wait in the kept file; empty
    // when none do.
    QString keptNotice() const;
    static constexpr std::string_view kKeptNoticeFormat =
        "{} turns of this chat are not saved yet: they are kept in {} and saved as soon as the conversation file is free.";
    // Says that conversation.db could not be read and was set aside, and the
    // backup its chats are in (told once: the view that showed it marks it
    // told when it goes), and names the kept-turns files that could not be
    // read; empty when there is neither.
    QString setAsideNotice() const { return m_setAsideNotice; }
    QObject* chatVM() const;
    // The workbench chat holds the selected conversation, handed to it by
    // this view: the pane follows its messages.
    bool isLive() const;
    bool localOnlyMode() const { return m_localOnlyMode; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggle(const QString& agentID);
    // Ids that name no listed conversation change nothing.
    Q_INVOKABLE bool select(const QString& id);
    Q_INVOKABLE void clearSelection();
    // Asks the shell to open the stored conversation in the workbench chat:
    // at once when a list holds it, else once the store names it. Returns
    // false for text that names no conversation.
    Q_INVOKABLE bool resume(const QString& id);
    // Clears the selection and its pane and starts a new workbench chat.
    Q_INVOKABLE void startNewChat();
    // Asks the settings for their security section.
    Q_INVOKABLE void openSecuritySettings();
    Q_INVOKABLE QString liveLabel(const QString& role, const QString& speakerName) const;
    Q_INVOKABLE QString liveText(const QString& content, bool isStreaming) const;
    // The orb colour of an agent known only by its id.
    Q_INVOKABLE QColor avatarColor(const QString& agentID) const;

Q_SIGNALS:
    void isLoadingChanged();
    void conversationsChanged();
    void searchTextChanged();
    void collapsedAgentsChanged();
    void selectionChanged();
    void groupsChanged();
    void transcriptChanged();
    // The selection moved, or the kept turns changed.
    void keptNoticeChanged();
    void chatVMChanged();
    void liveChanged();
    void localOnlyModeChanged();

private:
    void changed(ChatsAppModel::Change change);
    void openInWorkbench(const Uuid& id, const std::optional<std::string>& agentID);
    void selectionMoved();
    void activateLive(const Uuid& id);
    void followChat();
    void observeControl();
    void observeLocalOnlyMode();
    void publishSnapshot();
    void rebuildGroups();

    Dependencies m_deps;
    ChatsAppModel m_model;
    ChatsTranscript m_transcript;
    QVariantList m_groups;
    std::string m_userDisplayName;
    // The conversation this view last handed to the workbench chat.
    std::optional<Uuid> m_liveLoadedID;
    QString m_setAsideNotice;
    bool m_toldSetAside { false };
    bool m_localOnlyMode { false };
    QMetaObject::Connection m_chatConnection;
    std::vector<notify::ObserverToken> m_observers;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    // Last, so it ends before the members its callback reaches.
    Subscription m_storedTurns;
};

} // namespace kiv::desktop
