/*
 * Holds one sheet's filter, search and selection, and translates between Qt strings and the store.
 * Edits go to the store and no row is patched here: the store's change callback leads back to
 * storeDidChange, which rebuilds the rows and then signals the views. Filter and search changes
 * stay in the sheet and rebuild the rows directly. The selection is an id looked up on each read,
 * so a note removed through another sheet simply reads as no current note.
 */
#include "QuickNotesSheetModel.h"

#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace kiv::quicknotes {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The store tells "no folder" by a missing value, while QML passes an empty string for it.
std::optional<std::string> folderOrNone(const QString& folderID)
{
    if (folderID.isEmpty())
        return std::nullopt;
    return folderID.toStdString();
}

} // namespace

QuickNotesSheetModel::QuickNotesSheetModel(QuickNotesStore& store, std::function<time::TimePoint()> now, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_now(std::move(now))
{
    refreshRows();
}

QuickNotesSheetModel::~QuickNotesSheetModel()
{
    m_store.flush();
}

QString QuickNotesSheetModel::filterKind() const
{
    switch (m_filter.kind) {
    case NoteFilter::Kind::folder:
        return QStringLiteral("folder");
    case NoteFilter::Kind::pinned:
        return QStringLiteral("pinned");
    case NoteFilter::Kind::unfiled:
        return QStringLiteral("unfiled");
    case NoteFilter::Kind::all:
        break;
    }
    return QStringLiteral("all");
}

void QuickNotesSheetModel::setFilter(const QString& kind, const QString& folderID)
{
    // Starts as "all", which is also what an unknown kind ends up as. The folder id is taken for
    // "folder" alone, so a stray id with another kind does not count as a change.
    NoteFilter next;
    if (kind == "folder")
        next = { NoteFilter::Kind::folder, folderID.toStdString() };
    else if (kind == "pinned")
        next.kind = NoteFilter::Kind::pinned;
    else if (kind == "unfiled")
        next.kind = NoteFilter::Kind::unfiled;
    if (next == m_filter)
        return;
    m_filter = std::move(next);
    Q_EMIT filterChanged();
    refreshRows();
}

void QuickNotesSheetModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    refreshRows();
}

void QuickNotesSheetModel::setSelectedNoteID(const QString& id)
{
    if (id == m_selected)
        return;
    m_selected = id;
    // The editor's properties hang on currentChanged, not on the selection's signal, so both are
    // needed.
    Q_EMIT selectionChanged();
    Q_EMIT currentChanged();
}

QVariantList QuickNotesSheetModel::folders() const
{
    QVariantList rows;
    for (const auto& folder : m_store.folders())
        rows.push_back(QVariantMap { { "id", qs(folder.id) }, { "name", qs(folder.name) }, { "count", static_cast<int>(m_store.count(folder.id)) } });
    return rows;
}

int QuickNotesSheetModel::allCount() const
{
    return static_cast<int>(m_store.count(std::nullopt));
}

int QuickNotesSheetModel::pinnedCount() const
{
    return static_cast<int>(std::ranges::count_if(m_store.notes(), &QuickNote::isPinned));
}

int QuickNotesSheetModel::unfiledCount() const
{
    // The store's count cannot serve here: without a folder id it counts all notes.
    return static_cast<int>(std::ranges::count_if(m_store.notes(), [](const QuickNote& note) { return !note.folderID; }));
}

const QuickNote* QuickNotesSheetModel::current() const
{
    // The pointer leads into the store's vector; use it before the next change to the store and do
    // not keep it.
    return m_selected.isEmpty() ? nullptr : m_store.note(m_selected.toStdString());
}

QString QuickNotesSheetModel::currentTitle() const
{
    const auto* note = current();
    return note ? qs(note->title) : QString();
}

QString QuickNotesSheetModel::currentBody() const
{
    const auto* note = current();
    return note ? qs(note->body) : QString();
}

QString QuickNotesSheetModel::currentStamp() const
{
    const auto* note = current();
    if (!note)
        return {};
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(note->updatedAt.time_since_epoch()).count();
    auto moment = QDateTime::fromMSecsSinceEpoch(millis);
    auto locale = QLocale();
    return locale.toString(moment.date(), QLocale::ShortFormat) + " " + locale.toString(moment.time(), QLocale::ShortFormat);
}

