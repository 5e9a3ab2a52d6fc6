/*
 * Keeps the notes and folders in memory and writes the whole set to one file after a change. A
 * mutator edits m_data and then calls changedNow, which marks the store dirty, saves, and runs the
 * listener whether or not the save worked. The dirty flag is cleared only after a completed write,
 * so a later change or flush picks up what is pending. Pointers from find and note lead into the
 * vector and must not be kept across an insertion or removal.
 */
#include "KivQuickNotesCore/QuickNotesStore.h"

#include "KivBase/Files.h"
#include "KivBase/KeptFile.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Uuid.h"
#include "KivQuickNotesCore/QuickNotesFile.h"
#include "KivText/Collation.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::quicknotes {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

} // namespace

QuickNotesStore::QuickNotesStore(std::string path, Scheduler& scheduler, Now now)
    : m_path(std::move(path))
    , m_scheduler(scheduler)
    , m_now(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); }))
{
    load();
}

QuickNotesStore::~QuickNotesStore()
{
    flush();
}

void QuickNotesStore::load()
{
    auto folder = base::parentDirectory(m_path);
    (void)base::createDirectories(folder, kFolderMode);
    base::removeAtomicWriteTemporaries(folder);
    auto read = base::readKeptFile<QuickNotesData>(m_path, kMaxFileBytes, decodeQuickNotes, m_now(), "QuickNotes");
    // A value, a kept-aside name and a problem are tried in that order; with none of them the
    // store starts empty and without a message.
    if (read.value)
        m_data = std::move(*read.value);
    else if (read.keptAs)
        m_loadProblem = fmt::format("Your notes file could not be read; it was kept as {}.", *read.keptAs);
    else if (read.problem) {
        // It could not be set aside either: writing would destroy it.
        m_loadProblem = "Your notes file could not be read; nothing will be saved over it.";
        // From here on save returns before writing, for the life of the store.
        m_keepsOut = true;
    }
}

void QuickNotesStore::changedNow()
{
    // Set first, since save does nothing on a store that is not dirty.
    m_dirty = true;
    // On disk before the list shows it: a note on screen survives a kill.
    if (!save())
        m_save = m_scheduler.schedule(kRetryDelay, [this] { flush(); });
    if (changed)
        changed();
}

void QuickNotesStore::flush()
{
    (void)save();
}

Expected<void> QuickNotesStore::save()
{
    // Any attempt drops the waiting retry. A flush that fails sets up no new one; the change then
    // waits for the next change or flush.
    m_save.reset();
    if (!m_dirty || m_keepsOut)
        return {};
    auto bytes = encodeQuickNotes(m_data);
    if (!bytes) {
        base::KIVLog::error(fmt::format("quick notes: {}", bytes.error().message), "QuickNotes");
        return std::unexpected(bytes.error());
    }
    (void)base::createDirectories(base::parentDirectory(m_path), kFolderMode);
    if (auto written = base::writeFileAtomically(m_path, *bytes, kFileMode); !written) {
        base::KIVLog::error(fmt::format("quick notes: {} was not saved: {}", m_path, written.error().message), "QuickNotes");
        return fail(fmt::format("The notes could not be saved to {}: {}", m_path, written.error().message));
    }
    m_dirty = false;
    return {};
}

QuickNote* QuickNotesStore::find(std::string_view id)
{
    auto found = std::ranges::find(m_data.notes, id, &QuickNote::id);
    return found == m_data.notes.end() ? nullptr : &*found;
}

const QuickNote* QuickNotesStore::note(std::string_view id) const
{
    auto found = std::ranges::find(m_data.notes, id, &QuickNote::id);
    return found == m_data.notes.end() ? nullptr : &*found;
}

std::string QuickNotesStore::createNote(std::optional<std::string> folderID)
{
    auto now = m_now();
    QuickNote note { .id = Uuid::random().text(), .folderID = std::move(folderID), .createdAt = now, .updatedAt = now };
    auto id = note.id;
    m_data.notes.insert(m_data.notes.begin(), std::move(note));
    changedNow();
    return id;
}

Expected<std::string> QuickNotesStore::addNoteWithText(std::string_view text)
{
    auto id = createNote(std::nullopt);
    // createNote put the note at the front. The listener has already been told of it while empty
    // and is told again below, with its text.
    auto& note = m_data.notes.front();
    auto lineEnd = text.find('\n');
    // "Milk\nEggs\nBread" gives the title "Milk" and the body "Eggs\nBread"; without a line feed
    // the whole text is the title.
    note.title = std::string(text.substr(0, lineEnd));
    note.body = lineEnd == std::string_view::npos ? std::string() : std::string(text.substr(lineEnd + 1));
    changedNow();
    // Asked first, because save answers success without writing while m_keepsOut is set.
    if (m_keepsOut)
        return fail("The note was not saved: the notes file could not be read, and nothing is saved over it.");
    // changedNow does not pass the error on, so a second attempt is made to get it. If that fails
    // too, the note stays in memory, still pending.
    if (m_dirty)
        KIV_TRY(save());
    return id;
}

void QuickNotesStore::update(QuickNote note)
{
    auto* stored = find(note.id);
    if (!stored)
        return;
    // Pin, folder and creation time are taken from the caller too, so an edit has to start from a
    // copy of the stored note.
    note.updatedAt = m_now();
    *stored = std::move(note);
    changedNow();
}

void QuickNotesStore::togglePin(std::string_view id)
{
    auto* stored = find(id);
    if (!stored)
        return;
    stored->isPinned = !stored->isPinned;
    stored->updatedAt = m_now();
    changedNow();
}

void QuickNotesStore::move(std::string_view id, std::optional<std::string> folderID)
{
    auto* stored = find(id);
    if (!stored)
        return;
    stored->folderID = std::move(folderID);
    stored->updatedAt = m_now();
    changedNow();
}

void QuickNotesStore::deleteNote(std::string_view id)
{
    if (std::erase_if(m_data.notes, [&](const QuickNote& note) { return note.id == id; }) > 0)
        changedNow();
}

void QuickNotesStore::sortFolders()
{
    std::ranges::stable_sort(
        m_data.folders, [](const QuickNoteFolder& a, const QuickNoteFolder& b) { return text::compareIgnoringCase(a.name, b.name) < 0; });
}

QuickNoteFolder QuickNotesStore::createFolder(std::string name)
{
    QuickNoteFolder folder { Uuid::random().text(), std::move(name) };
    // A copy is stored, because sorting may move the new entry away from the back before the
    // folder is returned.
    m_data.folders.push_back(folder);
    sortFolders();
    changedNow();
    return folder;
}

void QuickNotesStore::renameFolder(std::string_view id, std::string name)
{
    auto found = std::ranges::find(m_data.folders, id, &QuickNoteFolder::id);
    if (found == m_data.folders.end())
        return;
    found->name = std::move(name);
    sortFolders();
    changedNow();
}

void QuickNotesStore::deleteFolder(std::string_view id)
{
    // The notes survive, unfiled, and keep their updatedAt, so their order in the list does not
    // move.
    for (auto& note : m_data.notes)
        if (note.folderID == id)
            note.folderID.reset();
    std::erase_if(m_data.folders, [&](const QuickNoteFolder& folder) { return folder.id == id; });
    changedNow();
}

std::size_t QuickNotesStore::count(const std::optional<std::string>& folderID) const
{
    if (!folderID)
        return m_data.notes.size();
    return static_cast<std::size_t>(std::ranges::count(m_data.notes, folderID, &QuickNote::folderID));
}

} // namespace kiv::quicknotes
