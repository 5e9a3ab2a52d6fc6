/*
 * Presents a list of chat messages to Qt views as a flat, one-column model. A view asks for a row
 * and a role, and data converts that part of the message to a Qt value at that moment; nothing
 * converted is cached. The changing methods work on whole messages and announce each change
 * through Qt's model signals, which views rely on to stay in step. Speaker names come from a
 * separate map, so they can change without touching the messages.
 */
#include "KivChat/ChatMessageModel.h"

#include "KivChat/ChatQtText.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

namespace kiv::chat {
namespace {

// Anything finer than a millisecond is cut off, and the result is in UTC, so a view that shows
// local time has to convert it.
QDateTime qTime(time::TimePoint moment)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// A message without tool calls gives an empty list, not an invalid value, so views can loop over
// it unchecked. A call without a result carries an invalid QVariant, which keeps it distinct from
// a call whose result is empty text.
QVariantList toolCalls(const ChatMessage& message)
{
    QVariantList list;
    for (const auto& call : message.toolCalls.value_or(std::vector<ChatMessage::ToolCallDisplay> {}))
        list.push_back(QVariantMap { { "id", qText(call.id.text()) }, { "name", qText(call.name) },
            { "arguments", qText(call.arguments) }, { "result", call.result ? QVariant(qText(*call.result)) : QVariant() },
            { "error", qText(call.error) }, { "isRunning", call.isRunning }, { "startedAt", qTime(call.startedAt) } });
    return list;
}

QVariantList attachments(const ChatMessage& message)
{
    QVariantList list;
    for (const auto& attachment : message.attachments.value_or(std::vector<Attachment> {}))
        list.push_back(QVariantMap { { "id", qText(attachment.id.text()) }, { "filename", qText(attachment.filename) },
            { "kind", qText(rawValue(attachment.kind)) }, { "mimeType", qText(attachment.mimeType()) },
            { "originalSize", static_cast<qlonglong>(attachment.originalSize) }, { "wasShrunk", attachment.wasShrunk } });
    return list;
}

QVariantList installOffers(const ChatMessage& message)
{
    QVariantList list;
    for (const auto& offer : message.installOffers.value_or(std::vector<InstallOffer> {}))
        list.push_back(QVariantMap { { "providerID", qText(offer.providerID) }, { "displayName", qText(offer.displayName) },
            { "tagline", qText(offer.tagline) }, { "iconName", qText(offer.iconName) }, { "capability", qText(offer.capability) },
            { "sizeMB", static_cast<qlonglong>(offer.sizeMB) }, { "installMethodTag", qText(offer.installMethodTag) },
            { "originalPrompt", qText(offer.originalPrompt) } });
    return list;
}

} // namespace

ChatMessageModel::ChatMessageModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Qt asks this for child rows too; a flat list must answer 0 for a valid parent, or tree-aware
// views would see each row repeated beneath itself.
int ChatMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_messages.size());
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const
{
    // Refuses foreign, stale or out-of-range indexes, which is what makes the unchecked subscript
    // below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& message = m_messages[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case ContentRole:
        return qText(message.content);
    case IdRole:
        return qText(message.id.text());
    case RoleRole:
        return qText(rawValue(message.role));
    case IsStreamingRole:
        return message.isStreaming;
    case AgentNameRole:
        return message.agentName ? QVariant(qText(*message.agentName)) : QVariant();
    case StatusRole:
        return qText(rawValue(message.status));
    case TimestampRole:
        return qTime(message.timestamp);
    case ToolCallsRole:
        return toolCalls(message);
    case AttachmentsRole:
        return attachments(message);
    case InstallOffersRole:
        return installOffers(message);
    case SpeakerNameRole:
        return speakerName(message);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    // These are the property names QML delegates bind to; renaming one breaks such a binding
    // without a compile error.
    return { { IdRole, "messageId" }, { RoleRole, "role" }, { ContentRole, "content" }, { IsStreamingRole, "isStreaming" },
        { AgentNameRole, "agentName" }, { StatusRole, "status" }, { TimestampRole, "timestamp" },
        { ToolCallsRole, "toolCalls" }, { AttachmentsRole, "attachments" }, { InstallOffersRole, "installOffers" },
        { SpeakerNameRole, "speakerName" } };
}

QVariant ChatMessageModel::speakerName(const ChatMessage& message) const
{
    // No agent gives an invalid value; an agent missing from the map shows its stored id.
    if (!message.agentName)
        return {};
    auto named = m_agentNames.find(*message.agentName);
    return qText(named != m_agentNames.end() ? named->second : *message.agentName);
}

void ChatMessageModel::setAgentNames(std::map<std::string, std::string> names)
{
    if (names == m_agentNames)
        return;
    // The new map must be in place before the signal, because views may call data from within it.
    m_agentNames = std::move(names);
    // With no messages the last row would be -1, an invalid index, so nothing is announced. Naming
    // the one role spares views from reading the others again.
    if (!m_messages.empty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_messages.size()) - 1), { SpeakerNameRole });
}

// A linear search from the front. The row is only good until the next insertion, removal or reset.
std::optional<std::size_t> ChatMessageModel::indexOf(const Uuid& id) const
{
    for (std::size_t row = 0; row < m_messages.size(); ++row)
        if (m_messages[row].id == id)
            return row;
    return std::nullopt;
}

void ChatMessageModel::append(ChatMessage message)
{
    // The new row's number is the old size: with 3 messages, row 3 is inserted. It has to be
    // announced before the vector grows.
    auto row = static_cast<int>(m_messages.size());
    beginInsertRows({}, row, row);
    m_messages.push_back(std::move(message));
    endInsertRows();
}

void ChatMessageModel::replace(std::size_t row, ChatMessage message)
{
    // A row past the end is ignored, and an equal message causes no redraw.
    if (row >= m_messages.size() || m_messages[row] == message)
        return;
    m_messages[row] = std::move(message);
    auto changed = index(static_cast<int>(row));
    // Without a role list the signal means that the whole row may have changed.
    Q_EMIT dataChanged(changed, changed);
}

void ChatMessageModel::remove(std::size_t row)
{
    if (row >= m_messages.size())
        return;
    // The list may only change between the begin and end calls, since views and persistent indexes
    // adjust their rows around them.
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(row));
    endRemoveRows();
}

void ChatMessageModel::reset(std::vector<ChatMessage> messages)
{
    // A reset makes views drop their indexes and selection, so it suits a new transcript rather
    // than a single change. The agent names stay.
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
}

} // namespace kiv::chat

#include "moc_ChatMessageModel.cpp"
