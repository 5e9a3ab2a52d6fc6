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
// made. Every change is saved half a second after the last one (so typing
// does not rewrite the file on each key) but never later than a second
// after it was made, however many follow; at once by `flush`, which the
// sheet calls when it closes and the destructor calls at quit; and before
// `addNoteWithText` returns, since the assistant is told the note is kept.
// Each write replaces the file atomically, readable by its owner only. A
// file that cannot be read is kept aside as "<name>.corrupt-<stamp>" before
// anything is written, and the store starts empty. Main thread.
class QuickNotesStore {
public:
    static constexpr std::chrono::milliseconds kSaveDelay { 500 };
    static constexpr std::chrono::milliseconds kLongestUnsavedWait { 1000 };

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
    // When the oldest change not yet on disk was made.
    std::optional<Scheduler::TimePoint> m_unsavedSince;
    // Set when an unreadable file could not be set aside.
    bool m_keepsOut { false };
    std::optional<ScheduledCall> m_save;
};

} // namespace kiv::quicknotes
