/*
 * Presents the view model's entries to Qt views as a flat, read-only list. It stores no rows:
 * every read goes through the m_entries function to the current vector, and texts are formatted on
 * request. Whoever changes that vector must therefore call the matching begin method before and
 * the end method after, or the views' rows no longer agree with it.
 */
#include "EditorEntriesModel.h"

#include "KivMemoryEditorCore/EditorTexts.h"

#include <QStringList>

namespace kiv::memoryeditor {

namespace {

QString qtText(const std::string& text) { return QString::fromStdString(text); }

QStringList qtList(const std::vector<std::string>& list)
{
    QStringList out;
    for (const auto& item : list)
        out << qtText(item);
    return out;
}

} // namespace

EditorEntriesModel::EditorEntriesModel(std::function<const std::vector<ZuZEditorEntry>&()> entries, QObject* parent)
    : QAbstractListModel(parent)
    , m_entries(std::move(entries))
{
}

int EditorEntriesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_entries().size());
}

QVariant EditorEntriesModel::data(const QModelIndex& index, int role) const
{
    // An index that is out of range or belongs to another model gets an empty value instead of
    // reading past the vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& entry = m_entries()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case EntryIDRole:
        // Sent as text because a JavaScript number holds whole numbers exactly only up to 2^53,
        // and an id has 64 bits.
        return QString::number(entry.id);
    case TextRole:
    case Qt::DisplayRole:
        return qtText(entry.text);
    case PreviewRole:
        return qtText(contentPreview(entry.text));
    case CategoryRole:
        return qtText(entry.category);
    case SourceRole:
        return qtText(entry.source);
    case ImportanceRole:
        return entry.importance;
    case ImportanceTextRole:
        return qtText(importanceText(entry.importance));
    case RelativeDateRole:
        // Measured against the clock at each read, so a text already shown ages only when the view
        // reads it again.
        return qtText(relativeDate(entry.timestamp, time::Clock::now()));
    case EntityBadgesRole:
        return qtList(entityBadges(entry.entities));
    case MoreEntitiesRole:
        return qtText(moreEntitiesText(entry.entities.size()));
    case AccessTextRole:
        return qtText(accessText(entry.accessCount));
    case PinnedRole:
        return entry.pinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> EditorEntriesModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks its bindings without a compile
    // error.
    return {
        { EntryIDRole, "entryID" },
        { TextRole, "text" },
        { PreviewRole, "preview" },
        { CategoryRole, "category" },
        { SourceRole, "source" },
        { ImportanceRole, "importance" },
        { ImportanceTextRole, "importanceText" },
        { RelativeDateRole, "relativeDate" },
        { EntityBadgesRole, "entityBadges" },
        { MoreEntitiesRole, "moreEntities" },
        { AccessTextRole, "accessText" },
        { PinnedRole, "pinned" },
    };
}

} // namespace kiv::memoryeditor
