#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kiv::workbench {

// What the message list follows of the chat session: how many messages
// there are, the last one's id, role and text, and whether the typing
// indicator shows (a reply is awaited and the last message is not the
// assistant's). Reads a model with the chat message model's roles.
class TranscriptFollower : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString lastId READ lastId NOTIFY lastChanged)
    Q_PROPERTY(QString lastRole READ lastRole NOTIFY lastChanged)
    Q_PROPERTY(QString lastContent READ lastContent NOTIFY lastContentChanged)
    Q_PROPERTY(bool showsTypingIndicator READ showsTypingIndicator NOTIFY showsTypingIndicatorChanged)

public:
    explicit TranscriptFollower(QObject* parent = nullptr);

    QAbstractItemModel* model() const { return m_model; }
    void setModel(QAbstractItemModel* model);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    int count() const { return m_count; }
    QString lastId() const { return m_lastId; }
    QString lastRole() const { return m_lastRole; }
    QString lastContent() const { return m_lastContent; }
    bool showsTypingIndicator() const { return m_showsTypingIndicator; }

Q_SIGNALS:
    void modelChanged();
    void streamingChanged();
    void countChanged();
    void lastChanged();
    void lastContentChanged();
    void showsTypingIndicatorChanged();

private:
    void refresh();
    QVariant lastValue(const QByteArray& roleName) const;

    QPointer<QAbstractItemModel> m_model;
    bool m_streaming { false };
    int m_count { 0 };
    QString m_lastId;
    QString m_lastRole;
    QString m_lastContent;
    bool m_showsTypingIndicator { false };
};

} // namespace kiv::workbench
