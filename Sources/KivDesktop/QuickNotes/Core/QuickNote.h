/*
 * Plain value records for notes and their folders, compared field by field, list order included. A
 * note names its folder by id, and these types do not check that it exists.
 */
#pragma once

#include "KivBase/Time.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::quicknotes {

// One note. `id` is a UUID in its canonical upper-case text form.
struct QuickNote {
    std::string id {};
    std::string title {};
    std::string body {};
    std::optional<std::string> folderID {};
    time::TimePoint createdAt {};
    time::TimePoint updatedAt {};
    bool isPinned { false };
    friend bool operator==(const QuickNote&, const QuickNote&) = default;
};

// Decoding keeps `id` exactly as read; unlike a note's, it need not be a UUID.
struct QuickNoteFolder {
    std::string id {};
    std::string name {};
    friend bool operator==(const QuickNoteFolder&, const QuickNoteFolder&) = default;
};

struct QuickNotesData {
    std::vector<QuickNote> notes {};
    std::vector<QuickNoteFolder> folders {};
    friend bool operator==(const QuickNotesData&, const QuickNotesData&) = default;
};

} // namespace kiv::quicknotes
