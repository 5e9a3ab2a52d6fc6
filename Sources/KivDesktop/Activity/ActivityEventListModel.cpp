/*
 * Turns brain events into display strings and serves them to QML by role. Formatting happens once,
 * when a row is made, so `data` just hands out finished text.
 */
#include "ActivityEventListModel.h"

#include "KivText/Text.h"

#include <QDateTime>

namespace kiv::activity {

QVariant ActivityEventListModel::data(const QModelIndex& index, int role) const
{
    const auto* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case eventIDRole:
        return row->id;
    case timeRole:
        return row->time;
    case severityRole:
        return row->severity;
    case messageRole:
        return row->message;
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
    // Comparing first keeps a poll without news from resetting the list in the view.
    if (rows != this->rows())
        resetRows(std::move(rows));
}

ActivityEventListModel::Row ActivityEventListModel::rowOf(const ActivityEvent& event)
{
    // Qt takes milliseconds since the epoch and formats them in local time, so an event at
    // 14:05:09.730 local time reads 14:05:09.
    auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp.time_since_epoch()).count();
    return { QString::fromStdString(event.id), QDateTime::fromMSecsSinceEpoch(stamp).toString("HH:mm:ss"),
        QString::fromUtf8(pillText(event.severity)), QString::fromStdString(text::firstCodePoints(event.message, kShownMessageCharacters)) };
}

} // namespace kiv::activity
