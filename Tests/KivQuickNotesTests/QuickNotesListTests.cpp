// What the note list shows: the order, the search, the preview and the stamp.

#include "KivQuickNotesCore/QuickNotesList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::quicknotes {
namespace {

using namespace std::chrono_literals;

// A fixed moment, so ages and stamps do not depend on when the test runs.
const time::TimePoint kNow = time::fromUnixSeconds(1'800'000'000, "now").value();

// The title doubles as the id, and a larger age means an older note, since both dates are set to
// kNow minus the age.
QuickNote note(std::string title, std::chrono::seconds age, bool pinned = false, std::optional<std::string> folder = std::nullopt, std::string body = {})
{
    return { .id = title, .title = title, .body = std::move(body), .folderID = std::move(folder), .createdAt = kNow - age, .updatedAt = kNow - age, .isPinned = pinned };
}

// The pointers lead to notes held elsewhere, so that list has to be alive while this reads them.
std::vector<std::string> titles(const std::vector<const QuickNote*>& notes)
{
    std::vector<std::string> shown;
    for (const auto* held : notes)
        shown.push_back(held->title);
    return shown;
}

TEST(QuickNotesListTest, PinnedNotesComeFirstThenTheLatestAndTheSearchReadsTitleAndBody)
{
    std::vector<QuickNote> notes { note("old", 300s), note("pinned old", 900s, true), note("new", 10s, false, "F"),
        note("pinned new", 100s, true, "F", "Buy MILK"), note("tie", 300s) };
    struct Case {
        NoteFilter filter;
        std::string search;
        std::vector<std::string> listed;
    };
    // Within the pinned and the unpinned group the smaller age comes first; "old" and "tie" are
    // both 300 seconds old and are listed as in the input. The search drops outer spaces and
    // ignores case, so "  milk " finds the body "Buy MILK", and a search of spaces alone filters
    // nothing.
    const Case cases[] {
        { {}, "", { "pinned new", "pinned old", "new", "old", "tie" } },
        { { NoteFilter::Kind::pinned }, "", { "pinned new", "pinned old" } },
        { { NoteFilter::Kind::unfiled }, "", { "pinned old", "old", "tie" } },
        { { NoteFilter::Kind::folder, "F" }, "", { "pinned new", "new" } },
        { {}, "  milk ", { "pinned new" } },
        { {}, "OLD", { "pinned old", "old" } },
        { {}, "   ", { "pinned new", "pinned old", "new", "old", "tie" } },
        { {}, "nothing", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(filteredNotes(notes, c.filter, c.search)), c.listed) << c.search;
    EXPECT_EQ(shownTitle(note("", 0s)), "Untitled");
    // Only a title that is really empty is replaced; one made of spaces is shown as it is.
    EXPECT_EQ(shownTitle(note("  ", 0s)), "  ");
}

TEST(QuickNotesListTest, ThePreviewIsTheFirstNonEmptyLineAndTheStampCountsElapsedPeriods)
{
    EXPECT_EQ(previewLine(""), "");
    EXPECT_EQ(previewLine("\n\n"), "");
    EXPECT_EQ(previewLine("\n\nsecond\nthird"), "second");
    // The preview is cut after 80 characters.
    EXPECT_EQ(previewLine(std::string(100, 'x')), std::string(80, 'x'));
    // The pair of a carriage return and a line feed is one character, which does not split.
    EXPECT_EQ(previewLine("a\r\nb"), "a\r\nb");

    struct Case {
        std::chrono::seconds elapsed;
        std::string shown;
    };
    // Each unit is rounded down and changes exactly at its border: 3599 / 60 gives 59 minutes,
    // 86399 / 3600 gives 23 hours, 604799 / 86400 gives 6 days. A time in the future counts as
    // "just now".
    const Case cases[] { { -5s, "just now" }, { 59s, "just now" }, { 60s, "1m ago" }, { 3599s, "59m ago" }, { 3600s, "1h ago" },
        { 86399s, "23h ago" }, { 86400s, "yesterday" }, { 172800s, "2d ago" }, { 604799s, "6d ago" } };
    for (const auto& c : cases)
        EXPECT_EQ(stamp(kNow - c.elapsed, kNow), c.shown) << c.elapsed.count();
    // From seven full days on, the stamp is no longer an elapsed time. Only its form is checked
    // here: it has a space and no "ago".
    auto weekOld = stamp(kNow - 604800s, kNow);
    EXPECT_NE(weekOld.find(' '), std::string::npos) << weekOld;
    EXPECT_EQ(weekOld.find("ago"), std::string::npos) << weekOld;
}

} // namespace
} // namespace kiv::quicknotes
