#pragma once

#include "KivDesktop/Chats/ChatHistoryBrowser.h"
#include "KivDesktop/Chats/ChatHistoryModel.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivNotifications/NotificationCenter.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <set>
#include <string>

namespace kiv::desktop {

// The state behind one chat history browser: the search, edit mode, the
// selection, the collapsed sections, the rename and new-folder fields and
// the three delete confirmations, over a history model of its own. `lines`
// is the sectioned list the view draws. A rename or a new folder the store
// refuses keeps its field open with the typed text and the model's error.
// Main thread only.
class ChatHistoryAppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString setAsideNotice READ setAsideNotice CONSTANT)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool allShownSelected READ allShownSelected NOTIFY changed)
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(bool newFolderActive READ newFolderActive NOTIFY changed)
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY draftsChanged)
    Q_PROPERTY(QString newFolderError READ newFolderError NOTIFY changed)
    Q_PROPERTY(QString renamingID READ renamingID NOTIFY linesChanged)
    Q_PROPERTY(QString renameDraft READ renameDraft WRITE setRenameDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString renameError READ renameError NOTIFY changed)
    Q_PROPERTY(QString renamingFolderID READ renamingFolderID NOTIFY linesChanged)
    Q_PROPERTY(QString renameFolderDraft READ renameFolderDraft WRITE setRenameFolderDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString renameFolderError READ renameFolderError NOTIFY changed)
    Q_PROPERTY(bool bulkDeleteAlert READ bulkDeleteAlert NOTIFY changed)
    Q_PROPERTY(QString deleteOneAlert READ deleteOneAlert NOTIFY changed)
    Q_PROPERTY(QString deleteFolderAlert READ deleteFolderAlert NOTIFY changed)
    // What the delete alert names: the chat's title, the folder's name.
    Q_PROPERTY(QString deleteAlertName READ deleteAlertName NOTIFY changed)

public:
    ChatHistoryAppViewModel(ChatsStoreWorker& worker, notify::NotificationCenter& center, AgentNames agentNames = {}, QObject* parent = nullptr,
        std::optional<std::string> dataDirectory = std::nullopt);
    ~ChatHistoryAppViewModel() override;

    const ChatHistoryModel& model() const { return m_model; }
    const ChatHistorySelection& selection() const { return m_selection; }

    QString state() const;
    QString loadError() const;
    // Says that conversation.db could not be read and was set aside, with the
    // backup its chats are in (told once: marked told when this browser
    // goes), and names kept-turns files that could not be read.
    QString setAsideNotice() const { return m_setAsideNotice; }
    QString actionError() const;
    QString countLabel() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString emptyTitle() const;
    bool isEditing() const { return m_isEditing; }
    int selectedCount() const { return static_cast<int>(m_selection.selected().size()); }
    bool allShownSelected() const;
    QVariantList lines() const { return m_lines; }
    QVariantList folders() const;
    bool newFolderActive() const { return m_newFolderActive; }
    QString newFolderName() const { return m_newFolderName; }
    void setNewFolderName(const QString& name);
    QString newFolderError() const { return m_newFolderError; }
    QString renamingID() const;
    QString renameDraft() const { return m_renameDraft; }
    void setRenameDraft(const QString& draft);
    QString renameError() const { return m_renameError; }
    QString renamingFolderID() const;
    QString renameFolderDraft() const { return m_renameFolderDraft; }
    void setRenameFolderDraft(const QString& draft);
    QString renameFolderError() const { return m_renameFolderError; }
    bool bulkDeleteAlert() const { return m_bulkDeleteAlert; }
    QString deleteOneAlert() const;
    QString deleteFolderAlert() const;
    QString deleteAlertName() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void toggleEditing();
    Q_INVOKABLE void openNewFolder();
    Q_INVOKABLE void cancelNewFolder();
    Q_INVOKABLE void commitNewFolder();
    Q_INVOKABLE void startNewChat();
    // A single click, with the keys held right now.
    Q_INVOKABLE void rowClicked(const QString& id);
    Q_INVOKABLE void resume(const QString& id);
    // The keyboard's Select All, and the bulk bar's.
    Q_INVOKABLE void selectAllShortcut();
    Q_INVOKABLE void selectAllShown();
    Q_INVOKABLE void deselectAll();
    // Delete or Backspace: asks to delete the selection, if any.
    Q_INVOKABLE void deleteKey();
    Q_INVOKABLE void askBulkDelete();
    Q_INVOKABLE void askDeleteOne(const QString& id);
    Q_INVOKABLE void askDeleteFolder(const QString& id);
    Q_INVOKABLE void confirmBulkDelete();
    Q_INVOKABLE void confirmDeleteOne();
    Q_INVOKABLE void confirmDeleteFolder();
    Q_INVOKABLE void dismissAlerts();
    Q_INVOKABLE void startRename(const QString& id);
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void startFolderRename(const QString& id);
    Q_INVOKABLE void commitFolderRename();
    Q_INVOKABLE void cancelFolderRename();
    Q_INVOKABLE void togglePin(const QString& id);
    // An empty name clears the label.
    Q_INVOKABLE void setColor(const QString& id, const QString& color);
    // An empty folder id unfiles the conversation.
    Q_INVOKABLE void move(const QString& id, const QString& folderID);
    // Files the conversations a drop names, one after the other; any other
    // dropped text is skipped. Answers how many were named.
    Q_INVOKABLE int dropOnFolder(const QString& dropped, const QString& folderID);
    Q_INVOKABLE void toggleCollapsedFolder(const QString& id);
    Q_INVOKABLE void toggleCollapsedAgent(const QString& id);
    Q_INVOKABLE static QColor colorFor(const QString& name);
    Q_INVOKABLE QColor avatarColor(const QString& agentID) const;

