#include "ActivityEventListModel.h"

#include "KivText/Text.h"

#include <QDateTime>

namespace kiv::activity {

int ActivityEventListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ActivityEventListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case eventIDRole:
        return row.id;
    case timeRole:
        return row.time;
    case severityRole:
        return row.severity;
    case messageRole:
        return row.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityEventListModel::roleNames() const
{
    return { { eventIDRole, "eventID" }, { timeRole, "time" }, { severityRole, "severity" }, { messageRole, "message" } };
}

void ActivityEventListModel::setRows(std::vector<Row> rows)
{
    if (rows == m_rows)
        return;
    bool counted = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (counted)
        Q_EMIT countChanged();
}

ActivityEventListModel::Row ActivityEventListModel::rowOf(const ActivityEvent& event)
{
    auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp.time_since_epoch()).count();
    return { QString::fromStdString(event.id), QDateTime::fromMSecsSinceEpoch(stamp).toString("HH:mm:ss"),
        QString::fromUtf8(pillText(event.severity)), QString::fromStdString(text::firstCodePoints(event.message, kShownMessageCharacters)) };
}

} // namespace kiv::activity
