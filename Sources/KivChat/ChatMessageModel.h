#pragma once

#include "KivChat/ChatMessage.h"

#include <QAbstractListModel>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::chat {

// The live transcript as the views see it. The chat session is the only
// writer; every change replaces, adds or removes whole messages so bound
// views redraw exactly the rows that changed.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        RoleRole,
        ContentRole,
        IsStreamingRole,
        AgentNameRole,
        StatusRole,
        TimestampRole,
        ToolCallsRole,
        AttachmentsRole,
        InstallOffersRole,
        // The agent's display name when it is known, else what `agentName` holds.
        SpeakerNameRole,
    };

    explicit ChatMessageModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ChatMessage>& messages() const { return m_messages; }
    std::optional<std::size_t> indexOf(const Uuid& id) const;

    void append(ChatMessage message);
    void replace(std::size_t row, ChatMessage message);
    void remove(std::size_t row);
    void reset(std::vector<ChatMessage> messages);
    // Agent id to display name: messages keep the agent's id, bubbles show
    // its name.
    void setAgentNames(std::map<std::string, std::string> names);

private:
    QVariant speakerName(const ChatMessage& message) const;

    std::vector<ChatMessage> m_messages;
    std::map<std::string, std::string> m_agentNames;
};

} // namespace kiv::chat
