#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace kiv::desktop::modadmin {

// The rows of one Zav Ovudu list: each row a map whose keys are the roles
// the delegates read. A new list that equals the shown one changes nothing.
class ModAdminRows final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    ModAdminRows(QList<QByteArray> roles, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<QVariantMap> rows);
    const QList<QVariantMap>& rows() const { return m_rows; }
    int rowCountValue() const { return static_cast<int>(m_rows.size()); }
    // The row whose "id" is `id`; empty when none.
    QVariantMap row(const QString& id) const;

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

} // namespace kiv::desktop::modadmin
