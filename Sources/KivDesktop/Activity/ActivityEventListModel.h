#pragma once

#include "KivActivityCore/ActivityEvent.h"

#include "KivAppKitQt/PlainRowModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv::activity {

struct ActivityEventRow {
    QString id;
    QString time;
    QString severity;
    QString message;
    friend bool operator==(const ActivityEventRow&, const ActivityEventRow&) = default;
};

// The rows of the Brain Events list, newest first: time, severity pill and
// the message as shown (cut to its display length).
class ActivityEventListModel : public appkit::PlainRowModel<ActivityEventRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Activity view's model makes it.")

public:
    enum Role { eventIDRole = Qt::UserRole + 1, timeRole, severityRole, messageRole };
    using Row = ActivityEventRow;

    using PlainRowModel::PlainRowModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; nothing changes when they are the same.
    void setRows(std::vector<Row> rows);
    static Row rowOf(const ActivityEvent& event);
};

} // namespace kiv::activity
