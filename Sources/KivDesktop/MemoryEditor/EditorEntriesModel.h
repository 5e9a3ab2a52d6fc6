#pragma once

#include "KivMemoryEditorCore/EditorRecords.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

namespace kiv::memoryeditor {

// The editor's scrolls as a list the views bind to, one row per entry of
// the view model, moved only inside the begin and end calls the view model's
// changes announce.
class EditorEntriesModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        EntryIDRole = Qt::UserRole + 1,
        TextRole,
        PreviewRole,
        CategoryRole,
        SourceRole,
        ImportanceRole,
        ImportanceTextRole,
        RelativeDateRole,
        EntityBadgesRole,
        MoreEntitiesRole,
        AccessTextRole,
        PinnedRole,
    };

    // `entries` reads the view model's current list.
    explicit EditorEntriesModel(std::function<const std::vector<ZuZEditorEntry>&()> entries, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void beginRemove(int row) { beginRemoveRows({}, row, row); }
    void endRemove() { endRemoveRows(); }
    void beginInsert(int row) { beginInsertRows({}, row, row); }
    void endInsert() { endInsertRows(); }

private:
    std::function<const std::vector<ZuZEditorEntry>&()> m_entries;
};

} // namespace kiv::memoryeditor
