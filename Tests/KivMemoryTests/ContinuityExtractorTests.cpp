// The three conversation extractors over a real conversation store; the
// model is the extractors' installed function, scripted here.

#include "KivConversation/ConversationStore.h"
#include "KivConversation/TurnEventBus.h"
#include "KivMemory/ContinuityStores.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv::memory::test {
namespace {

using conversation::Role;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Stands in for the model: it records each prompt and answers with the current reply. An empty
// reply means the model gave no answer.
struct ScriptedModel {
    std::optional<std::string> reply;
    std::vector<std::string> prompts;

    ExtractorModel function()
    {
        // The function holds a pointer to this object, which must therefore stay in place while
        // the function is installed. The reply is read at call time, so a test can change it
        // between calls without registering again.
        return [this](const std::string& prompt) {
            prompts.push_back(prompt);
            return reply;
        };
    }
};

// Gives each test real stores in fresh temporary directories, a fixed clock and a scripted model.
// An empty list of prompts afterwards proves that an extractor stopped before asking the model.
class ExtractorTest : public testing::Test {
protected:
    ExtractorTest()
    {
        // The store keeps working with the fixture's event bus, passed by address; the bus is
        // constructed before this body runs.
        conversations = std::move(*conversation::ConversationStore::create(data.path(), { .bus = &turnEvents }));
        stores = ContinuityStores::open({ continuity.path(), clock.function(), "Ada Lovelace" });
        stores->registerExtractorModel(model.function());
    }

    // A conversation of `count` turns, user and assistant in turn; `agentAt`
    // names the turn (by position) that carries an agent id.
    Uuid conversationOf(std::size_t count, std::optional<std::size_t> agentAt = std::nullopt, std::string_view agent = "kolgar")
    {
        auto created = conversations->createConversation("talk");
        EXPECT_TRUE(created.has_value());
        for (std::size_t i = 0; i < count; ++i) {
            // Positions count from 0 but the texts from 1, so position 5 reads "turn 6". Even
            // positions are the user's.
            conversation::Turn turn { Uuid::random(), created->id, i % 2 == 0 ? Role::user : Role::assistant, "turn " + std::to_string(i + 1) };
            if (agentAt == i)
                turn.agentId = std::string(agent);
            // Rising times give the turns a definite order. Turns added later by a test need a
            // larger time to come last.
            turn.createdAt = 1000.0 + static_cast<double>(i);
            EXPECT_TRUE(conversations->appendTurn(turn).has_value());
            // The list keeps growing across calls; a test that makes a second conversation and
            // indexes into the list has to clear it first.
            turnIds.push_back(turn.id.text());
        }
        return created->id;
    }

    void appendUserTurn(const Uuid& conversationId, std::string content, double createdAt)
    {
        conversation::Turn turn { Uuid::random(), conversationId, Role::user, std::move(content) };
        turn.createdAt = createdAt;
        ASSERT_TRUE(conversations->appendTurn(turn).has_value());
    }

