#pragma once

#include "KivQuickNotesCore/QuickNote.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the note list shows of the store's notes.
namespace kiv::quicknotes {

// Which notes the list shows: a folder's, all, the pinned or the unfiled.
struct NoteFilter {
    enum class Kind { folder, all, pinned, unfiled };
    Kind kind { Kind::all };
    // For `folder` only.
    std::string folderID {};
    friend bool operator==(const NoteFilter&, const NoteFilter&) = default;
};

// The notes of `filter` whose title, or else body, holds the search
// (trimmed of blanks, case aside): pinned first, then the latest changed,
// ties in store order.
std::vector<const QuickNote*> filteredNotes(std::span<const QuickNote> notes, const NoteFilter& filter, std::string_view search);

// The first non-empty line of a body, at most 80 characters.
std::string previewLine(std::string_view body);

// "just now", "<n>m ago", "<n>h ago", "yesterday", "<n>d ago", or from a
// week on the local date as "MMM d".
std::string stamp(time::TimePoint date, time::TimePoint now);

// A note's title as its row shows it.
std::string shownTitle(const QuickNote& note);

} // namespace kiv::quicknotes
