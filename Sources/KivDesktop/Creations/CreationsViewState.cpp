/*
 * Keeps the gallery's choices in members and signals a change only when a value really differs.
 * Each setter returns early on an equal value, so a two-way binding settles instead of looping,
 * and nothing is written to the settings for it. Search, favourites, sort order, media filter and
 * page stay in memory; view mode, tile size and notes are also written through m_settings. The
 * constructor reads those three back through checks, so an unusable stored value gives way to a
 * default.
 */
#include "KivDesktop/Creations/CreationsViewState.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <cmath>

namespace kiv::desktop {

namespace {

QString modeFrom(const QString& text)
{
    return text == QStringLiteral("list") ? text : QStringLiteral("thumbs");
}

// The stored notes, or none when they are too large, not JSON, or hold
// anything but texts.
std::map<std::string, std::string> notesFrom(const std::optional<std::string>& stored)
{
    std::map<std::string, std::string> notes;
    if (!stored || stored->size() > CreationsViewState::kLargestNotesValue)
        return notes;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
    // object and so ends in the empty map below.
    auto parsed = nlohmann::json::parse(*stored, nullptr, false);
    if (!parsed.is_object())
        return notes;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string())
            return {};
        notes.emplace(key, value.get<std::string>());
    }
    return notes;
}

} // namespace

CreationsViewState::CreationsViewState(defaults::UserDefaults settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_viewMode(modeFrom(QString::fromStdString(m_settings.stringForKey(kViewModeKey).value_or(""))))
    , m_notes(notesFrom(m_settings.stringForKey(kNotesKey)))
{
    auto size = m_settings.doubleForKey(kThumbSizeKey);
    // A stored zero, negative, infinite or NaN size is passed over, and m_thumbSize keeps
    // kDefaultThumbSize from its initializer.
    if (std::isfinite(size) && size > 0)
        m_thumbSize = size;
}

void CreationsViewState::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

void CreationsViewState::setFavoritesOnly(bool favoritesOnly)
{
    if (favoritesOnly == m_favoritesOnly)
        return;
    m_favoritesOnly = favoritesOnly;
    Q_EMIT favoritesOnlyChanged();
}

void CreationsViewState::setSortBy(const QString& sortBy)
{
    if (sortBy == m_sortBy)
        return;
    m_sortBy = sortBy;
    Q_EMIT sortByChanged();
}

void CreationsViewState::setFilterMediaType(const QString& filter)
{
    if (filter == m_filterMediaType)
        return;
    m_filterMediaType = filter;
    Q_EMIT filterMediaTypeChanged();
}

void CreationsViewState::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void CreationsViewState::setViewMode(const QString& mode)
{
    // Mapped before the comparison: while "thumbs" is shown, a call with "grid" becomes "thumbs"
    // and returns without a store or a signal.
    auto chosen = modeFrom(mode);
    if (chosen == m_viewMode)
        return;
    m_viewMode = chosen;
    (void)m_settings.setString(kViewModeKey, m_viewMode.toStdString());
    Q_EMIT viewModeChanged();
}

void CreationsViewState::setThumbSize(double size)
{
    if (size == m_thumbSize)
        return;
    m_thumbSize = size;
    (void)m_settings.setDouble(kThumbSizeKey, size);
    Q_EMIT thumbSizeChanged();
}

QString CreationsViewState::note(const QString& entryID) const
{
    auto found = m_notes.find(entryID.toStdString());
    return found == m_notes.end() ? QString() : QString::fromStdString(found->second);
}

void CreationsViewState::setNote(const QString& entryID, const QString& text)
{
    const auto key = entryID.toStdString();
    if (text.isEmpty()) {
        // Clearing a note that does not exist changes nothing, so the whole map is not written
        // again.
        if (m_notes.erase(key) == 0)
            return;
    } else {
        // Cut before the comparison, so setting the same overlong text twice is seen as no change:
        // 10,500 characters are held as the first 10,000, and the second call finds that same
        // prefix.
        auto kept = text::characterPrefix(text.toStdString(), kLongestNote);
        if (auto found = m_notes.find(key); found != m_notes.end() && found->second == kept)
            return;
        m_notes[key] = std::move(kept);
    }
    storeNotes();
    Q_EMIT notesChanged();
}

void CreationsViewState::storeNotes()
{
    (void)m_settings.setString(kNotesKey, json::dump(nlohmann::json(m_notes)));
}

} // namespace kiv::desktop