    // Members are destroyed in reverse order, so both stores go before the bus, the model, the
    // clock and the directories declared above them.
    kiv::test::TempDir data;
    kiv::test::TempDir continuity;
    ManualClock clock { "2026-01-05T09:30:00Z" };
    ScriptedModel model;
    conversation::TurnEventBus turnEvents;
    std::unique_ptr<conversation::ConversationStore> conversations;
    std::unique_ptr<ContinuityStores> stores;
    std::vector<std::string> turnIds;
};

TEST_F(ExtractorTest, ShortConversationsGetTheModelFreeDigestForTheirAgent)
{
    // The agent id on the first turn overrides the "vello" passed below: the digest is filed under
    // kolgar.
    auto id = conversationOf(2, 0);
    stores->sessionDigester->digest(id, *conversations, "vello", SessionDigester::Depth::byTurnCount);
    EXPECT_TRUE(model.prompts.empty());
    EXPECT_EQ(stores->workingState->currentDigest("kolgar"), "We were just talking about: turn 1");

    auto longOne = conversations->createConversation("long")->id;
    // 250 characters in all. The line break becomes a space and the text is cut after 100 + 1 + 96
    // = 197 characters, then gets the ellipsis. No turn here carries an agent id, so the digest
    // goes to the agent passed in.
    appendUserTurn(longOne, std::string(100, 'x') + "\n" + std::string(149, 'y'), 1);
    stores->sessionDigester->digest(longOne, *conversations, "vello", SessionDigester::Depth::byTurnCount);
    auto digest = *stores->workingState->currentDigest("vello");
    EXPECT_EQ(digest, "We were just talking about: " + std::string(100, 'x') + " " + std::string(96, 'y') + "…");
}

TEST_F(ExtractorTest, ModelDigestsKeepOnlyFactsQuotedFromTheUser)
{
    auto id = conversations->createConversation("plans")->id;
    // The odd spacing and capitals are there for the quote check: the model's "we ship Friday"
    // must still be recognised as the user's words.
    appendUserTurn(id, "We   SHIP friday, and the rest later", 1);
    appendUserTurn(id, "Also I live in Lyon", 2);
    appendUserTurn(id, "that's all", 3);
    // Two of the five lines survive... the moon base was never said and the prose line has no
    // FACT: prefix. A lower-case prefix and curly quotation marks are both accepted.
    model.reply = "FACT: User said \"we ship Friday\"\nFACT: User invented \"the moon base\"\nprose\nfact: User lives \u201Cin Lyon\u201D";
    stores->sessionDigester->digest(id, *conversations, "vello", SessionDigester::Depth::byTurnCount);
    ASSERT_EQ(model.prompts.size(), 1u);
    EXPECT_THAT(model.prompts[0], StartsWith("You are extracting user-stated facts"));
    // The prompt carries the user's text with its spacing intact; only the comparison of quotes
    // evens it out.
    EXPECT_THAT(model.prompts[0], HasSubstr("User messages from this conversation:\nUSER: We   SHIP friday, and the rest later\nUSER: Also"));
    EXPECT_TRUE(model.prompts[0].ends_with("USER: that's all\n\nOutput (FACT: lines or exactly NONE):"));
    EXPECT_EQ(stores->workingState->currentDigest("vello"), "User mentioned: User said \"we ship Friday\"; User lives \u201Cin Lyon\u201D");

    // A reply of NONE, no reply, or a digest that trips the backstop leave it alone.
    for (std::optional<std::string> reply : { std::optional<std::string>(" none "), std::optional<std::string>(), std::optional<std::string>("FACT: User keeps \"the rest later\" in config.json") }) {
        // The last reply does quote the user correctly. It is "config.json" that gives it away,
        // the kind of token containsConfabulationShapedTokens looks for, and the earlier digest
        // then stays in place.
        model.reply = reply;
        stores->sessionDigester->digest(id, *conversations, "vello", SessionDigester::Depth::byTurnCount);
        EXPECT_EQ(stores->workingState->currentDigest("vello"), "User mentioned: User said \"we ship Friday\"; User lives \u201Cin Lyon\u201D");
    }
}

TEST(SessionDigesterRules, FactValidation)
{
    std::vector<std::string> users { "we   SHIP\tFriday now", "short" };
    struct Case {
        std::string output;
        std::vector<std::string> facts;
    };
    // A quote must be present in a user message and long enough: "sho" is part of "short" but too
    // brief, while the five letters of "SHORT" pass. Of six valid facts the first five are kept,
    // in reply order.
    const std::vector<Case> cases {
        { "NONE.", {} },
        { "FACT: said \"we ship friday\"", { "said \"we ship friday\"" } },
        { "FACT: one mark \" only", {} },
        { "FACT: tiny \"sho\"", {} },
        { "FACT: said \"SHORT\"", { "said \"SHORT\"" } },
        { "NARRATIVE: \"we ship friday\"", {} },
        { "FACT:1 \"short\"\nFACT:2 \"short\"\nFACT:3 \"short\"\nFACT:4 \"short\"\nFACT:5 \"short\"\nFACT:6 \"short\"", { "1 \"short\"", "2 \"short\"", "3 \"short\"", "4 \"short\"", "5 \"short\"" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionDigester::extractAndValidateFacts(c.output, users), c.facts) << c.output;
    EXPECT_EQ(SessionDigester::composeDigest({ "a", "b" }), "User mentioned: a; b");
}

TEST(SessionDigesterRules, ConfabulationShapedTokens)
{
    for (std::string_view text : { "User has a MacBook", "see notes.json", "uses `ls`", "in /usr/local", "keeps ~/Projects", "waits 5min",
             "the mcp SERVER", "the CC\u2194CC link" })
        EXPECT_TRUE(SessionDigester::containsConfabulationShapedTokens(text)) << text;
    // Near misses of the list above: a slash between words is no path, and a number with a space
    // before its unit is not "5min".
    for (std::string_view text : { "User mentioned: we ship Friday", "and/or", "5 minutes" })
        EXPECT_FALSE(SessionDigester::containsConfabulationShapedTokens(text)) << text;
}

TEST_F(ExtractorTest, EpisodeTaggerNeedsSixTurnsAndGroundsRowsInTheTranscript)
{
    model.reply = R"({"rows":[]})";
    stores->episodeTagger->tag(conversationOf(5), *conversations, "vello");
    EXPECT_TRUE(model.prompts.empty());
    // Drops the five ids of the short conversation, so that turnIds[5] below means the sixth turn
    // of the long one.
    turnIds.clear();

    // The transcript shows the last 40 of 45 turns, so index 0 is turn 6 and index 39 is turn 45.
    // The agent id sits on turn 4, outside that window, and still decides that the rows belong to
    // kolgar.
    auto id = conversationOf(45, 3);
    // Six rows, two kept. Dropped are the unknown kind, the blank summary, the weight given as a
    // string and the weight of 3. A weight of 15 is lowered to 10.
    model.reply = "```json\n"
                  R"({"rows":[{"kind":"in_joke","summary":" the duck ","weight":7.0,"turn_indices":[0,99,-1,0]},)"
                  R"({"kind":"joke","summary":"skipped","weight":8},{"kind":"ritual","summary":"  ","weight":8},)"
                  R"({"kind":"ritual","summary":"string weight","weight":"8"},{"kind":"tempo","summary":"too light","weight":3},)"
                  R"({"kind":"origin","summary":"capped","weight":15,"turn_indices":"nope"}]})"
                  "\n```";
    stores->episodeTagger->tag(id, *conversations, "vello");
    ASSERT_EQ(model.prompts.size(), 1u);
    EXPECT_THAT(model.prompts[0], StartsWith("You are reviewing a conversation between Vello (an AI inside Kiv) and her user (Ada Lovelace) for moments"));
    EXPECT_THAT(model.prompts[0], HasSubstr("Transcript:\n[0] assistant: turn 6\n[1] user: turn 7"));
    EXPECT_TRUE(model.prompts[0].ends_with("[39] user: turn 45\n\nJSON:"));

    auto rows = stores->relationalLedger->rows("kolgar", "brenn");
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> summaries { rows[0].summary, rows[1].summary };
    EXPECT_THAT(summaries, testing::UnorderedElementsAre("the duck", "capped"));
    // The rows are looked up by summary, so the test does not depend on the order the ledger
    // returns.
    const auto& duck = rows[0].summary == "the duck" ? rows[0] : rows[1];
    const auto& capped = rows[0].summary == "capped" ? rows[0] : rows[1];
    // The conversation id comes first, then the turns. Indices 99 and -1 are skipped, and the
    // repeated 0 stays repeated: both point to turn 6, the first one in the transcript.
    EXPECT_THAT(duck.evidencePointers, ElementsAre(id.text(), turnIds[5], turnIds[5]));
    EXPECT_EQ(capped.weight, 10);
    // A turn_indices value that is not a list costs the row its turn pointers, not its place.
    EXPECT_THAT(capped.evidencePointers, ElementsAre(id.text()));
}

TEST(EpisodeTaggerRules, RepliesThatAreNotRowsAddNothing)
{
    for (std::string_view reply : { "", "I found nothing", R"({"rows":{}})", R"({"rows":[1]})", R"([])" })
        EXPECT_TRUE(EpisodeTagger::parseRows(reply, "C", { "T" }).empty()) << reply;
    auto cut = EpisodeTagger::parseRows(R"({"rows":[{"kind":"tempo","summary":"s","weight":7,"turn_indices":[2,99,-1]}]})", "C",
        { "T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9" });
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_THAT(cut[0].evidencePointers, ElementsAre("C", "T2"));
}

TEST_F(ExtractorTest, GoalExtractorAppliesChangesInReplyOrderAndOnlyOncePerReading)
{
    // Three turns are too few to ask the model; the four of the next conversation are enough.
    stores->goalExtractor->extract(conversationOf(3), *conversations, "vello");
    EXPECT_TRUE(model.prompts.empty());

    auto id = conversationOf(4);
    // Order matters here: the first change creates the shed that the decision then names, in other
    // capitals. Six changes leave two projects and one decision; the last one gives its project
    // under "name" instead of "project" and is not recorded.
    model.reply = R"({"changes":[
        {"type":"upsert","name":" Garden Shed ","brief":" A shed. ","status":"in_progress"},
        {"type":"status_change","name":"Unknown thing","status":"shipped"},
        {"type":"decision","project":"garden SHED","summary":"no windows"},
        {"type":"Upsert","name":"Capital U"},
        {"type":"upsert","name":"Odd status","status":"someday"},
        {"type":"decision","name":"Garden Shed","summary":"wrong key"}]})";
    stores->goalExtractor->extract(id, *conversations, "vello");
    ASSERT_EQ(model.prompts.size(), 1u);
    // Nothing is stored yet, so the list of known projects is a placeholder; the second prompt
    // below carries the real names.
    EXPECT_THAT(model.prompts[0], HasSubstr("create new only if no match):\n(none yet)\n\nOutput schema:"));
    EXPECT_TRUE(model.prompts[0].ends_with("[3] assistant: turn 4\n\nJSON:"));

