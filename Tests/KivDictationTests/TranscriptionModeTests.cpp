// Dictation on a real notes folder: what each line does, the note file the
// lines make, and what a folder that cannot be written answers.

#include "KivBase/Files.h"
#include "KivDictation/TranscriptionMode.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace kiv::dictation {
namespace {

using Kind = TranscriptionRoute::Kind;

// Each test speaks lines to one TranscriptionMode and checks the route it answers together with
// the JSON note files it leaves in a temporary folder. The mode hands its acknowledgement to a
// callback that appends to spoken, so a test can also tell what was said aloud. Whether a
// dictation is open carries over from one handle call to the next, which makes the order of lines
// inside a test matter. gtest builds a new fixture for each test, so notes and open dictations do
// not leak between them.
class TranscriptionModeTest : public ::testing::Test {
protected:
    std::string folder() const { return home.path() + "/notes"; }
    // A missing folder counts as no notes. A file that cannot be read becomes JSON null and one
    // that does not parse becomes a discarded value, so both still count in the size. Directory
    // order is unspecified, so an index is meaningful only while there is one note.
    std::vector<nlohmann::json> notes() const
    {
        std::vector<nlohmann::json> found;
        if (!std::filesystem::exists(folder()))
            return found;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            found.push_back(nlohmann::json::parse(base::readFile(entry.path().string()).value_or("null"), nullptr, false));
        return found;
    }

    // Must stay above mode, whose initializer calls folder() and so needs home's path. The
    // callback writes to spoken, which for the same reason is built before mode and destroyed
    // after it.
    kiv::test::TempDir home;
    std::vector<std::string> spoken;
    TranscriptionMode mode { folder(), [this](const std::string& line) { spoken.push_back(line); } };
};

TEST_F(TranscriptionModeTest, ADictationOpensANoteCollectsItsLinesAndClosesWithTheAcknowledgement)
{
    EXPECT_EQ(mode.handle("Take a note.").kind, Kind::entered);
    EXPECT_TRUE(mode.isActive());
    auto opened = notes();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].size(), 9u) << opened[0].dump();
    // Until something is dictated the title is a date and minute. The first line then replaces it
    // with its first six words, "Buy milk, eggs and 2 loaves", leaving out "of bread".
    EXPECT_TRUE(std::regex_match(opened[0]["title"].get<std::string>(), std::regex(R"(Transcription \d{4}-\d{2}-\d{2} \d{2}:\d{2})")))
        << opened[0]["title"];
    EXPECT_EQ(opened[0]["content"], "");
    EXPECT_EQ(opened[0]["tags"], nlohmann::json::array({ "transcription" }));
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: the folder is open to its owner
    // only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(mode.handle("Buy milk, eggs and 2 loaves of bread.").kind, Kind::appended);
    EXPECT_EQ(notes()[0]["title"], "Buy milk, eggs and 2 loaves");
    // Inside a word a phrase does not count; "42!" has no letters at all.
    EXPECT_EQ(mode.handle("That list is endless").kind, Kind::appended);
    EXPECT_EQ(mode.handle("42!").kind, Kind::passThrough);
    EXPECT_TRUE(spoken.empty());

    // The closing phrase counts in the middle of a line too. That line ends the dictation and is
    // not itself stored.
    auto closed = mode.handle("I will pay at the end of the month");
    EXPECT_EQ(closed, (TranscriptionRoute { Kind::exited, "Got it. Saved that to your note." }));
    EXPECT_FALSE(mode.isActive());
    EXPECT_EQ(spoken, std::vector<std::string> { "Got it. Saved that to your note." });
    auto saved = notes()[0];
    // Appended lines are joined by one space. Neither "42!", which passed through, nor the closing
    // line is in the note.
    EXPECT_EQ(saved["content"], "Buy milk, eggs and 2 loaves of bread. That list is endless");
    EXPECT_EQ(saved["id"].get<std::string>() + ".json", std::filesystem::directory_iterator(folder())->path().filename().string());
}

TEST_F(TranscriptionModeTest, OrdinaryLinesPassThroughAndOnlyALeadingOneWordPhraseOpensANote)
{
    struct Case {
        const char* line;
        Kind kind;
    };
    // With no dictation open, a closing phrase such as "end note" is ordinary text, and so is
    // "transcription" when it is not the leading word.
    const Case inactive[] {
        { "42!", Kind::passThrough },
        { "Fix the transcription bug", Kind::passThrough },
        { "end note", Kind::passThrough },
        { "Tell me about Vello", Kind::passThrough },
        { "", Kind::passThrough },
    };
    for (const auto& c : inactive)
        EXPECT_EQ(mode.handle(c.line).kind, c.kind) << c.line;
    EXPECT_FALSE(mode.isActive());
    EXPECT_TRUE(notes().empty());

    EXPECT_EQ(mode.handle("Transcribe: the meeting").kind, Kind::entered);
    // An opening phrase inside an open dictation is content and does not start a second note, so
    // two notes are counted at the end.
    EXPECT_EQ(mode.handle("take a note").kind, Kind::appended);
    EXPECT_EQ(mode.handle("Save the note!").kind, Kind::exited);
    EXPECT_EQ(mode.handle("Vello, take a note please").kind, Kind::entered);
    EXPECT_EQ(mode.handle("That's the end").kind, Kind::exited);
    EXPECT_EQ(notes().size(), 2u);
}

TEST_F(TranscriptionModeTest, ANoteThatCannotBeWrittenIsSaidSoAndTheExitPhraseStillEndsDictation)
{
    // A file where the folder should be: no note can be written, also for
    // root, whom a read-only folder would not stop.
    ASSERT_TRUE(base::writeFileAtomically(folder(), "not a folder"));
    EXPECT_EQ(mode.handle("Take a note."), (TranscriptionRoute { Kind::notSaved, "Couldn't save your note." }));
    EXPECT_TRUE(mode.isActive());
    // Dictation stays open after a failed write, and the unsaved lines are kept for the closing
    // answer.
    EXPECT_EQ(mode.handle("Buy milk").kind, Kind::notSaved);
    EXPECT_TRUE(mode.isActive());
    EXPECT_EQ(mode.handle("Call the plumber at nine").kind, Kind::notSaved);
    // The lines no file holds are given back whole in the closing line.
    EXPECT_EQ(mode.handle("the end"),
        (TranscriptionRoute { Kind::exited, "Couldn't save your note. What you dictated:\n\nBuy milk\nCall the plumber at nine" }));
    EXPECT_FALSE(mode.isActive());
    EXPECT_TRUE(spoken.empty()) << "the acknowledgement is said only of a saved note";
    EXPECT_EQ(mode.handle("What is the capital of France?").kind, Kind::passThrough);

    // Once the folder takes files again, a new dictation saves.
    std::filesystem::remove(folder());
    EXPECT_EQ(mode.handle("Take a note.").kind, Kind::entered);
    EXPECT_EQ(mode.handle("Buy milk").kind, Kind::appended);
    EXPECT_EQ(mode.handle("the end").kind, Kind::exited);
    ASSERT_EQ(notes().size(), 1u);
    // Only the new line is here: the two lines given back earlier do not return in the next note.
    EXPECT_EQ(notes()[0]["content"], "Buy milk");
}

} // namespace
} // namespace kiv::dictation
