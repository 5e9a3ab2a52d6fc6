#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <string_view>

namespace kiv::desktop {

// The Creations gallery's choices beyond one gallery view: the search and
// filters for the rest of the run, and the view mode, tile size and
// per-entry notes across launches in the settings. One per desktop; main
// thread only.
class CreationsViewState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly WRITE setFavoritesOnly NOTIFY favoritesOnlyChanged)
    Q_PROPERTY(QString sortBy READ sortBy WRITE setSortBy NOTIFY sortByChanged)
    Q_PROPERTY(QString filterMediaType READ filterMediaType WRITE setFilterMediaType NOTIFY filterMediaTypeChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    Q_PROPERTY(double thumbSize READ thumbSize WRITE setThumbSize NOTIFY thumbSizeChanged)

public:
    static constexpr std::string_view kViewModeKey = "kiv.creations.viewMode";
    static constexpr std::string_view kThumbSizeKey = "kiv.creations.thumbSize";
    static constexpr std::string_view kNotesKey = "kiv.creations.notes";
    static constexpr double kDefaultThumbSize = 140;
    // A stored notes value larger than this is not read.
    static constexpr std::size_t kLargestNotesValue = 1024 * 1024;
    // A longer note is cut to this many characters.
    static constexpr std::size_t kLongestNote = 10'000;

    explicit CreationsViewState(defaults::UserDefaults settings, QObject* parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool favoritesOnly() const { return m_favoritesOnly; }
    void setFavoritesOnly(bool favoritesOnly);
    QString sortBy() const { return m_sortBy; }
    void setSortBy(const QString& sortBy);
    QString filterMediaType() const { return m_filterMediaType; }
    void setFilterMediaType(const QString& filter);
    int page() const { return m_page; }
    void setPage(int page);
    // "thumbs" or "list"; any other text is "thumbs".
    QString viewMode() const { return m_viewMode; }
    void setViewMode(const QString& mode);
    double thumbSize() const { return m_thumbSize; }
    void setThumbSize(double size);

    // The note of a gallery entry ("img:<uuid>", "bnr:<id>"); empty when none.
    Q_INVOKABLE QString note(const QString& entryID) const;
    // An empty text removes the note; every change stores all notes.
    Q_INVOKABLE void setNote(const QString& entryID, const QString& text);
    const std::map<std::string, std::string>& notes() const { return m_notes; }

Q_SIGNALS:
    void queryChanged();
    void favoritesOnlyChanged();
    void sortByChanged();
    void filterMediaTypeChanged();
    void pageChanged();
    void viewModeChanged();
    void thumbSizeChanged();
    void notesChanged();

private:
    void storeNotes();

    defaults::UserDefaults m_settings;
    QString m_query;
    bool m_favoritesOnly { false };
    QString m_sortBy { QStringLiteral("newest") };
    QString m_filterMediaType { QStringLiteral("all") };
    int m_page { 1 };
    QString m_viewMode;
    double m_thumbSize { kDefaultThumbSize };
    std::map<std::string, std::string> m_notes;
};

} // namespace kiv::desktop