    auto projects = stores->trajectory->projects("vello", 10);
    ASSERT_EQ(projects.size(), 2u);
    const auto& shed = projects[0].name == "Garden Shed" ? projects[0] : projects[1];
    EXPECT_EQ(shed.status, TrajectoryStore::Status::inProgress);
    EXPECT_EQ(shed.brief, "A shed.");
    EXPECT_EQ(shed.lastConversationId, id.text());
    ASSERT_EQ(shed.decisions.size(), 1u);
    EXPECT_EQ(shed.decisions[0].summary, "no windows");

    // Read again, unchanged: the model is not asked and nothing repeats.
    stores->goalExtractor->extract(id, *conversations, "vello");
    EXPECT_EQ(model.prompts.size(), 1u);
    // Grown by a turn: asked again with the known names; the same decision is not recorded twice.
    appendUserTurn(id, "and one more thing", 5000);
    stores->goalExtractor->extract(id, *conversations, "vello");
    ASSERT_EQ(model.prompts.size(), 2u);
    EXPECT_THAT(model.prompts[1], HasSubstr("(match by name when proposing transitions or decisions; create new only if no match):\n"));
    EXPECT_THAT(model.prompts[1], HasSubstr("Garden Shed"));
    // Summing over both projects checks the total, whichever of them comes first.
    EXPECT_EQ(stores->trajectory->projects("vello", 10)[0].decisions.size() + stores->trajectory->projects("vello", 10)[1].decisions.size(), 1u);
}

