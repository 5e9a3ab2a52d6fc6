#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivQuickNotesCore/QuickNote.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::quicknotes {

// The notes and folders of quick-notes.json, loaded once when the store is
// made. Every change is written before the store tells its listeners, so a
// note the list shows is on disk; a write that failed is tried again a
// moment later, by `flush` (which the sheet calls when it closes and the
// destructor at quit), and with the next change; `addNoteWithText` answers
// the failure, since the assistant is told the note is kept. Each write
// replaces the file atomically, readable by its owner only. A file that
// cannot be read is kept aside as "<name>.corrupt-<stamp>" before anything
// is written, and the store starts empty. Main thread.
class QuickNotesStore {
public:
    // How soon a write that failed is tried again.
    static constexpr std::chrono::milliseconds kRetryDelay { 500 };

    using Now = std::function<time::TimePoint()>;

    // `path` is the file; `scheduler` times the saves; `now` stamps changes.
    QuickNotesStore(std::string path, Scheduler& scheduler, Now now = {});
    ~QuickNotesStore();
    QuickNotesStore(const QuickNotesStore&) = delete;
    QuickNotesStore& operator=(const QuickNotesStore&) = delete;

    const std::vector<QuickNote>& notes() const { return m_data.notes; }
    const std::vector<QuickNoteFolder>& folders() const { return m_data.folders; }
    // What the sheet says about the file it could not read; empty when it read.
    const std::string& loadProblem() const { return m_loadProblem; }

    // A new empty note in `folderID`, at the front; answers its id.
    std::string createNote(std::optional<std::string> folderID);
    // The stored note with `note.id` becomes `note`, changed now.
    void update(QuickNote note);
    void togglePin(std::string_view id);
    void move(std::string_view id, std::optional<std::string> folderID);
    // Removes every note with `id`.
    void deleteNote(std::string_view id);
    // A note whose text is given whole, as the assistant adds one: the first
    // line is its title, the rest its body. Written to the file before it
    // answers the note's id, or why it could not be.
    Expected<std::string> addNoteWithText(std::string_view text);

    QuickNoteFolder createFolder(std::string name);
    void renameFolder(std::string_view id, std::string name);
    // Unfiles the folder's notes and removes it; saves whatever matched.
    void deleteFolder(std::string_view id);

    // All notes without a folder id; else the notes filed in it.
    std::size_t count(const std::optional<std::string>& folderID) const;
    const QuickNote* note(std::string_view id) const;

    // Writes a pending change now; a change that could not be written stays
    // pending.
    void flush();
    // Run on the main thread after every change.
    std::function<void()> changed;

private:
    void load();
    void changedNow();
    Expected<void> save();
    void sortFolders();
    QuickNote* find(std::string_view id);

    std::string m_path;
    Scheduler& m_scheduler;
    Now m_now;
    QuickNotesData m_data;
    std::string m_loadProblem;
    bool m_dirty { false };
    // Set when an unreadable file could not be set aside.
    bool m_keepsOut { false };
    std::optional<ScheduledCall> m_save;
};

} // namespace kiv::quicknotes
