// The Notes driver's scripts and parsing, and the apple_notes tools' readings
// and answers, over a recording runner.

#include "KivAppleApps/AppleNotesTools.h"
#include "RecordingScriptRunner.h"
#include "ScriptTestHelpers.h"

#include <gtest/gtest.h>

namespace kiv::appleapps::test {
namespace {

// Checks the Notes scripts, the parsing of folders and notes, and the tools' wording, with canned
// text in place of the app. Driver tests work on scripts and separator-coded rows directly.
// Fixture tests go through `call`, which runs a tool by name and folds its error into the returned
// string, so one table can hold successes and failures. Each fixture test gets a fresh runner,
// whose recorded calls show whether a script was run and with what text.
struct NotesToolsFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    TestHost host { true };
    // Takes the runner and the host's approval at construction, so both members have to be
    // declared above it.
    AppleNotesTools tools { runner, host.approval() };

    std::string call(const std::string& name, const nlohmann::json& args)
    {
        auto answer = tools.execute(name, args.get<ToolArgs>());
        return answer ? *answer : "error: " + answer.error().message;
    }
};

TEST(NotesDriverTest, WritesEachScriptAsGiven)
{
    struct Case {
        std::string golden;
        // Optional because `updateScript` may have nothing to write; the other scripts are held in
        // the same type so that one loop checks them all.
        std::optional<std::string> script;
    };
    // The update case passes an empty body, which is a value to write and differs from
    // std::nullopt, which leaves the field out. The quoted folder name covers escaping inside an
    // AppleScript string.
    const std::vector<Case> cases {
        { "notes_list_folders.applescript", NotesDriver::listFoldersScript(std::nullopt) },
        { "notes_list_folders_account.applescript", NotesDriver::listFoldersScript("iCloud") },
        { "notes_create_folder.applescript", NotesDriver::createFolderScript("Trips", std::nullopt) },
        { "notes_create_folder_account.applescript", NotesDriver::createFolderScript("Trips", "iCloud") },
        { "notes_list.applescript", NotesDriver::listNotesScript("Trips \"2025\"") },
        { "notes_read.applescript", NotesDriver::readScript("x-coredata://1") },
        { "notes_create.applescript", NotesDriver::createScript("Packing", "<div>socks</div>", "Trips") },
        { "notes_update.applescript", NotesDriver::updateScript("x-coredata://1", "", "Packing list") },
        { "notes_delete.applescript", NotesDriver::deleteScript("x-coredata://1") },
    };
    for (const auto& c : cases) {
        // Must come before the dereference below; a failed ASSERT leaves the whole test, so later
        // cases are not compared.
        ASSERT_TRUE(c.script.has_value()) << c.golden;
        EXPECT_EQ(*c.script, goldenScript(c.golden)) << c.golden << ":\n" << *c.script;
    }
    // With neither body nor name there is no change to make, so no script comes back.
    EXPECT_FALSE(NotesDriver::updateScript("x", std::nullopt, std::nullopt).has_value());
}

TEST(NotesDriverTest, ParsesRowsOfExactlyTheWrittenFields)
{
    // The second folder has an empty account but still three fields, so it is kept. The third
    // splits into f3, A, B and C, four fields, and is dropped.
    auto folders = NotesDriver::parseFolders(splitStructured("f1\x1ETrips\x1EiCloud\x1F" "f2\x1ELocal\x1E\x1F" "f3\x1E" "A\x1E" "B\x1E" "C\x1F"));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], (NotesDriver::Folder { "f2", "Local", "" }));

    // Both rows have four fields and are kept. The second date lacks a zone, so only its date is
    // lost, not the note.
    auto notes = NotesDriver::parseNotes(splitStructured("n1\x1EPacking\x1E" "2024-01-15T10:30:00Z\x1ETrips\x1F" "n2\x1E" "Old\x1E" "2024-01-15T10:30:00\x1ETrips\x1F"));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(time::iso8601(*notes[0].modificationDate), "2024-01-15T10:30:00Z");
    EXPECT_FALSE(notes[1].modificationDate.has_value());

    // A body holding the field separator would shift the fields after it.
    for (const auto* malformed : { "", "n1\x1E" "A\x1E" "b\x1E\x1E", "n1\x1E" "A\x1E" "b\x1E" "c\x1E\x1E\x1E" "Trips" }) {
        // A readable note has six fields, as in the `apple_notes_read` case further down. The
        // second sample splits into five and the third into seven, since its body "b, separator,
        // c" takes up two places. Unlike a bad list row, which is skipped, a bad single note is an
        // error.
        auto read = NotesDriver::parseNote(splitStructured(malformed));
        // Has to hold before `error()` is read, which is only valid when there is no value.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().description(), "Failed to parse AppleScript result: Notes.read returned malformed row");
    }
}

