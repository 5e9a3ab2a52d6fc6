#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace kiv::appkit {

// A list a view shows, row by row: each row is a map whose keys are the
// model's roles. A new list replaces the old one by the smallest run of
// rows: the rows both lists share at their start and end stay, the rows
// between are updated in place, and only the difference is inserted or
// removed, so the views keep their delegates for rows that did not change.
// Main thread only.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` name the keys a delegate reads; a key outside them is kept in
    // the row but not offered as a role.
    explicit RowListModel(QList<QByteArray> roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const QList<QVariantMap>& rows() const { return m_rows; }
    // Each element is read as a map; anything else becomes an empty row.
    void setRows(const QVariantList& rows);
    void setRows(QList<QVariantMap> rows);

    // The row at `row` as a map, empty outside the list; for views that
    // need one row rather than a delegate per row.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The first row whose `role` holds `value`, or -1.
    Q_INVOKABLE int indexOf(const QString& role, const QVariant& value) const;

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

} // namespace kiv::appkit