void QuickNotesSheetModel::newNote()
{
    std::optional<std::string> folder;
    if (m_filter.kind == NoteFilter::Kind::folder)
        folder = m_filter.folderID;
    // The store runs its change callback before createNote returns, so the rows are already
    // rebuilt when the new id is selected.
    setSelectedNoteID(qs(m_store.createNote(std::move(folder))));
    // Comes after the selection, so a listener that moves the focus finds the editor on the new
    // note.
    Q_EMIT noteCreated();
}

void QuickNotesSheetModel::editTitle(const QString& title)
{
    const auto* note = current();
    // Text equal to the stored one stops here; otherwise a view writing back what it was just
    // given would stamp and save the note again.
    if (!note || qs(note->title) == title)
        return;
    // update replaces the whole record, so the edit is made on a full copy.
    auto edited = *note;
    edited.title = title.toStdString();
    m_store.update(std::move(edited));
}

void QuickNotesSheetModel::editBody(const QString& body)
{
    const auto* note = current();
    if (!note || qs(note->body) == body)
        return;
    auto edited = *note;
    edited.body = body.toStdString();
    m_store.update(std::move(edited));
}

void QuickNotesSheetModel::togglePin(const QString& id)
{
    m_store.togglePin(id.toStdString());
}

void QuickNotesSheetModel::moveNote(const QString& id, const QString& folderID)
{
    m_store.move(id.toStdString(), folderOrNone(folderID));
}

void QuickNotesSheetModel::deleteNote(const QString& id)
{
    // Deselected first, so the editor has let go of the note when the store's change is announced.
    if (id == m_selected)
        setSelectedNoteID({});
    m_store.deleteNote(id.toStdString());
}

bool QuickNotesSheetModel::createFolder(const QString& name)
{
    auto trimmed = std::string(text::trimmed(name.toStdString(), text::kSpacesAndTabs));
    if (trimmed.empty())
        return false;
    m_store.createFolder(std::move(trimmed));
    return true;
}

void QuickNotesSheetModel::renameFolder(const QString& id, const QString& draft)
{
    auto trimmed = std::string(text::trimmed(draft.toStdString(), text::kSpacesAndTabs));
    if (!trimmed.empty())
        m_store.renameFolder(id.toStdString(), std::move(trimmed));
}

void QuickNotesSheetModel::deleteFolder(const QString& id)
{
    // Left before the folder goes; the list would otherwise stay on an id that no note carries any
    // more.
    if (m_filter.kind == NoteFilter::Kind::folder && qs(m_filter.folderID) == id)
        setFilter(QStringLiteral("all"));
    m_store.deleteFolder(id.toStdString());
}

void QuickNotesSheetModel::dropOnFolder(const QString& folderID, const QString& text)
{
    // Dropped text can be anything: it has to parse as a UUID and then name a held note. The
    // lookup uses the parsed id's own text, not the spelling that was dropped.
    auto id = Uuid::parse(text.trimmed().toStdString());
    if (!id || !m_store.note(id->text()))
        return;
    m_store.move(id->text(), folderID.toStdString());
}

QString QuickNotesSheetModel::folderName(const QString& id) const
{
    auto found = std::ranges::find(m_store.folders(), id.toStdString(), &QuickNoteFolder::id);
    return found == m_store.folders().end() ? QString() : qs(found->name);
}

QString QuickNotesSheetModel::noteTitle(const QString& id) const
{
    // Empty means there is no such note, which callers can tell from a note without a title.
    const auto* note = id.isEmpty() ? nullptr : m_store.note(id.toStdString());
    if (!note)
        return {};
    return note->title.empty() ? QStringLiteral("Untitled") : qs(note->title);
}

void QuickNotesSheetModel::storeDidChange()
{
    // Done before the signals, so handlers that read the rows find the new ones.
    refreshRows();
    Q_EMIT storeChanged();
    Q_EMIT currentChanged();
}

void QuickNotesSheetModel::refreshRows()
{
    // One reading of the clock serves the whole list, so notes changed at the same moment get the
    // same stamp. Stamps are worked out here and age with the next refresh, not by themselves.
    auto now = m_now();
    std::vector<QuickNoteListModel::Row> rows;
    for (const auto* note : filteredNotes(m_store.notes(), m_filter, m_searchText.toStdString()))
        rows.push_back({ qs(note->id), qs(shownTitle(*note)), qs(previewLine(note->body)), qs(stamp(note->updatedAt, now)), note->isPinned });
    m_rows.setRows(std::move(rows));
}

} // namespace kiv::quicknotes
