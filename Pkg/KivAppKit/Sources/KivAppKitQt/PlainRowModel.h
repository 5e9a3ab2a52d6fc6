#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <utility>
#include <vector>

namespace kiv::appkit {

// What moc must see of a list model of plain rows: the row count the views
// bind and the signal that tells it changed.
class PlainRowModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();
};

// A list model over a vector of plain rows, each a struct the derived model
// turns into roles in its `data`. Main thread only.
template <typename Row>
class PlainRowModel : public PlainRowModelBase {
public:
    using PlainRowModelBase::PlainRowModelBase;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
    const std::vector<Row>& rows() const { return m_rows; }

protected:
    // The row `index` names; none for an invalid index or one outside the list.
    const Row* rowAt(const QModelIndex& index) const
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= count())
            return nullptr;
        return &m_rows[static_cast<std::size_t>(index.row())];
    }

    // Replaces every row with a model reset, and tells the count when it
    // changed.
    void resetRows(std::vector<Row> rows)
    {
        const bool counted = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (counted)
            Q_EMIT countChanged();
    }

    // Replaces rows as many as there are in place, so the views keep their
    // delegates; a list of another length is reset instead.
    void updateRowsInPlace(std::vector<Row> rows)
    {
        if (rows.size() != m_rows.size() || rows.empty()) {
            resetRows(std::move(rows));
            return;
        }
        m_rows = std::move(rows);
        Q_EMIT dataChanged(index(0), index(count() - 1));
    }

private:
    std::vector<Row> m_rows;
};

} // namespace kiv::appkit
