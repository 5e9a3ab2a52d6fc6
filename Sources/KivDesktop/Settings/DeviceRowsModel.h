#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

namespace kiv::settings {

// The rows the device list draws, one map of texts and colours each, keyed
// by the row's id. A row that stays keeps its delegate: only its texts
// change, so a press on it is never lost to a rebuilt list.
class DeviceRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_rows.size()); }

    // Each map holds an "id"; the same ids in the same order update in place.
    void setRows(std::vector<QVariantMap> rows);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<QVariantMap> m_rows;
};

} // namespace kiv::settings
