/*
 * Turns the store's notes into what a list shows: which notes and in what order, a one-line
 * preview, an age and a title. The functions keep no state and change no note. filteredNotes hands
 * back pointers into the caller's span, so they hold only until that storage changes.
 */
#include "KivQuickNotesCore/QuickNotesList.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace kiv::quicknotes {

namespace {

constexpr std::size_t kPreviewCharacters = 80;

bool passes(const QuickNote& note, const NoteFilter& filter)
{
    switch (filter.kind) {
    case NoteFilter::Kind::all:
        return true;
    case NoteFilter::Kind::pinned:
        return note.isPinned;
    case NoteFilter::Kind::unfiled:
        return !note.folderID;
    case NoteFilter::Kind::folder:
        // An unfiled note has no value here, so it matches no folder id, not even an empty one.
        return note.folderID == filter.folderID;
    }
    return true;
}

} // namespace

std::vector<const QuickNote*> filteredNotes(std::span<const QuickNote> notes, const NoteFilter& filter, std::string_view search)
{
    auto query = text::caseFolded(text::trimmedHorizontalSpace(search));
    std::vector<const QuickNote*> kept;
    for (const auto& note : notes) {
        if (!passes(note, filter))
            continue;
        // A blank search leaves an empty query, which lets through whatever the filter kept.
        if (!query.empty() && !text::caseFolded(note.title).contains(query) && !text::caseFolded(note.body).contains(query))
            continue;
        kept.push_back(&note);
    }
    std::ranges::stable_sort(kept, [](const QuickNote* a, const QuickNote* b) {
        if (a->isPinned != b->isPinned)
            return a->isPinned;
        return a->updatedAt > b->updatedAt;
    });
    return kept;
}

// A line feed that ends a line: a carriage return before it makes the pair
// one character, which does not split.
static std::size_t lineFeed(std::string_view text, std::size_t from)
{
    for (auto at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r')
            return at;
    return std::string_view::npos;
}

std::string previewLine(std::string_view body)
{
    std::size_t start = 0;
    // For "\n\nMilk\nEggs" start stops at 2 and the cut below leaves "Milk". A line of blanks
    // counts as text.
    while (start < body.size() && lineFeed(body, start) == start)
        ++start;
    if (start == body.size())
        return {};
    auto line = body.substr(start);
    line = line.substr(0, lineFeed(line, 0));
    return text::characterPrefix(line, kPreviewCharacters);
}

std::string stamp(time::TimePoint date, time::TimePoint now)
{
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    // A date later than now gives a negative count and lands here too.
    if (elapsed < 60)
        return "just now";
    if (elapsed < 3600)
        return fmt::format("{}m ago", elapsed / 60);
    if (elapsed < 86400)
        return fmt::format("{}h ago", elapsed / 3600);
    // Whole spans of 24 hours, not calendar days: 90000 s gives 1 and so "yesterday", 172800 s
    // gives "2d ago".
    auto days = elapsed / 86400;
    if (days == 1)
        return "yesterday";
    if (days < 7)
        return fmt::format("{}d ago", days);
    auto parts = time::localParts(date);
    char month[16] {};
    std::strftime(month, sizeof month, "%b", &parts);
    return fmt::format("{} {}", month, parts.tm_mday);
}

std::string shownTitle(const QuickNote& note)
{
    return note.title.empty() ? std::string("Untitled") : note.title;
}

} // namespace kiv::quicknotes
