#pragma once

#include "KivDesktop/Chats/ChatHistoryModel.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace kiv::desktop {

// The model behind one chat history browser: the history model's state and
// operations for a view, with ids as text. Text that is no id changes
// nothing. Main thread only.
class ChatHistoryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY changed)

public:
    explicit ChatHistoryViewModel(ChatsStoreWorker& worker, QObject* parent = nullptr);

    const ChatHistoryModel& model() const { return m_model; }

    bool isLoading() const { return m_model.isLoading(); }
    QString loadError() const { return QString::fromStdString(m_model.loadError().value_or("")); }
    QString actionError() const { return QString::fromStdString(m_model.actionError().value_or("")); }
    int count() const { return static_cast<int>(m_model.conversations().size()); }
    int folderCount() const { return static_cast<int>(m_model.folders().size()); }

    Q_INVOKABLE void load() { m_model.load(); }
    Q_INVOKABLE bool deleteConversation(const QString& id);
    Q_INVOKABLE void deleteFolder(const QString& id) { m_model.deleteFolder(id.toStdString()); }
    Q_INVOKABLE void createFolder(const QString& name) { m_model.createFolder(name.toStdString()); }
    Q_INVOKABLE bool togglePin(const QString& id);
    // An empty name clears the label.
    Q_INVOKABLE bool setColor(const QString& id, const QString& color);
    Q_INVOKABLE bool rename(const QString& id, const QString& title);
    // An empty folder id unfiles the conversation.
    Q_INVOKABLE bool move(const QString& id, const QString& folderID);
    Q_INVOKABLE void renameFolder(const QString& id, const QString& name) { m_model.renameFolder(id.toStdString(), name.toStdString()); }
    // The colour a label name draws in; invalid for any other name.
    Q_INVOKABLE static QColor colorFor(const QString& name);

Q_SIGNALS:
    void changed();

private:
    ChatHistoryModel m_model;
};

} // namespace kiv::desktop
