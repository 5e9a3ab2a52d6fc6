#include "KivSettings/DeviceRowsModel.h"

namespace kiv::settings {

namespace {

constexpr int kRowRole = Qt::UserRole + 1;

bool sameIDs(const std::vector<QVariantMap>& a, const std::vector<QVariantMap>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const QVariantMap& left, const QVariantMap& right) {
        return left.value("id") == right.value("id");
    });
}

} // namespace

int DeviceRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant DeviceRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != kRowRole || !index.isValid() || index.row() >= count())
        return {};
    return m_rows[static_cast<std::size_t>(index.row())];
}

QHash<int, QByteArray> DeviceRowsModel::roleNames() const { return { { kRowRole, "row" } }; }

void DeviceRowsModel::setRows(std::vector<QVariantMap> rows)
{
    if (sameIDs(rows, m_rows)) {
        for (std::size_t at = 0; at < rows.size(); ++at) {
            if (rows[at] == m_rows[at])
                continue;
            m_rows[at] = std::move(rows[at]);
            auto changed = index(static_cast<int>(at));
            Q_EMIT dataChanged(changed, changed, { kRowRole });
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace kiv::settings
