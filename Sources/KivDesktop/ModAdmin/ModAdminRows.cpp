/*
 * Serves a list of maps to Qt views as a flat model, turning role numbers into map keys through
 * the role list given at construction, and picks between an in-place update and a full reset when
 * the rows are replaced.
 */
#include "KivDesktop/ModAdmin/ModAdminRows.h"

namespace kiv::desktop::modadmin {

ModAdminRows::ModAdminRows(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

int ModAdminRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ModAdminRows::data(const QModelIndex& index, int role) const
{
    // With the roles "id" and "name", Qt::UserRole + 1 gives column 1 and so reads "name". Qt's
    // built-in roles lie below UserRole, come out negative and get an empty value.
    auto column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    return m_rows[index.row()].value(QString::fromUtf8(m_roles[column]));
}

QHash<int, QByteArray> ModAdminRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int column = 0; column < m_roles.size(); ++column)
        names.insert(Qt::UserRole + column, m_roles[column]);
    return names;
}

void ModAdminRows::setRows(QList<QVariantMap> rows)
{
    if (rows == m_rows)
        return;
    // Rows of the same count change in place, so their delegates (and what a
    // person is typing into one) stay.
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        // Two empty lists compare equal above, so at least one row exists here and the last index
        // is valid.
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

QVariantMap ModAdminRows::row(const QString& id) const
{
    for (const auto& row : m_rows)
        if (row.value(QStringLiteral("id")).toString() == id)
            return row;
    return {};
}

} // namespace kiv::desktop::modadmin
