#include "QuickNoteListModel.h"

#include <algorithm>

namespace kiv::quicknotes {

QVariant QuickNoteListModel::data(const QModelIndex& index, int role) const
{
    const auto* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case noteIDRole:
        return row->id;
    case titleRole:
        return row->title;
    case previewRole:
        return row->preview;
    case stampRole:
        return row->stamp;
    case pinnedRole:
        return row->pinned;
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
    const auto& shown = this->rows();
    if (rows == shown)
        return;
    // Same notes in the same order: the rows change in place, so a row
    // being edited or dragged keeps its delegate.
    bool sameNotes = rows.size() == shown.size()
        && std::equal(rows.begin(), rows.end(), shown.begin(), [](const Row& a, const Row& b) { return a.id == b.id; });
    if (sameNotes)
        updateRowsInPlace(std::move(rows));
    else
        resetRows(std::move(rows));
}

} // namespace kiv::quicknotes
