/*
 * Presents the creations list to Qt views as a flat model, working from its own copy of the items.
 * Calls that change something go straight to the list; the rows and the drawer signal follow only
 * when the list announces a change to the observer set up in the constructor. follow() then
 * compares the copy with the new items and tells the views either of one removed row or of a
 * reset. The free functions sort media types into the kinds and symbols that the tiles show.
 */
#include "KivDesktop/Creations/CreationsModel.h"

#include "KivImageGen/CreationsList.h"

#include <QDateTime>

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop {

namespace {

// Missing text becomes an invalid QVariant, which QML sees as undefined, so it can be told from
// text that is present but empty.
QVariant optionalText(const std::optional<std::string>& text)
{
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

// Whatever is not named here counts as a picture, including "video/mp4" and "model/kiv-spawner".
QString drawerKind(const std::string& mediaType)
{
    if (mediaType.starts_with("audio/"))
        return QStringLiteral("audio");
    if (mediaType == "model/kiv-sculpture")
        return QStringLiteral("sculpture");
    if (mediaType == "model/kiv-avatar")
        return QStringLiteral("avatar");
    if (mediaType == "model/kiv-halftone")
        return QStringLiteral("halftone");
    return QStringLiteral("picture");
}

// Types not ruled out count as having a bitmap: "image/png" passes each test and gives true. A new
// model type without a picture must be added to the list below.
bool recentHasBitmap(const std::string& mediaType)
{
    if (mediaType == "model/kiv-halftone")
        return true;
    if (mediaType.starts_with("audio/") || mediaType.starts_with("video/"))
        return false;
    return mediaType != "model/kiv-sculpture" && mediaType != "model/kiv-avatar" && mediaType != "model/kiv-spawner"
        && mediaType != "model/kiv-intersector" && mediaType != "model/kiv-trace";
}

QString recentGlyph(const std::string& mediaType)
{
    if (mediaType.starts_with("audio/"))
        return QStringLiteral("waveform");
    if (mediaType.starts_with("video/"))
        return QStringLiteral("film");
    // Compared in full, unlike the audio and video prefixes above; a type not in the table,
    // "model/kiv-halftone" among them, gets the document symbol.
    const std::pair<std::string_view, const char*> kinds[] = {
        { "model/kiv-sculpture", "cube.transparent" },
        { "model/kiv-avatar", "circle.hexagongrid.fill" },
        { "model/kiv-spawner", "square.stack.3d.up" },
        { "model/kiv-intersector", "cube.transparent.fill" },
        { "model/kiv-trace", "scribble.variable" },
    };
    for (const auto& [kind, glyph] : kinds) {
        if (mediaType == kind)
            return QString::fromLatin1(glyph);
    }
    return QStringLiteral("doc.text");
}

} // namespace

CreationsModel::CreationsModel(std::shared_ptr<imagegen::CreationsList> list, QObject* parent)
    : QAbstractListModel(parent)
    , m_list(std::move(list))
    , m_items(m_list->items())
{
    // The copy is filled before observing starts, so follow() has rows to compare with. The
    // callback captures `this`; m_changes is declared last in the class and is therefore destroyed
    // first, while the items still exist.
    m_changes = m_list->observe([this](imagegen::CreationsList::Change change) {
        // A drawer change touches no rows, so the items are not compared.
        if (change == imagegen::CreationsList::Change::drawer)
            return Q_EMIT drawerChanged();
        follow(m_list->items());
    });
}

CreationsModel::~CreationsModel() = default;

// A register, a merge and a delete each reach the rows as the smallest change
// that turns the old rows into the new ones at the head and the tail, else a reset.
void CreationsModel::follow(const std::vector<imagegen::CreationItem>& items)
{
    // Without a difference no signal goes out, and views keep their delegates and scroll position.
    if (items == m_items)
        return;
    const auto before = m_items.size();
    // Adding 1 on the left avoids subtracting from an unsigned size, which would wrap when the
    // copy is empty.
    auto removedOne = items.size() + 1 == m_items.size();
    if (removedOne) {
        // The copy is one longer than the new items, so the first mismatch is always a real row of
        // it. For A B C becoming A C, the mismatch is row 1 and the remaining C matches, so only
        // row 1 goes. For A B C becoming A D, C and D differ and the reset below is used.
        auto first = std::ranges::mismatch(m_items, items).in1 - m_items.begin();
        if (std::equal(m_items.begin() + first + 1, m_items.end(), items.begin() + first)) {
            beginRemoveRows({}, static_cast<int>(first), static_cast<int>(first));
            // Qt requires the rows to change between the begin and end calls, since views still
            // read the old rows at the first and the new ones at the second.
            m_items.erase(m_items.begin() + first);
            endRemoveRows();
            return Q_EMIT countChanged();
        }
    }
    // Anything but a single removal lands here: an added item, several removed at once, or an
    // edited one.
    beginResetModel();
    m_items = items;
    endResetModel();
    // An edit that keeps the number of items resets the rows without announcing a new count.
    if (m_items.size() != before)
        Q_EMIT countChanged();
}

int CreationsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant CreationsModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid indexes, those of another model and rows past the end, which keeps the
    // element access below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& item = m_items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(item.id);
    case TitleRole:
        return QString::fromStdString(item.title);
    case FilePathRole:
        return QString::fromStdString(item.filePath);
    case ThumbnailPathRole:
        return optionalText(item.thumbnailPath);
    case WidthRole:
        return static_cast<qint64>(item.width);
    case HeightRole:
        return static_cast<qint64>(item.height);
    case BackendRole:
        return QString::fromStdString(item.backend);
    case ModelNameRole:
        return QString::fromStdString(item.model);
    case CreatedAtRole:
        // The time is cut to whole milliseconds and given in UTC; showing local time is up to the
        // view.
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(item.createdAt.time_since_epoch()).count(), Qt::UTC);
    case MediaTypeRole:
        return QString::fromStdString(item.mediaType);
    case PromptRole:
        return optionalText(item.prompt);
    case DurationSecondsRole:
        return item.durationSeconds ? QVariant(*item.durationSeconds) : QVariant();
    case DrawerKindRole:
        return drawerKind(item.mediaType);
    case ToolTipRole:
        // The title stands in only when there is no prompt at all; an empty prompt is used as it
        // is.
        return QString::fromStdString(item.prompt.value_or(item.title));
    case DurationLabelRole:
        return item.durationSeconds ? QString::fromStdString(fmt::format("{:.0f}s", *item.durationSeconds)) : QString();
    case ImagePathRole:
        // Without a thumbnail the path is that of the creation's own file, whatever its media
        // type.
        return QString::fromStdString(item.thumbnailPath.value_or(item.filePath));
    case RecentHasBitmapRole:
        return recentHasBitmap(item.mediaType);
    case RecentGlyphRole:
        return recentGlyph(item.mediaType);
    default:
        return {};
    }
}