TEST_F(ExtractorTest, GoalExtractorShowsTheLastFiftyTurnsCutToFiveHundredCharacters)
{
    // 59 turns and the long one make 60. The last 50 begin with turn 11, which becomes index 0,
    // and the long turn becomes index 49.
    auto id = conversationOf(59);
    appendUserTurn(id, std::string(600, 'z'), 9000);
    stores->goalExtractor->extract(id, *conversations, "vello");
    ASSERT_EQ(model.prompts.size(), 1u);
    EXPECT_THAT(model.prompts[0], HasSubstr("Transcript:\n[0] user: turn 11\n"));
    EXPECT_TRUE(model.prompts[0].ends_with("[49] user: " + std::string(500, 'z') + "…\n\nJSON:"));
}

TEST(GoalExtractorRules, ReplyParsing)
{
    // An empty optional means the reply could not be read, which differs from a readable reply
    // with no changes, the empty list below. One element that is not an object rejects the whole
    // reply, including the valid change before it.
    EXPECT_FALSE(GoalExtractor::parse("not json"));
    EXPECT_FALSE(GoalExtractor::parse(R"({"changes":[{"type":"upsert","name":"a"},3]})"));
    EXPECT_FALSE(GoalExtractor::parse(R"({"other":[]})"));
    EXPECT_EQ(GoalExtractor::parse(R"({"changes":[]})")->size(), 0u);
    auto fenced = GoalExtractor::parse("```json\n{\"changes\":[{\"type\":\"status_change\",\"name\":\"X\",\"status\":\"blocked\"}]}\n```");
    ASSERT_TRUE(fenced);
    ASSERT_EQ(fenced->size(), 1u);
    // std::get throws if the parsed change holds another alternative, so this line checks the kind
    // of change as well as its fields.
    EXPECT_EQ(std::get<GoalExtractor::StatusChange>((*fenced)[0]), (GoalExtractor::StatusChange { "X", TrajectoryStore::Status::blocked }));
}

} // namespace
} // namespace kiv::memory::test
