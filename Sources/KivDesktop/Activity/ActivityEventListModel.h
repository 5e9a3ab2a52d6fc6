#pragma once

#include "KivActivityCore/ActivityEvent.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv::activity {

// The rows of the Brain Events list, newest first: time, severity pill and
// the message as shown (cut to its display length).
class ActivityEventListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Activity view's model makes it.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { eventIDRole = Qt::UserRole + 1, timeRole, severityRole, messageRole };

    struct Row {
        QString id;
        QString time;
        QString severity;
        QString message;
        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    // Replaces the rows; nothing changes when they are the same.
    void setRows(std::vector<Row> rows);
    static Row rowOf(const ActivityEvent& event);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> m_rows;
};

} // namespace kiv::activity
