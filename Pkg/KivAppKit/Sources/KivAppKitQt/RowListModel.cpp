/*
 * Serves rows of maps to Qt views and turns each new list into the few change signals the views
 * need. setRows compares the old and new lists from both ends, then updates, inserts or removes
 * only what lies between.
 */
#include "KivAppKitQt/RowListModel.h"

#include <algorithm>
#include <utility>

namespace kiv::appkit {

RowListModel::RowListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

int RowListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Roles are numbered from Qt::UserRole in list order, as roleNames tells the views: UserRole +
    // 1 reads the second key. Built-in roles such as Qt::DisplayRole give a negative column and an
    // empty value.
    auto column = role - Qt::UserRole;
    if (column < 0 || column >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromUtf8(m_roles.at(column)));
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype column = 0; column < m_roles.size(); ++column)
        names.insert(Qt::UserRole + static_cast<int>(column), m_roles.at(column));
    return names;
}

void RowListModel::setRows(const QVariantList& rows)
{
    QList<QVariantMap> maps;
    maps.reserve(rows.size());
    for (const auto& row : rows)
        maps.push_back(row.toMap());
    setRows(std::move(maps));
}

void RowListModel::setRows(QList<QVariantMap> rows)
{
    auto oldCount = m_rows.size();
    auto newCount = rows.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_rows.at(head) == rows.at(head))
        ++head;
    if (head == oldCount && head == newCount)
        return;
    qsizetype tail = 0;
    // Bounded by what the head left over, so no row counts twice: from [A, A] to [A] the head is 1
    // and the tail must stay 0.
    while (tail < oldCount - head && tail < newCount - head && m_rows.at(oldCount - 1 - tail) == rows.at(newCount - 1 - tail))
        ++tail;

    // From [A, B, C, D] to [A, X, D], head and tail are 1, the middles 2 and 1, and shared is 1:
    // row 1 is updated and row 2 removed.
    auto oldMiddle = oldCount - head - tail;
    auto newMiddle = newCount - head - tail;
    auto shared = std::min(oldMiddle, newMiddle);
    for (qsizetype offset = 0; offset < shared; ++offset)
        m_rows[head + offset] = rows.at(head + offset);
    if (shared > 0)
        Q_EMIT dataChanged(index(static_cast<int>(head)), index(static_cast<int>(head + shared - 1)));

    auto at = static_cast<int>(head + shared);
    if (newMiddle > oldMiddle) {
        // Qt wants the last row inclusive, hence the -1. The blank rows are filled before
        // endInsertRows, so views never read them empty.
        beginInsertRows({}, at, at + static_cast<int>(newMiddle - oldMiddle) - 1);
        m_rows.insert(at, newMiddle - oldMiddle, {});
        for (qsizetype row = at; row < head + newMiddle; ++row)
            m_rows[row] = rows.at(row);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, at, at + static_cast<int>(oldMiddle - newMiddle) - 1);
        m_rows.remove(at, oldMiddle - newMiddle);
        endRemoveRows();
    }
    if (oldCount != newCount)
        Q_EMIT countChanged();
}

QVariantMap RowListModel::get(int row) const
{
    return row >= 0 && row < count() ? m_rows.at(row) : QVariantMap {};
}

int RowListModel::indexOf(const QString& role, const QVariant& value) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).value(role) == value)
            return static_cast<int>(row);
    return -1;
}

} // namespace kiv::appkit

#include "moc_RowListModel.cpp"
