#pragma once

#include "KivDesktop/Chats/ChatsAppModel.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <vector>

namespace kiv::desktop {

// The model behind one Chats app view: it loads when the view is made, hands
// every new state of the view to the app's control surface, and carries out
// the control's actions while the view lives. Main thread only.
class ChatsAppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int count READ count NOTIFY conversationsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectionChanged)

public:
    struct Dependencies {
        ChatsStoreWorker& worker;
        ChatsAppControl& control;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
    };

    explicit ChatsAppViewModel(Dependencies dependencies, QObject* parent = nullptr);

    const ChatsAppModel& model() const { return m_model; }

    bool isLoading() const { return m_model.isLoading(); }
    int count() const { return static_cast<int>(m_model.conversations().size()); }
    QString searchText() const;
    void setSearchText(const QString& text);
    bool isSearching() const { return m_model.isSearching(); }
    // The canonical id text, empty without a selection.
    QString selectedID() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggle(const QString& agentID);
    // Ids that name no listed conversation change nothing.
    Q_INVOKABLE bool select(const QString& id);
    Q_INVOKABLE void clearSelection();
    // Asks the shell to open the listed conversation in the workbench chat.
    Q_INVOKABLE bool resume(const QString& id);

Q_SIGNALS:
    void isLoadingChanged();
    void conversationsChanged();
    void searchTextChanged();
    void collapsedAgentsChanged();
    void selectionChanged();

private:
    void changed(ChatsAppModel::Change change);
    void observeControl();
    void publishSnapshot();

    Dependencies m_deps;
    ChatsAppModel m_model;
    std::vector<notify::ObserverToken> m_observers;
};

} // namespace kiv::desktop
