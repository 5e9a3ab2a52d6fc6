#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Creations/GalleryEntry.h"
#include "KivSQLite/StoreRegistry.h"

#include <QAbstractListModel>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace kiv::imagegen {
class CreationsList;
}
namespace kiv::imagelibrary {
struct ImagePage;
}

namespace kiv::desktop {

class CreationsViewState;

// The gallery's entries for the views, one row each.
class GalleryEntriesModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        IsImageRole,
        TitleRole,
        MediaTypeRole,
        FilePathRole,
        ThumbnailPathRole,
        BackendRole,
        WidthRole,
        HeightRole,
        FavoriteRole,
        CreatedAtRole,
        // What the tiles and rows show (their tables differ).
        TileGlyphRole,
        TileLabelRole,
        TileDateRole,
        ToolTipRole,
        RowGlyphRole,
        RowLabelRole,
        RowDateRole,
        RowTitleRole,
        // The thumbnail when there is one, else the file.
        ImagePathRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<GalleryEntry>& entries() const { return m_entries; }
    void replace(std::vector<GalleryEntry> entries);

private:
    std::vector<GalleryEntry> m_entries;
};

// The Creations gallery's data: the image library's records, loaded a page
// at a time, merged with the creations list's other items, filtered and
// ordered, with the selection, deletes, favourites and tags. One per gallery
// view; main thread only. Library reads run on threads of its own.
class GalleryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* entries READ entriesModel CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY recordsChanged)
    Q_PROPERTY(int recordCount READ recordCount NOTIFY recordsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool slideshowPlaying READ slideshowPlaying WRITE setSlideshowPlaying NOTIFY selectionChanged)
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY recordsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY selectionChanged)
    // The toolbar's choices; each change does what the gallery window does on it.
    Q_PROPERTY(QString query READ queryText WRITE applyQuery NOTIFY filtersChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnlyFlag WRITE applyFavoritesOnly NOTIFY filtersChanged)
    Q_PROPERTY(QString sortBy READ sortKey WRITE applySortBy NOTIFY filtersChanged)
    Q_PROPERTY(QString filterMediaType READ mediaFilter WRITE applyFilterMediaType NOTIFY filtersChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY filtersChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY filtersChanged)
    // The picture library's file, cause and fix while it cannot be read,
    // shown where its pictures would be; empty otherwise.
    Q_PROPERTY(QString storeLine READ storeLine NOTIFY recordsChanged)
    // What the preview card shows of the active entry; empty when there is none.
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY previewChanged)

public:
    static constexpr int kPageSize = 60;
    static constexpr std::chrono::milliseconds kReloadDelay { 250 };
    static constexpr std::chrono::milliseconds kSlideshowInterval { 9000 };

    struct Parts {
        std::shared_ptr<imagegen::CreationsList> list;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        // Where library.db's state is read, as health reads it; none reads
        // every answer as it comes.
        const sqlite::StoreRegistry* stores { nullptr };
    };

    explicit GalleryModel(Parts parts, QObject* parent = nullptr);
    ~GalleryModel() override;

    // The search and filters; the view copies them from the shared view state.
    QString query;
    bool favoritesOnly { false };
    QString sortBy { QStringLiteral("newest") };
    QString filterMediaType { QStringLiteral("all") };

    QString queryText() const { return query; }
    bool favoritesOnlyFlag() const { return favoritesOnly; }
    QString sortKey() const { return sortBy; }
    QString mediaFilter() const { return filterMediaType; }
    // A debounced reload, then the entries again.
    void applyQuery(const QString& text);
    // A reload, and the entries again at once.
    void applyFavoritesOnly(bool on);
    void applySortBy(const QString& key);
    // The loaded entries filtered anew, the preview on the first; no reload.
    void applyFilterMediaType(const QString& filter);

    QObject* entriesModel() { return &m_entries; }
    const std::vector<GalleryEntry>& entries() const { return m_entries.entries(); }
    const std::vector<imagelibrary::ImageRecord>& records() const { return m_records; }
    int totalCount() const { return m_totalCount; }
    int recordCount() const { return static_cast<int>(m_records.size()); }
    int page() const { return m_page; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    bool slideshowPlaying() const { return m_slideshowPlaying; }
    void setSlideshowPlaying(bool playing);

    // Page 1 again; `done` runs once its answer is in.
    Q_INVOKABLE void reload();
    void reload(std::function<void()> done);
    // One reload, kReloadDelay after the last of a burst of calls.
    Q_INVOKABLE void scheduleReload();
    Q_INVOKABLE void loadMore();
    void loadMore(std::function<void()> done);
    Q_INVOKABLE void recomputeEntries();

    Q_INVOKABLE void selectEntry(const QString& entryID);
    // Off the gallery at once; the list deletes the library record and files.
    Q_INVOKABLE void deleteRecord(const QString& uuid);
    Q_INVOKABLE void deleteBanner(const QString& id);
    // The shown record changes only when the library kept the change.
    Q_INVOKABLE void toggleFavorite(const QString& uuid);
    void toggleFavorite(const QString& uuid, std::function<void()> done);
    // The comma-separated tags of `input` for that record.
    Q_INVOKABLE void commitTags(const QString& uuid, const QString& input);

    // "1 image", else the total and " images"; nothing while the library cannot be read.
    QString countLabel() const;
    bool isEmpty() const { return entries().empty(); }
    // The empty gallery's title and line: a search or favourites finding nothing, or no creations at all.
    QString emptyTitle() const;
    QString emptyLine() const;
    QString storeLine() const { return m_storeLine; }
    // What the tag dialog says of a record: its prompt, else its uuid.
    Q_INVOKABLE QString taggingMessage(const QString& uuid) const;

    std::optional<GalleryEntry> activeEntry() const;
    QString positionLabel() const;
    QVariantMap preview() const { return m_preview; }

    // The preview `delta` entries on, wrapping around; pauses the slideshow.
    Q_INVOKABLE void stepSlideshow(int delta);
    // The slideshow's advance, every kSlideshowInterval while it plays.
    void tickSlideshow();

Q_SIGNALS:
    void recordsChanged();
    void loadingChanged();
    void selectionChanged();
    void previewChanged();
    void filtersChanged();

private:
    // The loop restarts whenever the entries turn empty or not.
    void runSlideshow();
    void updatePreview();
    int validIndex() const;

    using Answer = sqlite::StoreRead<std::pair<std::vector<imagelibrary::ImageRecord>, int>>;
    // Keeps the answer's line; true when the answer holds records.
    bool takeLine(const Answer& answer);
    std::function<Answer()> search(int page) const;
    void removeRecord(const std::string& uuid);

    Parts m_parts;
    GalleryEntriesModel m_entries;
    std::vector<imagelibrary::ImageRecord> m_records;
    int m_totalCount { 0 };
    QString m_storeLine;
    int m_page { 1 };
    bool m_loading { false };
    bool m_loadingMore { false };
    int m_currentIndex { 0 };
    bool m_slideshowPlaying { true };
    ScheduledCall m_reloadTask;
    ScheduledCall m_slideshowTick;
    QVariantMap m_preview;
    Subscription m_listChanges;
    // Last: its threads end before the members they report to.
    BackgroundWork m_work;
};

} // namespace kiv::desktop
