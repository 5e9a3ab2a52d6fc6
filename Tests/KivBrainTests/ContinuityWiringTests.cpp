// The continuity stores in the running program: opened and announced at
// start, woven into every chat turn, written by it, and read by the agent
// continuity views.

#include "KivMemory/ContinuityStores.h"
#include "KivSQLite/Database.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Stands in for the model's reply, so a chat turn has a known text to look for in the stream.
const kiv::test::ReplyHandler ollamaGreetsBrenn = ollamaChatAnswering("Hello there, Brenn");

// Reads the database file itself rather than asking the brain, so it shows what was really stored.
// Ordering by id gives the order of writing. A file that can't be opened gives an empty list,
// which the caller's check of the row count turns into a failure.
std::vector<std::pair<std::string, std::string>> streamRows(const std::string& dataDirectory)
{
    std::vector<std::pair<std::string, std::string>> rows;
    auto database = sqlite::Database::open(dataDirectory + "/memory/stream.db");
    if (!database)
        return rows;
    auto statement = (*database)->prepare("SELECT channel_key, content FROM stream WHERE kind = 'message' ORDER BY id");
    // A step that fails is read as `done`, so an error ends the loop instead of repeating it.
    while (statement && statement->step().value_or(sqlite::Statement::Step::done) == sqlite::Statement::Step::row)
        rows.emplace_back(statement->columnText(0), statement->columnText(1));
    return rows;
}

TEST(ContinuityWiringTest, StartUpOpensTheStreamAndRegistersTheExtractorsInOrder)
{
    // The registrations are debug lines: a verbose brain shows them.
    RunningBrain running(RunningBrain::Setup { .verbosity = Verbosity::verbose });
    // This registration is expected last, so once it is logged the earlier lines should already be
    // in the output captured next.
    ASSERT_TRUE(running.waitForLog("[GoalExtractor] extractor registered"));
    const std::string output = running.log.output();
    auto loaded = output.find("Loaded ");
    auto stream = output.find("[StreamStore] 0 entries loaded");
    auto digester = output.find("[SessionDigester] summarizer registered");
    auto tagger = output.find("[EpisodeTagger] tagger registered");
    auto goals = output.find("[GoalExtractor] extractor registered");
    // `find` answers a missing line with `npos`, the largest value, so "loaded < stream" would
    // pass without the stream line. The other lines need no such check, since a missing one fails
    // the comparison with its successor.
    ASSERT_NE(stream, std::string::npos) << output;
    EXPECT_LT(loaded, stream);
    EXPECT_LT(stream, digester);
    EXPECT_LT(digester, tagger);
    EXPECT_LT(tagger, goals);
    EXPECT_TRUE(std::filesystem::exists(running.data.path() + "/memory/stream.db"));
}

TEST(ContinuityWiringTest, AChatTurnLeadsWithTheContinuityPreambleAndIsWrittenToTheStream)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaGreetsBrenn); } });
    // Recorded before the chat, because the preamble is put together when the turn starts.
    running.brain->context().continuity->continuity->workingState->recordDigest("vello", "We were just talking about: the shed", std::nullopt);

    auto events = running.chat({ { "model", chatModel }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "hello again, how are you" } } }) } });
    ASSERT_FALSE(events.empty());

    auto system = systemPromptSent(running.ollama);
    ASSERT_TRUE(system);
    // The tool loop puts the constitution first; the continuity block follows it.
    EXPECT_THAT(*system, HasSubstr("\n\n# Continuity\n\nWho you are (from your own SelfBook"));
    EXPECT_THAT(*system, HasSubstr("\n\nRight before this conversation: We were just talking about: the shed\n\n"));
    EXPECT_THAT(*system, HasSubstr("Pick up the thread.\n\n---\n\n"));

    auto rows = streamRows(running.data.path());
    // One row for the user's message and one for the reply, in that order, both under a channel
    // key that begins with the request's client name.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_pair(std::string("desktop:chat"), std::string("hello again, how are you")));
    EXPECT_EQ(rows[1].first, "desktop:chat");
    EXPECT_THAT(rows[1].second, HasSubstr("Hello there, Brenn"));
}

TEST(ContinuityWiringTest, AgentContinuityViewsReadTheStores)
{
    RunningBrain running;
    auto self = running.get("/v1/agent/vello/self");
    ASSERT_EQ(self.status, 200) << self.raw;
    auto selfJSON = nlohmann::json::parse(self.body);
    EXPECT_THAT(selfJSON["selfImage"].get<std::string>(), StartsWith("I am Vello"));
    // Version 0 and the epoch as date mean that nothing has been written for this agent yet; the
    // view still answers with a self image and four values.
    EXPECT_EQ(selfJSON["version"], 0);
    EXPECT_EQ(selfJSON["updatedAt"], "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(selfJSON["values"].size(), 4u);

    // These are the running brain's own stores, so what is written here directly is what the views
    // below read.
    auto& continuity = *running.brain->context().continuity->continuity;
    continuity.workingState->recordDigest("vello", "first", std::nullopt);
    continuity.workingState->recordDigest("vello", "second", std::nullopt);
    // Newest first. Asking for three when two are stored gives the two, and without `n` the list
    // is left out and the latest digest stands alone.
    EXPECT_EQ(running.get("/v1/agents/vello/recent?n=3").body, R"({"digest":"second","digests":["second","first"]})");
    EXPECT_EQ(running.get("/v1/agent/vello/recent").body, R"({"digest":"second"})");
    // An unknown agent is answered with an empty digest rather than an error, and an `n` that is
    // not a number doesn't spoil the request.
    EXPECT_EQ(running.get("/v1/agent/nobody/recent?n=x").body, R"({"digest":""})");

    continuity.relationalLedger->append("vello", "brenn", memory::RelationalLedger::Kind::inJoke, "the duck", 7, { "C1" });
    // Neither the unreadable `n` nor `days=0` hides the row just appended.
    auto relational = nlohmann::json::parse(running.get("/v1/agent/vello/relational?n=abc&days=0").body);
    ASSERT_EQ(relational["rows"].size(), 1u);
    EXPECT_EQ(relational["rows"][0]["kind"], "in_joke");
    EXPECT_EQ(relational["rows"][0]["evidencePointers"], nlohmann::json::array({ "C1" }));
    // A time such as 1970-01-01T00:00:00.000Z has 24 characters; without milliseconds it would
    // have 20.
    EXPECT_EQ(relational["rows"][0]["createdAt"].get<std::string>().size(), 24u) << "milliseconds";
    EXPECT_EQ(running.get("/v1/agent/vello/relational?user=someone").body, R"({"rows":[]})");

    continuity.trajectory->touchProject("vello", "Garden Shed", std::nullopt, std::nullopt);
    auto projects = nlohmann::json::parse(running.get("/v1/agent/vello/projects?n=0").body)["projects"];
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]["status"], "idea");
    // A value that was not given is left out of the JSON, not written as null.
    EXPECT_FALSE(projects[0].contains("last_conversation_id"));

    EXPECT_EQ(running.get("/v1/agents/vello/relational").status, 404) << "the views live under the singular prefix";
}

} // namespace
} // namespace kiv::brain::test