QHash<int, QByteArray> CreationsModel::roleNames() const
{
    // These are the names QML delegates bind to, so renaming one breaks them. In a delegate
    // `model` already means the row's data, hence "modelName".
    return {
        { IdRole, "id" },
        { TitleRole, "title" },
        { FilePathRole, "filePath" },
        { ThumbnailPathRole, "thumbnailPath" },
        { WidthRole, "width" },
        { HeightRole, "height" },
        { BackendRole, "backend" },
        { ModelNameRole, "modelName" },
        { CreatedAtRole, "createdAt" },
        { MediaTypeRole, "mediaType" },
        { PromptRole, "prompt" },
        { DurationSecondsRole, "durationSeconds" },
        { DrawerKindRole, "drawerKind" },
        { ToolTipRole, "toolTip" },
        { DurationLabelRole, "durationLabel" },
        { ImagePathRole, "imagePath" },
        { RecentHasBitmapRole, "recentHasBitmap" },
        { RecentGlyphRole, "recentGlyph" },
    };
}

double CreationsModel::drawerHeight() const
{
    return m_list->drawerHeight();
}

void CreationsModel::setDrawerHeight(double height)
{
    // Stops a binding that writes back the same height. No signal is emitted here; drawerChanged
    // comes from the list's own announcement.
    if (height == m_list->drawerHeight())
        return;
    m_list->setDrawerHeight(height);
}

double CreationsModel::lastOpenHeight() const
{
    return m_list->lastOpenHeight();
}

void CreationsModel::setLastOpenHeight(double height)
{
    if (height == m_list->lastOpenHeight())
        return;
    m_list->setLastOpenHeight(height);
}

bool CreationsModel::isDrawerOpen() const
{
    return m_list->isDrawerOpen();
}

void CreationsModel::remove(const QString& id)
{
    // The rows are not touched here: they change in follow(), once the list announces the removal.
    m_list->remove(id.toStdString());
}

void CreationsModel::addTags(const QString& id, const QStringList& tags)
{
    std::vector<std::string> given;
    for (const auto& tag : tags)
        given.push_back(tag.toStdString());
    m_list->addTags(id.toStdString(), std::move(given));
}

void CreationsModel::regenerate(const QString& id, const QString& backend)
{
    if (auto chosen = imagegen::backendFromRawValue(backend.toStdString()))
        m_list->regenerate(id.toStdString(), *chosen);
}

} // namespace kiv::desktop