Q_SIGNALS:
    void changed();
    void linesChanged();
    void draftsChanged();

private:
    void modelChanged();
    void rebuild();
    QVariantMap lineEntry(const ChatHistoryLine& line, double now) const;
    std::optional<Uuid> listed(const QString& id) const;
    void moveNext(std::vector<Uuid> ids, std::optional<std::string> folderID);

    ChatHistoryModel m_model;
    notify::NotificationCenter& m_center;
    std::optional<std::string> m_dataDirectory;
    QString m_setAsideNotice;
    bool m_toldSetAside { false };
    AgentNames m_agentNames;
    notify::ObserverToken m_cleared;
    ConversationList m_shown;
    QVariantList m_lines;
    QString m_searchText;
    bool m_isEditing { false };
    ChatHistorySelection m_selection;
    std::set<std::string> m_collapsedFolders;
    std::set<std::string> m_collapsedAgents;
    bool m_newFolderActive { false };
    QString m_newFolderName;
    QString m_newFolderError;
    std::optional<Uuid> m_renamingID;
    QString m_renameDraft;
    QString m_renameError;
    std::optional<std::string> m_renamingFolderID;
    QString m_renameFolderDraft;
    QString m_renameFolderError;
    bool m_bulkDeleteAlert { false };
    std::optional<Uuid> m_deleteOneAlert;
    std::optional<std::string> m_deleteFolderAlert;
};

// Makes the model of each history browser a view creates (the shell's chats
// panel, the chat-history sheet), over the Chats store worker; the view
// finds it as `chatHistoryBrowsers`.
class ChatHistoryBrowsers : public QObject {
    Q_OBJECT

public:
    ChatHistoryBrowsers(ChatsStoreWorker& worker, notify::NotificationCenter& center, AgentNames agentNames = {},
        std::optional<std::string> dataDirectory = std::nullopt)
        : m_worker(worker)
        , m_center(center)
        , m_agentNames(std::move(agentNames))
        , m_dataDirectory(std::move(dataDirectory))
    {
    }

    // Owned by `owner`, the browser.
    Q_INVOKABLE QObject* make(QObject* owner) { return new ChatHistoryAppViewModel(m_worker, m_center, m_agentNames, owner, m_dataDirectory); }

private:
    ChatsStoreWorker& m_worker;
    notify::NotificationCenter& m_center;
    AgentNames m_agentNames;
    std::optional<std::string> m_dataDirectory;
};

} // namespace kiv::desktop
