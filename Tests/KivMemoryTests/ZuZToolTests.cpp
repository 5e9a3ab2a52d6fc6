/*
 * Calls the memory tools by name with JSON arguments and checks both the exact text handed back
 * and what was asked of the memory index. A call passes through ZuZToolExecutor to
 * ListMemoryIndex, which returns prepared search results, records its arguments and can be told to
 * refuse an add. The fixture shares that index with the executor and fixes the time, so a test
 * prepares the index, runs a tool and then reads the index. The last test checks the tool
 * definitions that describe the arguments to a model.
 */
#include "KivMemory/ZuZ/ZuZToolDefinitions.h"
#include "KivMemory/ZuZ/ZuZToolExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::memory {
namespace {

// The memory index the tools talk to is built elsewhere; this one keeps its
// memories in a list and records what the tools asked of it.
class ListMemoryIndex final : public ZuZMemoryIndex {
public:
    std::vector<IndexEntry> entries;
    // Returned by both kinds of search, whatever the query or window, so a test sets it before the
    // call.
    std::vector<IndexSearchResult> searchResults;
    std::vector<int64_t> removed;
    std::vector<std::pair<int64_t, double>> confidences;
    std::optional<std::pair<time::TimePoint, time::TimePoint>> window;
    // Starts at -1, which tells "no search yet" from a requested count.
    int64_t lastTopK { -1 };
    AgentRole lastRole { AgentRole::directUser };
    bool declineAdds { false };
    bool storeFails { false };

