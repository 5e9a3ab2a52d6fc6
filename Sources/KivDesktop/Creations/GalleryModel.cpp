/*
 * Holds the loaded pictures in m_records and turns them, with the creations list's other items,
 * into the rows the views show. A new search, favourites choice or sort order asks the library
 * through m_work; the answer replaces or extends m_records, and recomputeEntries then merges,
 * filters and publishes the rows. The selection is a bare row number that is not corrected when
 * rows change, so its readers take an out-of-range one as the first row. selectionChanged covers
 * selection, slideshow and emptiness alike and also rebuilds the preview, so code that changes one
 * of these must emit it.
 */
#include "KivDesktop/Creations/GalleryModel.h"

#include "KivDesktop/Creations/CreationMedia.h"
#include "KivDesktop/Creations/GalleryTileFacts.h"
#include "KivDesktop/Creations/PreviewCardFacts.h"
#include "KivBase/Files.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivText/Text.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace kiv::desktop {

namespace {

QDateTime qtTime(std::chrono::system_clock::time_point moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count(), Qt::UTC);
}

QString qtext(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

int GalleryEntriesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant GalleryEntriesModel::data(const QModelIndex& index, int role) const
{
    // Past this check the row is within m_entries. Of record and item exactly one is non-null,
    // which the branches below rely on when they dereference item without a test.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& entry = m_entries[static_cast<std::size_t>(index.row())];
    const auto* record = entry.record();
    const auto* item = entry.item();
    switch (role) {
    case EntryIdRole:
        return qtext(entry.id());
    case IsImageRole:
        return entry.isImage();
    case TitleRole:
        return record ? qtext(imagegen::ImageGenEngine::truncatedTitle(record->prompt.value_or(""))) : qtext(item->title);
    case MediaTypeRole:
        return record ? QStringLiteral("image/png") : qtext(item->mediaType);
    case FilePathRole:
        return qtext(record ? record->filePath : item->filePath);
    case ThumbnailPathRole: {
        const auto& thumbnail = record ? record->thumbnailPath : item->thumbnailPath;
        // An invalid variant tells the view there is no thumbnail; ImagePathRole is the one that
        // falls back to the full file.
        return thumbnail ? QVariant(qtext(*thumbnail)) : QVariant();
    }
    case BackendRole:
        return qtext(record ? record->backend : item->backend);
    case WidthRole:
        return static_cast<qint64>(record ? record->width : item->width);
    case HeightRole:
        return static_cast<qint64>(record ? record->height : item->height);
    case FavoriteRole:
        return record && record->favorite;
    case CreatedAtRole:
        return qtTime(entry.createdAt());
    case TileGlyphRole:
        return item ? qtext(tilefacts::tileGlyph(*item)) : QString();
    case TileLabelRole:
        return item ? qtext(tilefacts::tileLabel(item->mediaType)) : QStringLiteral("Image");
    case TileDateRole:
        return record ? tilefacts::imageTileDate(record->createdAt, std::chrono::system_clock::now()) : tilefacts::monthDay(item->createdAt);
    case ToolTipRole:
        return record ? qtext(record->prompt.value_or(record->uuid)) : qtext(item->title);
    case RowGlyphRole:
        return qtext(tilefacts::rowGlyph(entry));
    case RowLabelRole:
        return qtext(tilefacts::rowLabel(entry));
    case RowDateRole:
        return tilefacts::monthDay(entry.createdAt());
    case RowTitleRole:
        return qtext(tilefacts::rowTitle(entry));
    case ImagePathRole: {
        const auto& thumbnail = record ? record->thumbnailPath : item->thumbnailPath;
        return qtext(thumbnail ? *thumbnail : (record ? record->filePath : item->filePath));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> GalleryEntriesModel::roleNames() const
{
    return {
        { EntryIdRole, "entryId" },
        { IsImageRole, "isImage" },
        { TitleRole, "title" },
        { MediaTypeRole, "mediaType" },
        { FilePathRole, "filePath" },
        { ThumbnailPathRole, "thumbnailPath" },
        { BackendRole, "backend" },
        { WidthRole, "width" },
        { HeightRole, "height" },
        { FavoriteRole, "favorite" },
        { CreatedAtRole, "createdAt" },
        { TileGlyphRole, "tileGlyph" },
        { TileLabelRole, "tileLabel" },
        { TileDateRole, "tileDate" },
        { ToolTipRole, "toolTip" },
        { RowGlyphRole, "rowGlyph" },
        { RowLabelRole, "rowLabel" },
        { RowDateRole, "rowDate" },
        { RowTitleRole, "rowTitle" },
        { ImagePathRole, "imagePath" },
    };
}

void GalleryEntriesModel::replace(std::vector<GalleryEntry> entries)
{
    // A full reset: the rows may only be swapped between the two calls, and indexes a view took
    // earlier are invalid afterwards.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

GalleryModel::GalleryModel(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_entries(this)
    , m_work(m_parts.mainQueue)
{
    m_listChanges = m_parts.list->observe([this](imagegen::CreationsList::Change change) {
        if (change == imagegen::CreationsList::Change::items)
            recomputeEntries();
    });
    // This ties the preview to the selection: code that emits selectionChanged need not call
    // updatePreview itself.
    connect(this, &GalleryModel::selectionChanged, this, &GalleryModel::updatePreview);
    runSlideshow();
}

GalleryModel::~GalleryModel() = default;

// Copies the filters, the library handle and the registry pointer now, on the main thread. The
// returned function runs on a work thread and so must not touch this model's members, which may
// change meanwhile.
std::function<GalleryModel::Answer()> GalleryModel::search(int page) const
{
    auto library = m_parts.list->library();
    imagelibrary::ImageSearch asked { .query = query.isEmpty() ? std::nullopt : std::optional(query.toStdString()),
        .favoritesOnly = favoritesOnly,
        .page = page,
        .limit = kPageSize,
        .sortBy = sortBy.toStdString() };
    return [library, asked, stores = m_parts.stores]() -> Answer {
        auto found = [&] {
            auto page = library->search(asked);
            return std::pair(std::move(page.records), page.total);
        };
        if (!stores)
            return found();
        // With a registry, the search runs through the store's state, so the answer may be an
        // error text instead of records. Without one, the result is wrapped as it comes.
        return sqlite::readFrom(*stores, imagelibrary::ImageLibrary::kDatabaseName, found);
    };
}

bool GalleryModel::takeLine(const Answer& answer)
{
    // A successful answer also clears the line an earlier failure left.
    m_storeLine = answer ? QString() : QString::fromStdString(answer.error());
    return answer.has_value();
}

void GalleryModel::reload()
{
    reload({});
}

void GalleryModel::reload(std::function<void()> done)
{
    // Without a library there is nothing to wait for: `done` runs at once and the loading flag is
    // not raised.
    if (!m_parts.list->library()) {
        if (done)
            done();
        return;
    }
    m_loading = true;
    // Set before the answer arrives, so the next loadMore counts on from page 1 and asks for page
    // 2.
    m_page = 1;
    Q_EMIT loadingChanged();
    m_work.run(search(1), [this, done = std::move(done)](Answer answer) {
        // A library that cannot be read shows its line, not the pictures it held.
        if (takeLine(answer)) {
            m_records = std::move(answer->first);
            m_totalCount = answer->second;
        } else {
            m_records.clear();
            m_totalCount = 0;
        }
        // The records are announced before the rows are rebuilt, and the loading flag falls after
        // both. `done` comes last, so it sees all of them up to date.
        Q_EMIT recordsChanged();
        recomputeEntries();
        m_loading = false;
        Q_EMIT loadingChanged();
        if (done)
            done();
    });
}

void GalleryModel::scheduleReload()
{
    // Storing the new call in m_reloadTask replaces the one still waiting. Four letters typed 100
    // ms apart lead to one reload, 250 ms after the fourth.
    m_reloadTask = m_parts.scheduler.schedule(kReloadDelay, [this] { reload(); });
}

void GalleryModel::loadMore()
{
    loadMore({});
}

void GalleryModel::loadMore(std::function<void()> done)
{
    // While one page is on its way, a further call asks for no other page, and its `done` runs at
    // once instead of waiting.
    if (!m_parts.list->library() || m_loadingMore) {
        if (done)
            done();
        return;
    }
    m_loadingMore = true;
    Q_EMIT loadingChanged();
    ++m_page;
    m_work.run(search(m_page), [this, done = std::move(done)](Answer answer) {
        // Unlike in reload, a failure here keeps the pictures already loaded; recordsChanged is
        // sent so the views pick up the new storeLine.
        if (!takeLine(answer)) {
            Q_EMIT recordsChanged();
        } else {
            // Pages can overlap, because the library may change between two searches: one new
            // picture at the front pushes the last one of page 1 onto page 2. Records already held
            // are therefore skipped by uuid, since the rows are keyed by it.
            std::unordered_set<std::string> loaded;
            for (const auto& record : m_records)
                loaded.insert(record.uuid);
            for (auto& record : answer->first) {
                if (!loaded.contains(record.uuid))
                    m_records.push_back(std::move(record));
            }
            m_totalCount = answer->second;
            Q_EMIT recordsChanged();
            recomputeEntries();
        }
        m_loadingMore = false;
        Q_EMIT loadingChanged();
        if (done)
            done();
    });
}

// Rebuilds the rows from what is loaded, without asking the library. It can be called after any
// change, as an unchanged result ends before the reset and the signal.
void GalleryModel::recomputeEntries()
{
    std::vector<GalleryEntry> images;
    for (const auto& record : m_records)
        images.push_back({ record });
    std::vector<GalleryEntry> merged = images;
    // The library search has already applied the query and favourites to the records, but nothing
    // applies them to the list's items, so these are left out while either is on. The records then
    // keep the order of the library's answer.
    if (query.isEmpty() && !favoritesOnly) {
        for (const auto& item : m_parts.list->items()) {
            // Pictures in the list are skipped because pictures come from m_records.
            if (!item.mediaType.starts_with("image/"))
                merged.push_back({ item });
        }
        // Newest first. Unreadable dates count as the earliest time and land at the end. The sort
        // is stable, so with equal times a picture stays ahead of an item.
        std::ranges::stable_sort(merged, std::greater {}, &GalleryEntry::createdAt);
    }
    const auto filter = filterMediaType.toStdString();
    std::erase_if(merged, [&](const GalleryEntry& entry) { return !entry.passes(filter); });
    // Entries are compared in full, so a changed favourite flag counts as a difference even when
    // the order is the same.
    if (merged == m_entries.entries())
        return;
    const bool wasEmpty = m_entries.entries().empty();
    m_entries.replace(std::move(merged));
    // Restarting the wait gives the first entry of a newly filled gallery its full 9 seconds.
    if (wasEmpty != m_entries.entries().empty())
        runSlideshow();
    // Sent even though the index has not moved: the same number may now mean another entry, and
    // isEmpty and positionLabel are read again on this signal.
    Q_EMIT selectionChanged();
}

void GalleryModel::applyQuery(const QString& text)
{
    if (text == query)
        return;
    query = text;
    Q_EMIT filtersChanged();
    scheduleReload();
    // Works on the records still loaded, before the delayed search answers. Its visible effect is
    // that the list's other items leave as soon as a search begins, or return as soon as it is
    // cleared.
    recomputeEntries();
}

void GalleryModel::applyFavoritesOnly(bool on)
{
    if (on == favoritesOnly)
        return;
    favoritesOnly = on;
    Q_EMIT filtersChanged();
    reload();
    recomputeEntries();
}

void GalleryModel::applySortBy(const QString& key)
{
    if (key == sortBy)
        return;
    sortBy = key;
    Q_EMIT filtersChanged();
    reload();
}

void GalleryModel::applyFilterMediaType(const QString& filter)
{
    if (filter == filterMediaType)
        return;
    filterMediaType = filter;
    Q_EMIT filtersChanged();
    // Moved first, so the preview already stands on the first row when the new rows are published.
    setCurrentIndex(0);
    recomputeEntries();
}

int GalleryModel::validIndex() const
{
    return m_currentIndex >= 0 && m_currentIndex < static_cast<int>(entries().size()) ? m_currentIndex : 0;
}

void GalleryModel::runSlideshow()
{
    // Each scheduled call arms the next one, so the loop goes on while paused or empty and
    // tickSlideshow decides whether to move. Calling this again replaces the waiting call and
    // starts a fresh interval.
    m_slideshowTick = m_parts.scheduler.schedule(kSlideshowInterval, [this] {
        tickSlideshow();
        runSlideshow();
    });
}

void GalleryModel::tickSlideshow()
{
    if (entries().empty() || !m_slideshowPlaying)
        return;
    const auto count = static_cast<int>(entries().size());
    // Wraps at the end: with 5 entries, row 4 is followed by (4 + 1) % 5 = 0.
    const auto next = (validIndex() + 1) % count;
    m_currentIndex = next;
    Q_EMIT selectionChanged();
}

void GalleryModel::stepSlideshow(int delta)
{
    if (entries().empty())
        return;
    const auto count = static_cast<int>(entries().size());
    // In C++ the remainder takes the sign of the left side, so a step back needs the second round:
    // from row 0 of 5 with delta -1, -1 % 5 is -1, plus 5 is 4, and 4 % 5 is 4.
    m_currentIndex = ((validIndex() + delta) % count + count) % count;
    m_slideshowPlaying = false;
    Q_EMIT selectionChanged();
}

// Builds the whole card anew from the active entry and compares it with the one shown. With no
// entry the map stays empty, which clears the card.
void GalleryModel::updatePreview()
{
    QVariantMap shown;
    if (auto entry = activeEntry()) {
        auto qtext = [](const std::string& value) { return QString::fromStdString(value); };
        auto pills = [&](const std::vector<std::string>& row) {
            QStringList texts;
            for (const auto& pill : row)
                texts.append(qtext(pill));
            return texts;
        };
        // Indexed by the numeric value of previewcard::body, so the order and number of these
        // names must match that enum; a value past the fourth would read outside the array.
        static constexpr std::array<const char*, 4> kBodies { "picture", "audio", "glyph", "interactive3D" };
        const auto kind = previewcard::kind(*entry);
        const auto meta = previewcard::metaPills(*entry);
        const auto* item = entry->item();
        const auto& filePath = item ? item->filePath : entry->record()->filePath;
        shown = { { "entryId", qtext(entry->id()) },
            { "itemId", item ? qtext(item->id) : QString() },
            { "isImage", entry->isImage() },
            { "mediaType", item ? qtext(item->mediaType) : QStringLiteral("image/png") },
            { "body", QString::fromLatin1(kBodies[static_cast<std::size_t>(previewcard::body(*entry))]) },
            { "label", qtext(kind.label) },
            { "glyphName", qtext(kind.glyphName) },
            { "canvasButtonLabel", qtext(kind.canvasButtonLabel) },
            { "canvasButtonIcon", qtext(kind.canvasButtonIcon) },
            { "title", qtext(previewcard::displayTitle(*entry)) },
            { "date", previewcard::formattedDate(*entry) },
            { "pills", pills(meta[0]) },
            { "secondPills", pills(meta[1]) },
            { "summary", qtext(previewcard::richSummary(*entry).value_or("")) },
            { "prompt", qtext(previewcard::prompt(*entry)) },
            { "imagePath", qtext(previewcard::imagePath(*entry).value_or("")) },
            { "filePath", qtext(filePath) },
            { "folder", qtext(base::parentDirectory(filePath)) },
            { "accent", qtext(kivAccent(item ? item->mediaType : "image/png")) } };
    }
    // selectionChanged also fires for a pause or for a slideshow of one entry. The card is then
    // the same, and the views are not told to redraw it.
    if (shown == m_preview)
        return;
    m_preview = std::move(shown);
    Q_EMIT previewChanged();
}

void GalleryModel::setCurrentIndex(int index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    Q_EMIT selectionChanged();
}

void GalleryModel::setSlideshowPlaying(bool playing)
{
    if (playing == m_slideshowPlaying)
        return;
    m_slideshowPlaying = playing;
    // There is no signal for the slideshow alone; the slideshowPlaying property is announced
    // through this one.
    Q_EMIT selectionChanged();
}

void GalleryModel::selectEntry(const QString& entryID)
{
    const auto& shown = entries();
    auto found = std::ranges::find_if(shown, [id = entryID.toStdString()](const GalleryEntry& entry) { return entry.id() == id; });
    // An id that is filtered out or gone leaves both the selection and the slideshow as they were.
    if (found == shown.end())
        return;
    m_currentIndex = static_cast<int>(found - shown.begin());
    m_slideshowPlaying = false;
    Q_EMIT selectionChanged();
}

// Touches only the records and the total. The rows still show the picture until the caller runs
// recomputeEntries, as both callers do.
void GalleryModel::removeRecord(const std::string& uuid)
{
    std::erase_if(m_records, [&](const imagelibrary::ImageRecord& record) { return record.uuid == uuid; });
    m_totalCount = std::max(0, m_totalCount - 1);
    Q_EMIT recordsChanged();
}

void GalleryModel::deleteRecord(const QString& uuid)
{
    // Taken out before the list is told, so if the removal sets off an items change, the recompute
    // that follows no longer finds the record.
    removeRecord(uuid.toStdString());
    m_parts.list->remove(uuid.toStdString());
    recomputeEntries();
}

void GalleryModel::deleteBanner(const QString& id)
{
    // Needs no recompute here: the row goes when the list reports an items change to the observer
    // set up in the constructor.
    m_parts.list->remove(id.toStdString());
}

void GalleryModel::toggleFavorite(const QString& uuid)
{
    toggleFavorite(uuid, {});
}

void GalleryModel::toggleFavorite(const QString& uuid, std::function<void()> done)
{
    auto library = m_parts.list->library();
    auto shown = std::ranges::find(m_records, uuid.toStdString(), &imagelibrary::ImageRecord::uuid);
    // A picture that is not among the loaded records cannot be toggled, as its present flag is
    // read from there.
    if (!library || shown == m_records.end()) {
        if (done)
            done();
        return;
    }
    const auto wasFavorite = shown->favorite;
    // The uuid and old flag are copied because a reload may replace m_records while the write
    // runs, which would leave `shown` dangling.
    m_work.run([library, id = shown->uuid, wasFavorite] { return library->setFavorite(id, !wasFavorite); },
        [this, id = shown->uuid, wasFavorite, done = std::move(done)](bool kept) {
            // Searched again for the same reason; the record may have been reloaded away or
            // deleted by now, and then nothing is changed.
            auto record = std::ranges::find(m_records, id, &imagelibrary::ImageRecord::uuid);
            if (kept && record != m_records.end()) {
                record->favorite = !wasFavorite;
                // Under the favourites filter, a picture that stops being one must leave.
                // removeRecord invalidates `record`, so the flag is set before it and the iterator
                // is not used after.
                if (favoritesOnly && wasFavorite)
                    removeRecord(id);
                recomputeEntries();
            }
            if (done)
                done();
        });
}

void GalleryModel::commitTags(const QString& uuid, const QString& input)
{
    std::vector<std::string> tags;
    // Splitting drops only truly empty pieces; blank ones go after trimming. The input "cat, ,sea
    // view" gives "cat" and "sea view".
    for (const auto& piece : input.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        auto tag = text::trimmedWhitespace(piece.toStdString());
        if (!tag.empty())
            tags.push_back(std::move(tag));
    }
    m_parts.list->addTags(uuid.toStdString(), std::move(tags));
}

std::optional<GalleryEntry> GalleryModel::activeEntry() const
{
    const auto& shown = entries();
    if (shown.empty())
        return std::nullopt;
    // The same fallback as in validIndex and positionLabel; the three must agree, or the card and
    // its label would describe different entries.
    if (m_currentIndex >= 0 && m_currentIndex < static_cast<int>(shown.size()))
        return shown[static_cast<std::size_t>(m_currentIndex)];
    return shown.front();
}

QString GalleryModel::countLabel() const
{
    // A library that cannot be read has no count to give: its line says why.
    if (!m_storeLine.isEmpty())
        return {};
    return m_totalCount == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(m_totalCount);
}

QString GalleryModel::emptyTitle() const
{
    return query.isEmpty() && !favoritesOnly ? QStringLiteral("No creations yet") : QStringLiteral("No matches");
}

QString GalleryModel::emptyLine() const
{
    return query.isEmpty() && !favoritesOnly ? QStringLiteral("Ask an agent to generate an image — it'll show up here.")
                                             : QStringLiteral("Try clearing the filter or search.");
}

QString GalleryModel::taggingMessage(const QString& uuid) const
{
    // Only loaded records are searched, so one that is not loaded gets its uuid, just like one
    // without a prompt.
    auto record = std::ranges::find(m_records, uuid.toStdString(), &imagelibrary::ImageRecord::uuid);
    if (record == m_records.end() || !record->prompt || record->prompt->empty())
        return uuid;
    return QString::fromStdString(*record->prompt);
}

QString GalleryModel::positionLabel() const
{
    const auto& shown = entries();
    if (shown.empty())
        return {};
    // Counted from 1 for display. An index of 7 left over from a longer list of entries gives "1
    // of 3" when 3 remain, matching the entry that activeEntry returns.
    auto position = m_currentIndex >= 0 && m_currentIndex < static_cast<int>(shown.size()) ? m_currentIndex + 1 : 1;
    return QStringLiteral("%1 of %2").arg(position).arg(shown.size());
}

} // namespace kiv::desktop
