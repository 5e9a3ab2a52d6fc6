/*
 * Mirrors the last row of a message model into plain properties. Changes of the model or of the
 * streaming flag end in one refresh, which reads the row again, compares it with the cached values
 * and signals only what differs.
 */
#include "KivWorkbench/TranscriptFollower.h"

namespace kiv::workbench {

TranscriptFollower::TranscriptFollower(QObject* parent)
    : QObject(parent)
{
}

void TranscriptFollower::setModel(QAbstractItemModel* model)
{
    if (model == m_model)
        return;
    // Without this, the previous model's changes would keep triggering refreshes.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &TranscriptFollower::refresh);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TranscriptFollower::refresh);
        connect(model, &QAbstractItemModel::modelReset, this, &TranscriptFollower::refresh);
        connect(model, &QAbstractItemModel::dataChanged, this, &TranscriptFollower::refresh);
        // The QPointer is already null when this signal arrives, so the refresh falls back to zero
        // messages and empty strings.
        connect(model, &QObject::destroyed, this, &TranscriptFollower::refresh);
    }
    Q_EMIT modelChanged();
    refresh();
}

void TranscriptFollower::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    Q_EMIT streamingChanged();
    refresh();
}

QVariant TranscriptFollower::lastValue(const QByteArray& roleName) const
{
    if (!m_model || m_count == 0)
        return {};
    // Roles are found by name, so the model's role numbers don't matter; a missing role gives an
    // invalid value, read as an empty string.
    const int role = m_model->roleNames().key(roleName, -1);
    return role < 0 ? QVariant() : m_model->data(m_model->index(m_count - 1, 0), role);
}

void TranscriptFollower::refresh()
{
    const int count = m_model ? m_model->rowCount() : 0;
    const bool countMoved = count != m_count;
    // Must be stored before the lookups below, which use it to find the last row.
    m_count = count;
    const auto id = lastValue("messageId").toString();
    const auto role = lastValue("role").toString();
    const auto content = lastValue("content").toString();
    const bool lastMoved = id != m_lastId || role != m_lastRole;
    // A new last message counts as new content even when its text equals the previous one's.
    const bool contentMoved = content != m_lastContent || lastMoved;
    m_lastId = id;
    m_lastRole = role;
    m_lastContent = content;
    const bool typing = m_streaming && (count == 0 || role != QStringLiteral("assistant"));
    const bool typingMoved = typing != m_showsTypingIndicator;
    m_showsTypingIndicator = typing;
    // Signals go out only after every field is stored, so a handler never sees a mix of old and
    // new values.
    if (countMoved)
        Q_EMIT countChanged();
    if (lastMoved)
        Q_EMIT lastChanged();
    if (contentMoved)
        Q_EMIT lastContentChanged();
    if (typingMoved)
        Q_EMIT showsTypingIndicatorChanged();
}

} // namespace kiv::workbench

#include "moc_TranscriptFollower.cpp"
