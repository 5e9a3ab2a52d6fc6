/*
 * Presents a creations source to QML as a list with a selection and a preview. The rows, the
 * preview getters and the lookups read one copy, m_items, which refresh replaces whole when the
 * source reports a change or a removal succeeds. The selection is held as an ID and not as a row,
 * so it survives the reset. Editors are reached through the setup's callbacks, which may be empty.
 */
#include "CreationListModel.h"

#include "QtText.h"

#include "KivBase/KIVLog.h"
#include "KivText/LogText.h"
#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "ThumbnailImageProvider.h"

#include <algorithm>

namespace kiv::webdesigner::views {

// The items are read through m_setup, since setup has been moved from by then; m_setup must
// therefore stay declared before m_items.
CreationListModel::CreationListModel(CreationListSetup setup, QObject* parent)
    : QAbstractListModel(parent)
    , m_setup(std::move(setup))
    , m_items(m_setup.creations.items())
{
    // The callback holds a bare this. m_subscription is the last member, so it is destroyed before
    // the items and the selection that refresh works on.
    m_subscription = m_setup.creations.onChange([this] { refresh(); });
}

int CreationListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QString CreationListModel::pictureFor(const CreationItem& item)
{
    std::vector<QString> paths;
    if (item.thumbnailPath)
        paths.push_back(QString::fromStdString(*item.thumbnailPath));
    if (item.mediaType.starts_with("image/"))
        paths.push_back(QString::fromStdString(item.filePath));
    const auto id = ThumbnailImageProvider::idFor(paths);
    // Without an ID the result is empty rather than a bare provider address, so a delegate can
    // tell that there is no picture.
    return id.isEmpty() ? QString() : QStringLiteral("image://") + QString::fromLatin1(ThumbnailImageProvider::kProviderID) + QLatin1Char('/') + id;
}

QVariant CreationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const auto& item = m_items[static_cast<std::size_t>(index.row())];
    const auto kind = inspector::creationKind(item.mediaType);
    switch (role) {
    case CreationIDRole:
        return QString::fromStdString(item.id);
    case TitleRole:
        return QString::fromStdString(item.title);
    case MediaTypeRole:
        return QString::fromStdString(item.mediaType);
    case GlyphRole:
        return qText(kind.glyph);
    case KindRole:
        return qText(kind.label);
    case PictureRole:
        return pictureFor(item);
    case EditorLabelRole:
        return qText(inspector::nativeEditorLabel(item.mediaType).value_or(""));
    case EditorAvailableRole: {
        auto app = inspector::nativeEditorAppID(item.mediaType);
        // Asked at each read and not kept with the item; with no appAvailable callback the editor
        // counts as unavailable.
        return app && m_setup.appAvailable && m_setup.appAvailable(std::string(*app));
    }
    case DragTextRole:
        return QString::fromStdString(inspector::creationDragText(item.id));
    default:
        return {};
    }
}

QHash<int, QByteArray> CreationListModel::roleNames() const
{
    // Delegates use these names, so a rename here has to be made in the QML as well.
    return { { CreationIDRole, "creationID" }, { TitleRole, "title" }, { MediaTypeRole, "mediaType" }, { GlyphRole, "glyph" },
        { KindRole, "kindLabel" }, { PictureRole, "picture" }, { EditorLabelRole, "editorLabel" }, { EditorAvailableRole, "editorAvailable" },
        { DragTextRole, "dragText" } };
}

void CreationListModel::refresh()
{
    // Fetched before the reset begins, so that only the swap happens between the begin and end
    // calls.
    auto next = m_setup.creations.items();
    beginResetModel();
    m_items = std::move(next);
    endResetModel();
    // Cleared before changed goes out, so listeners to it already read the fallback preview and an
    // empty selected ID.
    if (m_selectedID && !find(*m_selectedID))
        m_selectedID.reset();
    Q_EMIT changed();
}

// The pointer leads into m_items and is good only until the next refresh; null when no item has
// the ID.
const CreationItem* CreationListModel::find(std::string_view id) const
{
    auto found = std::ranges::find(m_items, id, &CreationItem::id);
    return found == m_items.end() ? nullptr : &*found;
}

const CreationItem* CreationListModel::previewItem() const
{
    if (const auto* chosen = m_selectedID ? find(*m_selectedID) : nullptr)
        return chosen;
    // Null for an empty list, which the preview getters turn into empty strings.
    return m_items.empty() ? nullptr : &m_items.front();
}

QString CreationListModel::previewID() const
{
    const auto* item = previewItem();
    return item ? QString::fromStdString(item->id) : QString();
}

QString CreationListModel::previewTitle() const
{
    const auto* item = previewItem();
    return item ? QString::fromStdString(item->title) : QString();
}

QString CreationListModel::previewPicture() const
{
    const auto* item = previewItem();
    return item ? pictureFor(*item) : QString();
}

QString CreationListModel::previewGlyph() const
{
    const auto* item = previewItem();
    return item ? qText(inspector::creationKind(item->mediaType).glyph) : QString();
}

QString CreationListModel::previewKind() const
{
    const auto* item = previewItem();
    return item ? qText(inspector::creationKind(item->mediaType).label) : QString();
}

void CreationListModel::select(const QString& id)
{
    const auto chosen = id.toStdString();
    // An ID that is not in the list leaves the earlier choice standing, and choosing the same one
    // again emits nothing.
    if (!find(chosen) || m_selectedID == chosen)
        return;
    m_selectedID = chosen;
    Q_EMIT changed();
}

bool CreationListModel::remove(const QString& id)
{
    const auto* item = find(id.toStdString());
    if (!item)
        return false;
    // Copied before the removal: the source may report the change from inside remove, and the
    // refresh that follows replaces the items that item points into.
    const auto title = QString::fromStdString(item->title);
    if (!m_setup.creations.remove(id.toStdString())) {
        setMessage(QStringLiteral("Couldn't remove \"") + title + QStringLiteral("\"."));
        return false;
    }
    // A success clears the message an earlier failed removal left.
    setMessage({});
    // The list's own change notice may come later, or not at all.
    refresh();
    return true;
}

void CreationListModel::openEditor(const QString& id)
{
    const auto* item = find(id.toStdString());
    auto app = item ? inspector::nativeEditorAppID(item->mediaType) : std::nullopt;
    // Availability is asked again here, since it may have changed after the row was drawn. An
    // unknown ID or a media type without an editor does nothing.
    if (app && m_setup.appAvailable && m_setup.appAvailable(std::string(*app)) && m_setup.activateApp)
        m_setup.activateApp(std::string(*app));
}

QString CreationListModel::dragStarted(const QString& id)
{
    const auto* item = find(id.toStdString());
    // An unknown ID gives an empty drag text and writes no log line.
    if (!item)
        return {};
    // Titles come from generators and models: one bounded line.
    base::KIVLog::info(text::boundedForLog(text::escapedForLog("[WebDesigner] drag start id=" + item->id + " title=" + item->title), 1000), "");
    return QString::fromStdString(inspector::creationDragText(item->id));
}

void CreationListModel::setMessage(QString message)
{
    // The same failure twice in a row emits nothing the second time.
    if (message == m_message)
        return;
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

} // namespace kiv::webdesigner::views