TEST(AppleNotesToolsTest, DefinitionsAreTheCatalogueText)
{
    EXPECT_EQ(AppleNotesTools::toolNames(),
        (std::vector<std::string> { "apple_notes_list_folders", "apple_notes_create_folder", "apple_notes_list", "apple_notes_read",
            "apple_notes_create", "apple_notes_update", "apple_notes_delete" }));
    EXPECT_EQ(AppleNotesTools::definition("apple_notes_update")->dump(),
        R"({"description":"Update a note's body and/or name. Provide at least one field.","name":"apple_notes_update","parameters":{"properties":{"body":{"description":"New body (optional).","type":"string"},"id":{"description":"Note id.","type":"string"},"name":{"description":"New name (optional).","type":"string"}},"required":["id"],"type":"object"}})");
    // All three are required, yet an empty `body` is accepted when the tool runs; required here
    // means present.
    EXPECT_EQ(AppleNotesTools::definition("apple_notes_create")->at("parameters").at("required").dump(), R"(["name","body","folder"])");
    EXPECT_FALSE(AppleNotesTools::definition("apple_notes_move").has_value());
}

TEST_F(NotesToolsFixture, RequirementsComeBeforeAnyScript)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string answer;
    };
    // Where several arguments are missing, the first in the order name, body, folder is reported.
    // A value of the wrong type counts as absent: name 1 is a missing name, and body 4 leaves the
    // update with nothing to change. The create case with an empty body gets as far as the folder
    // check, so that body was accepted.
    const std::vector<Case> cases {
        { "apple_notes_create_folder", nlohmann::json::object(), "error: apple_notes_create_folder requires `name`." },
        { "apple_notes_list", { { "folder", "" } }, "error: apple_notes_list requires `folder`." },
        { "apple_notes_read", nlohmann::json::object(), "error: apple_notes_read requires `id`." },
        { "apple_notes_create", { { "name", 1 }, { "body", "b" }, { "folder", "f" } }, "error: apple_notes_create requires `name`." },
        { "apple_notes_create", { { "name", "n" }, { "folder", "f" } }, "error: apple_notes_create requires `body`." },
        { "apple_notes_create", { { "name", "n" }, { "body", "" } }, "error: apple_notes_create requires `folder`." },
        { "apple_notes_update", { { "body", "b" } }, "error: apple_notes_update requires `id`." },
        { "apple_notes_update", { { "id", "x" } }, "error: apple_notes_update requires `body` and/or `name`." },
        { "apple_notes_update", { { "id", "x" }, { "body", 4 } }, "error: apple_notes_update requires `body` and/or `name`." },
        { "apple_notes_delete", nlohmann::json::object(), "error: apple_notes_delete requires `id`." },
        { "apple_notes_move", nlohmann::json::object(), "error: Unknown apple_notes tool: apple_notes_move" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.tool, c.args), c.answer) << c.tool << " " << c.args.dump();
    // Shows that each refusal above happened before the runner was reached.
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(NotesToolsFixture, AnswersEachToolFromTheAppsText)
{
    struct Case {
        // What the script returns, as opposed to `expected`, which is what the tool makes of it.
        std::string answer;
        std::string tool;
        nlohmann::json args;
        std::string expected;
    };
    // The folder "Trips " keeps its trailing space in both the answer and the script. A note
    // without a date is listed with "?", and fractions of a second are cut, so 10:30:00.250Z is
    // shown as 10:30:00Z. For create, the script's text is the new id, so empty text is an error;
    // for update, the same empty text is a success.
    const std::vector<Case> cases {
        { "", "apple_notes_list_folders", { { "account", "" } }, "No folders." },
        { "f1\x1ETrips\x1EiCloud\x1F" "f2\x1ELocal\x1E\x1F", "apple_notes_list_folders", nlohmann::json::object(), "[f1] Trips (iCloud)\n[f2] Local ()" },
        { "", "apple_notes_list", { { "folder", "Trips " } }, "No notes in Trips ." },
        { "n1\x1EPacking\x1E\x1ETrips\x1F", "apple_notes_list", { { "folder", "Trips" } }, "[n1] ? — Packing" },
        { "n1\x1EPacking\x1E<div>socks</div>\x1E\x1E" "2024-01-15T10:30:00.250Z\x1ETrips", "apple_notes_read", { { "id", "n1" } },
            "Name: Packing\nFolder: Trips\nModified: 2024-01-15T10:30:00Z\n---\n<div>socks</div>" },
        { "n9", "apple_notes_create", { { "name", "n" }, { "body", "" }, { "folder", "f" } }, "Created ✓ (id=n9)" },
        { "", "apple_notes_create", { { "name", "n" }, { "body", "" }, { "folder", "f" } }, "error: apple_notes_create: the app returned no id." },
        { "", "apple_notes_update", { { "id", "n1" }, { "body", "" } }, "Updated ✓" },
        { "not found", "apple_notes_delete", { { "id", "n1" } }, "No note with id n1." },
        { "found", "apple_notes_delete", { { "id", "n1" } }, "Deleted ✓" },
    };
    for (const auto& c : cases) {
        // Set before the call, because the runner hands back whatever text it holds at that
        // moment.
        runner->answer(c.answer);
        EXPECT_EQ(call(c.tool, c.args), c.expected) << c.tool << " " << c.args.dump();
        EXPECT_EQ(runner->calls().back().appName, "Notes");
    }
    // Index 2 is the third case, "Trips ". It matches the table only while each earlier case runs
    // exactly one script, so a case inserted above it shifts the index.
    EXPECT_NE(runner->calls()[2].script.find("(every note of folder \"Trips \")"), std::string::npos);
}

TEST(AppleNotesToolsTest, ListsAtMostTwoHundredNotes)
{
    std::vector<NotesDriver::NoteSummary> notes(201, { "n", "Packing", std::nullopt, "Trips" });
    auto text = AppleNotesTools::formatNotes(notes);
    // 200 notes plus the closing count make 201 lines, hence 200 newlines. Once one note is
    // removed, 200 lines need 199, which also shows that no newline follows the last line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "…and 1 more");
    notes.pop_back();
    text = AppleNotesTools::formatNotes(notes);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 199);
}

} // namespace
} // namespace kiv::appleapps::test
