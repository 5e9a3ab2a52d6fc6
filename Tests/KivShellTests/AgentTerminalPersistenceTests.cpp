// The saved list of agent terminals on real files: the exact layout, round
// trips, damaged files left in place, and the failures the caller sees.

#include "KivBase/Files.h"
#include "KivShell/AgentTerminalPersistence.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kiv::shell {
namespace {

using Persistence = AgentTerminalPersistence;

// The saved file holds an array of objects. Keys are sorted within each object, while the sessions
// keep the caller's order, which is why S2 is given ahead of S1.
TEST(AgentTerminalPersistenceTest, SavesSortedKeysWithoutAbsentAgentsAndReadsBackInOrder)
{
    kiv::test::TempDir folder;
    Persistence::Configuration configuration { folder.file("sessions.json") };
    std::vector<AgentTerminalSessionState> sessions {
        { "S2", "agent-1", "Builder", "Build", "split" },
        { "S1", std::nullopt, std::nullopt, "zsh", "full" },
    };
    EXPECT_EQ(Persistence::save(sessions, configuration), std::nullopt);
    // An absent agent leaves its two keys out instead of writing null, and the text ends at the
    // bracket with no line feed after it. The comparison is byte for byte, so any change of
    // indentation breaks it.
    EXPECT_EQ(*base::readFile(folder.file("sessions.json")),
        "[\n"
        "  {\n"
        "    \"agentID\": \"agent-1\",\n"
        "    \"agentName\": \"Builder\",\n"
        "    \"sessionID\": \"S2\",\n"
        "    \"title\": \"Build\",\n"
        "    \"viewMode\": \"split\"\n"
        "  },\n"
        "  {\n"
        "    \"sessionID\": \"S1\",\n"
        "    \"title\": \"zsh\",\n"
        "    \"viewMode\": \"full\"\n"
        "  }\n"
        "]");
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group or others.
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("sessions.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Persistence::load(configuration), sessions);
    EXPECT_EQ(*Persistence::loadStrict(configuration), sessions);

    EXPECT_EQ(Persistence::save({}, configuration), std::nullopt);
    EXPECT_EQ(*base::readFile(folder.file("sessions.json")), "[]");
    EXPECT_TRUE(Persistence::load(configuration).empty());

    Persistence::clear(configuration);
    EXPECT_FALSE(std::filesystem::exists(folder.file("sessions.json")));
    // Clearing again with the file already gone must do no harm. The strict load then answers with
    // an empty list, so a missing file does not count as a damaged one.
    Persistence::clear(configuration);
    EXPECT_TRUE(Persistence::loadStrict(configuration)->empty());
}

TEST(AgentTerminalPersistenceTest, ADamagedFileReadsAsEmptyIsLeftInPlaceAndTheStrictLoadSaysWhy)
{
    kiv::test::TempDir folder;
    Persistence::Configuration configuration { folder.file("sessions.json") };
    struct Case {
        std::string contents;
        // A fragment that the strict load's message has to contain, not the whole message.
        std::string reason;
    };
    for (const auto& [contents, reason] : {
             Case { R"([{"sessionID":"S1","viewMode":"full"}])", "title" },
             Case { R"([{"sessionID":"S1","agentID":5,"title":"t","viewMode":"full"}])", "agentID" },
             Case { R"({"sessionID":"S1"})", "array" },
             Case { "not json", "not JSON" },
         }) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the loads read it. Opening it truncates, so each case replaces the one
        // before.
        std::ofstream(folder.file("sessions.json")) << contents;
        EXPECT_TRUE(Persistence::load(configuration).empty()) << contents;
        auto strict = Persistence::loadStrict(configuration);
        ASSERT_FALSE(strict) << contents;
        EXPECT_NE(strict.error().message.find(reason), std::string::npos) << strict.error().message;
        // Neither load may repair, empty or delete a file it cannot read.
        EXPECT_EQ(*base::readFile(folder.file("sessions.json")), contents);
    }
    // Null agent fields read as absent; unknown keys are ignored.
    std::ofstream(folder.file("sessions.json")) << R"([{"sessionID":"S1","agentID":null,"title":"t","viewMode":"v","extra":1}])";
    EXPECT_EQ(Persistence::load(configuration), (std::vector<AgentTerminalSessionState> { { "S1", std::nullopt, std::nullopt, "t", "v" } }));
}

TEST(AgentTerminalPersistenceTest, WithoutAFileNothingIsWrittenAndAMissingFolderIsAFailureText)
{
    kiv::test::TempDir folder;
    Persistence::Configuration none;
    std::vector<AgentTerminalSessionState> one { { "S1", std::nullopt, std::nullopt, "zsh", "full" } };
    // With no file configured, nullopt means that nothing failed, not that the sessions were
    // stored.
    EXPECT_EQ(Persistence::save(one, none), std::nullopt);
    EXPECT_TRUE(Persistence::load(none).empty());
    EXPECT_TRUE(Persistence::loadStrict(none)->empty());
    Persistence::clear(none);

    // The parent folder does not exist. Saving must report that as text and not create the folder,
    // while the plain load still answers with an empty list.
    Persistence::Configuration missing { folder.file("absent/sessions.json") };
    auto failure = Persistence::save(one, missing);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Failed to save terminal sessions: ")) << *failure;
    EXPECT_FALSE(std::filesystem::exists(folder.file("absent")));
    EXPECT_TRUE(Persistence::load(missing).empty());
}

} // namespace
} // namespace kiv::shell
