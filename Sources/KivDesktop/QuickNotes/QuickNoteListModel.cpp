#include "QuickNoteListModel.h"

namespace kiv::quicknotes {

int QuickNoteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant QuickNoteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case noteIDRole:
        return row.id;
    case titleRole:
        return row.title;
    case previewRole:
        return row.preview;
    case stampRole:
        return row.stamp;
    case pinnedRole:
        return row.pinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> QuickNoteListModel::roleNames() const
{
    return { { noteIDRole, "noteID" }, { titleRole, "title" }, { previewRole, "preview" }, { stampRole, "stamp" }, { pinnedRole, "pinned" } };
}

void QuickNoteListModel::setRows(std::vector<Row> rows)
{
    if (rows == m_rows)
        return;
    // Same notes in the same order: the rows change in place, so a row
    // being edited or dragged keeps its delegate.
    bool sameNotes = rows.size() == m_rows.size()
        && std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const Row& a, const Row& b) { return a.id == b.id; });
    if (sameNotes) {
        m_rows = std::move(rows);
        Q_EMIT dataChanged(index(0), index(count() - 1));
        return;
    }
    bool counted = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (counted)
        Q_EMIT countChanged();
}

} // namespace kiv::quicknotes
