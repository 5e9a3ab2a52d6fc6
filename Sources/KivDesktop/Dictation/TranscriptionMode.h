#pragma once

#include "KivBase/Time.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::dictation {

// What the mode did with one line.
struct TranscriptionRoute {
    enum class Kind {
        // Not the mode's: the caller goes on as if it did not exist.
        passThrough,
        // An entry phrase opened a new note.
        entered,
        // The line went into the open note.
        appended,
        // An exit phrase closed the note; the closing line says whether its
        // last write was saved.
        exited,
        // The note file could not be written; dictation stays open.
        notSaved,
    };
    Kind kind { Kind::passThrough };
    // What the caller shows: the closing line, or why the note was not saved.
    std::optional<std::string> closingLine {};
    friend bool operator==(const TranscriptionRoute&, const TranscriptionRoute&) = default;
};

// Dictation: a line with an entry phrase ("take a note", "transcription
// mode", ...) opens a note; each later line is added to it and the note's
// file is rewritten; a line with an exit phrase ("the end", "save note",
// ...) saves it a last time, closes it and says "Got it. Saved that to your
// note." (or, when that write fails, closes it all the same and gives the
// unsaved lines back in its answer). Phrases count as whole words only, and the one-word entry
// phrases "transcribe" and "transcription" only at the start of a line, so
// "Fix the transcription bug" is an ordinary line. Each note is
// <folder>/<UPPER-UUID>.json, the folder 0700 and the file 0600. Calls are
// serialised; any thread.
class TranscriptionMode {
public:
    static constexpr std::string_view kClosingAcknowledgement = "Got it. Saved that to your note.";
    static constexpr std::string_view kNotSaved = "Couldn't save your note.";
    // Leads the lines of a note that could not be saved, given back whole.
    static constexpr std::string_view kUnsavedLines = "What you dictated:";

    using Now = std::function<time::TimePoint()>;
    using Speak = std::function<void(const std::string&)>;

    TranscriptionMode(std::string notesFolder, Speak speak, Now now = {});

    TranscriptionRoute handle(std::string_view text);
    bool isActive() const;

    // Lower-cased, letters, marks and apostrophes kept, everything else a
    // single space, trimmed.
    static std::string normalize(std::string_view text);

private:
    void start();
    TranscriptionRoute append(std::string_view text);
    TranscriptionRoute finishAndExit();
    bool writeNote();

    std::string m_folder;
    Speak m_speak;
    Now m_now;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_activeNoteID;
    std::vector<std::string> m_lines;
    std::optional<time::TimePoint> m_startedAt;
};

} // namespace kiv::dictation