    std::vector<IndexSearchResult> hybridSearch(const std::string&, int64_t topK, AgentRole role) override
    {
        lastTopK = topK;
        lastRole = role;
        auto results = searchResults;
        // Cuts the prepared list as a search limit would; temporalSearch below returns it whole.
        if (static_cast<int64_t>(results.size()) > topK)
            results.resize(static_cast<size_t>(topK));
        return results;
    }
    std::vector<IndexEntry> loadedEntries() override { return entries; }
    AddResult addWithEntitiesReporting(const std::string& text, const std::string& category, const std::string& source, double importance,
        const std::vector<std::string>& entityNames, time::TimePoint timestamp) override
    {
        // This refusal is tested first, so a test that wants storeFails to take effect must clear
        // declineAdds.
        if (declineAdds)
            return std::unexpected(AddRefusal { AddRefusal::Reason::emptyText, "the memory's text is empty." });
        if (storeFails)
            return std::unexpected(AddRefusal { AddRefusal::Reason::storeBusy, "vectors.db is locked; close it there and try again" });
        IndexEntry entry;
        // Ids follow from the list's length, so the first add to an empty index gets 1.
        entry.id = static_cast<int64_t>(entries.size()) + 1;
        entry.text = text;
        entry.category = category;
        entry.source = source;
        entry.timestamp = timestamp;
        entry.importance = importance;
        entry.entities = entityNames;
        entries.push_back(entry);
        return entry.id;
    }
    WriteResult updateConfidence(int64_t id, double confidence) override
    {
        confidences.emplace_back(id, confidence);
        return 1;
    }
    WriteResult removeBatch(const std::vector<int64_t>& ids) override
    {
        removed.insert(removed.end(), ids.begin(), ids.end());
        // Reports as many removals as ids were passed and leaves the entries alone; tests look at
        // the recorded ids instead.
        return static_cast<int64_t>(ids.size());
    }
    std::vector<IndexSearchResult> temporalSearch(time::TimePoint from, time::TimePoint to, int64_t topK,
        const std::optional<std::vector<std::string>>&) override
    {
        window = { from, to };
        lastTopK = topK;
        return searchResults;
    }
};

IndexSearchResult hit(int64_t id, std::string text, double score)
{
    IndexSearchResult result;
    result.id = id;
    result.text = std::move(text);
    result.category = "fact";
    // Printed with one decimal, 0.75 shows as 0.8 in the replies.
    result.importance = 0.75;
    result.score = score;
    return result;
}

IndexEntry tagged(int64_t id, std::vector<std::string> entities)
{
    IndexEntry entry;
    entry.id = id;
    entry.entities = std::move(entities);
    return entry;
}

struct ZuZToolTest : testing::Test {
    // Declared before the executor, which takes a share of it when it is built. The test keeps its
    // own share to inspect the index after a call.
    std::shared_ptr<ListMemoryIndex> index = std::make_shared<ListMemoryIndex>();
    time::TimePoint now = time::parseIso8601("2026-06-15T12:00:00Z").value();
    // The clock callback reads the member at each call, so the executor sees the fixture's time as
    // it stands then.
    ZuZToolExecutor tools { index, [this] { return now; } };
};

// What a refused call tells the model; it is a failed call, never a reply.
std::string refusal(const Expected<std::string>& outcome)
{
    // A call that went through yields its reply behind a marker, so a comparison with a refusal
    // fails and shows what was answered.
    return outcome ? "not refused: " + *outcome : outcome.error().message;
}

TEST_F(ZuZToolTest, UnknownNamesIncludingCaseVariantsAreNamedBack)
{
    EXPECT_EQ(refusal(tools.execute("zuz_unknown", nlohmann::json::object())), "Unknown ZuZ tool: zuz_unknown");
    EXPECT_EQ(refusal(tools.execute("ZUZ_RECALL", nlohmann::json::object())), "Unknown ZuZ tool: ZUZ_RECALL");
}

TEST_F(ZuZToolTest, RecallListsHitsOrSaysNothingMatched)
{
    // Finding nothing is an ordinary reply and not a refused call.
    EXPECT_EQ(tools.execute("zuz_recall", { { "query", "tea" } }), "The Library has no scrolls matching: tea");
    index->searchResults = { hit(1, "Likes green tea", 0.876), hit(2, "Drinks it at 4pm", 0.5) };
    EXPECT_EQ(tools.execute("zuz_recall", { { "query", "tea" }, { "top_k", "3" }, { "agent_role", "Kolgar" } }),
        "📜 Duzoroz od Urevozadad — 2 scrolls found:\n\n[1] (fact, importance: 0.8, score: 0.88)\nLikes green tea\n\n"
        "[2] (fact, importance: 0.8, score: 0.50)\nDrinks it at 4pm");
    // The top_k was sent as the string "3" and does not take effect: the index is asked for 10.
    EXPECT_EQ(index->lastTopK, 10);
    EXPECT_EQ(index->lastRole, AgentRole::kolgar);
    // Although directUser is a role the enum has, naming it in the arguments does not grant it;
    // the search runs as vello.
    tools.execute("zuz_recall", { { "query", "tea" }, { "agent_role", "directUser" } });
    EXPECT_EQ(index->lastRole, AgentRole::vello);
}

TEST_F(ZuZToolTest, TeachEchoesTheFirstHundredCharactersAndStoresTheWholeText)
{
    // Two different letters make the cut visible: the echo may hold only the 100 a's, while the
    // stored text keeps the 50 b's.
    std::string text(100, 'a');
    text += std::string(50, 'b');
    EXPECT_EQ(tools.execute("zuz_teach", { { "text", text }, { "entities", { "Ana" } } }),
        "📜 Scroll added to the Library: \"" + std::string(100, 'a') + "\"");
    ASSERT_EQ(index->entries.size(), 1u);
    EXPECT_EQ(index->entries[0].text, text);
    EXPECT_EQ(index->entries[0].source, "agent_taught");
    EXPECT_EQ(index->entries[0].category, "fact");
    EXPECT_DOUBLE_EQ(index->entries[0].importance, 0.7);
    EXPECT_EQ(index->entries[0].entities, std::vector<std::string> { "Ana" });
    EXPECT_EQ(index->entries[0].timestamp, now);
    // The confidence is not part of the add. It is set by a second call that uses the id the add
    // returned.
    EXPECT_EQ(index->confidences, (std::vector<std::pair<int64_t, double>> { { 1, 0.9 } }));

    EXPECT_EQ(refusal(tools.execute("zuz_teach", nlohmann::json::object())), "Cannot teach an empty scroll.");
    index->declineAdds = true;
    // This refusal gets a fixed message, whereas a store failure passes the store's own reason on,
    // as the last case shows.
    EXPECT_EQ(refusal(tools.execute("zuz_teach", { { "text", "   " } })), "Failed to add scroll — is Ollama running?");
    index->declineAdds = false;
    index->storeFails = true;
    auto unstored = tools.execute("zuz_teach", { { "text", "Ana takes her tea black" } });
    // Must be an assertion that ends the test, because error() may not be read when the call
    // succeeded.
    ASSERT_FALSE(unstored) << "a memory the store could not keep is an error, never a reply the agent reads as kept";
    EXPECT_EQ(unstored.error().message, "Failed to add scroll: vectors.db is locked; close it there and try again");
}

TEST_F(ZuZToolTest, TeachStoresOnlyTheCategoriesItsSchemaOffersAndRefusesAnotherWithTheList)
{
    EXPECT_EQ(tools.execute("zuz_teach", { { "text", "Ana takes her tea black" }, { "category", "preference" } }),
        "📜 Scroll added to the Library: \"Ana takes her tea black\"");
    const std::string refusedList = "\": the category is one of fact, preference, instruction, person, project, event.";
    // The refused category is quoted up to 40 characters: the tag takes 38, so only "Te" of "Tea2"
    // remains. The 100000-character case shows that the message stays short however long the
    // argument is.
    EXPECT_EQ(refusal(tools.execute("zuz_teach", { { "text", "Tea at four" }, { "category", "<img src=\"http://127.0.0.1:9/cat.png\">Tea2" } })),
        "Cannot teach a scroll in the category \"<img src=\"http://127.0.0.1:9/cat.png\">Te" + refusedList);
    EXPECT_EQ(refusal(tools.execute("zuz_teach", { { "text", "Tea at four" }, { "category", "Fact" } })),
        "Cannot teach a scroll in the category \"Fact" + refusedList);
    EXPECT_EQ(refusal(tools.execute("zuz_teach", { { "text", "Tea at four" }, { "category", std::string(100000, 'x') } })),
        "Cannot teach a scroll in the category \"" + std::string(40, 'x') + refusedList);
    // Only the first call stored anything; the three refused ones left no entry.
    ASSERT_EQ(index->entries.size(), 1u);
    EXPECT_EQ(index->entries[0].category, "preference");

    auto schema = ZuZToolDefinitions::definition("zuz_teach").value()["function"]["parameters"]["properties"]["category"]["enum"];
    // The enum in the schema has to match the list in the refusal, or a model would be offered a
    // category that the tool turns down.
    EXPECT_EQ(schema, nlohmann::json({ "fact", "preference", "instruction", "person", "project", "event" }));
}

TEST_F(ZuZToolTest, ForgetRemovesOnlyCloseHitsAndListsEachOne)
{
    EXPECT_EQ(refusal(tools.execute("zuz_forget", { { "query", "" } })), "What should the Library forget? Provide a query.");
    // Scores decide what goes: 0.9 and 0.5 are close enough, 0.2 is not. The 90-character text is
    // listed by its first 80, and the dots follow even a short one.
    index->searchResults = { hit(7, std::string(90, 'x'), 0.9), hit(8, "short", 0.5), hit(9, "unrelated", 0.2) };
    EXPECT_EQ(tools.execute("zuz_forget", { { "query", "x" } }),
        "📜 Removed 2 scrolls from the Library matching: x\n  - " + std::string(80, 'x') + "...\n  - short...");
    EXPECT_EQ(index->removed, (std::vector<int64_t> { 7, 8 }));
    EXPECT_EQ(index->lastTopK, 5);

    index->removed.clear();
    index->searchResults = { hit(9, "unrelated", 0.2) };
    EXPECT_EQ(tools.execute("zuz_forget", { { "query", "x" } }), "No matching scrolls found for: x");
    // A weak hit alone must not lead to any removal, even though the search did return it.
    EXPECT_TRUE(index->removed.empty());
}

TEST_F(ZuZToolTest, EntitiesCountsNamesExactlyAndListsAtMostFifty)
{
    EXPECT_EQ(tools.execute("zuz_entities", nlohmann::json::object()), "The Library has no tagged entities yet.");
    index->entries = { tagged(1, { "Ana", "Bo" }), tagged(2, { "Ana", "ana" }) };
    std::string reply = tools.execute("zuz_entities", nlohmann::json::object()).value();
    // Ana, Bo and ana make three, because names that differ in case are counted apart.
    EXPECT_EQ(reply.substr(0, reply.find("\n\n")), "📜 Duzoroz od Urevozadad — Known Entities (3):");
    // The blank line in front of the match proves that Ana, with the most mentions, heads the
    // list.
    EXPECT_NE(reply.find("\n\nAna (2 mentions)\n"), std::string::npos) << reply;

    index->entries.clear();
    for (int i = 0; i < 60; ++i)
        index->entries.push_back(tagged(i, { "name" + std::to_string(i) }));
    reply = tools.execute("zuz_entities", nlohmann::json::object()).value();
    EXPECT_NE(reply.find("Known Entities (60)"), std::string::npos);
    // The heading gives the full 60, but only 50 names are listed: two line breaks end the
    // heading, and 49 separate the 50 names.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 2 + 49);
}

TEST_F(ZuZToolTest, TimelineWindowsEndNowAndUnknownRangesMeanAWeek)
{
    // The unknown range is repeated in the reply as given, while the window falls back to seven
    // days.
    EXPECT_EQ(tools.execute("zuz_timeline", { { "range", "decade" } }), "No scrolls found in the decade timeline.");
    ASSERT_TRUE(index->window);
    EXPECT_EQ(index->window->second, now);
    EXPECT_EQ(index->window->first, now - std::chrono::hours(24 * 7));
    EXPECT_EQ(index->lastTopK, 20);

    tools.execute("zuz_timeline", { { "range", "today" } });
    // The start of the day depends on the machine's time zone, so the expected value comes from
    // the same helper and not from a fixed string.
    EXPECT_EQ(index->window->first, time::startOfLocalDay(now));
    tools.execute("zuz_timeline", { { "range", "year" } });
    // A loose bound, so that it holds for a year of 365 days as well as for one of 366.
    EXPECT_LT(index->window->first, now - std::chrono::hours(24 * 364));

    index->searchResults = { hit(1, "Met Ana", 1) };
    std::string reply = tools.execute("zuz_timeline", { { "range", "week" } }).value();
    EXPECT_EQ(reply.substr(0, reply.find("\n\n")), "📜 Duzoroz od Urevozadad — Timeline (week):");
    // Only the end of the line is compared; the bracketed part before it is left open.
    EXPECT_TRUE(reply.ends_with("] (fact) Met Ana")) << reply;
}

TEST(ZuZToolDefinitionsTest, EachToolHasItsEnvelopeAndOnlyExactNamesAnswer)
{
    for (auto name : ZuZToolDefinitions::toolNames) {
        auto definition = ZuZToolDefinitions::definition(name);
        // Stops the test before the definition is dereferenced below.
        ASSERT_TRUE(definition) << name;
        EXPECT_EQ(definition->at("type"), "function");
        EXPECT_EQ(definition->at("function").at("name"), name);
        EXPECT_EQ(definition->at("function").at("parameters").at("type"), "object");
    }
    EXPECT_FALSE(ZuZToolDefinitions::definition("ZUZ_RECALL"));
    auto entities = ZuZToolDefinitions::definition("zuz_entities")->at("function").at("parameters");
    // The two tools differ on purpose here: entities has no "required" key at all, timeline has
    // one with an empty array.
    EXPECT_FALSE(entities.contains("required"));
    EXPECT_EQ(ZuZToolDefinitions::definition("zuz_timeline")->at("function").at("parameters").at("required"), nlohmann::json::array());
}

} // namespace
} // namespace kiv::memory
