/*
 * Checks full-text search from query cleaning up to ranked results. User text is stripped of
 * operators and syntax characters, then each remaining word is quoted, so that the search engine
 * sees plain words and requires all of them. The fixture opens a fresh store holding two
 * conversations, and its tests add turns and compare the hits, which carry ids and roles as text.
 */
#include "ConversationTestSupport.h"

#include "KivTestSupport/TempDir.h"

namespace kiv::conversation::test {
namespace {

TEST(ConversationSearchCleaning, DropsSyntaxCharactersAndOperatorWords)
{
    // Operator words go in either letter case, and the gap they leave shrinks to one space. Syntax
    // characters are deleted without a space in their place, so "x+y" becomes the single word
    // "xy". Colons and apostrophes survive here, which is harmless only because matchExpression
    // quotes the words later.
    const std::pair<std::string, std::string> cases[] = {
        { "hello world", "hello world" },
        { "\"exact phrase\"", "exact phrase" },
        { "cats AND dogs", "cats dogs" },
        { "near miss", "miss" },
        { "(foo*)", "foo" },
        { "x+y", "xy" },
        { "AND OR not", "" },
        { "  spaced \t  out  ", "spaced out" },
        { "col:on don't", "col:on don't" },
    };
    for (const auto& [input, cleaned] : cases)
        EXPECT_EQ(ConversationSearch::sanitizeFTSQuery(input), cleaned) << input;
}

TEST(ConversationSearchCleaning, MatchExpressionQuotesEveryWord)
{
    EXPECT_EQ(ConversationSearch::matchExpression("don't stop-now"), "\"don't\" \"stop-now\"");
    // A hyphen inside a word stays, but a word made only of punctuation is dropped. If nothing is
    // left, the expression is empty.
    EXPECT_EQ(ConversationSearch::matchExpression("a - b"), "\"a\" \"b\"");
    EXPECT_EQ(ConversationSearch::matchExpression("- * \"\""), "");
}

class ConversationSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = openStore(dir.path(), bus);
        ASSERT_TRUE(store);
        alpha = store->createConversation("alpha").value().id;
        beta = store->createConversation("beta").value().id;
    }

    // Stores a user turn and returns it for comparison. The clock rises by one for each call, so
    // turns get the distinct creation times 1, 2, 3 and so on.
    Turn add(const Uuid& conversationId, std::string content, std::optional<std::string> agent = std::nullopt)
    {
        auto turn = makeTurn(conversationId, Role::user, std::move(content), ++clock, std::move(agent));
        EXPECT_STORE_OK(store->appendTurn(turn));
        return turn;
    }

    // Members are destroyed in reverse order, so the store goes before the bus it was opened with
    // and the directory holding its file.
    kiv::test::TempDir dir;
    TurnEventBus bus;
    std::unique_ptr<ConversationStore> store;
    Uuid alpha = Uuid::random();
    Uuid beta = Uuid::random();
    double clock = 0;
};

TEST_F(ConversationSearchTest, FindsAWordAndMarksItInTheSnippet)
{
    auto turn = add(alpha, "We walked along the river before dinner.", "atlas");
    add(beta, "Nothing to see here.");
    auto results = store->search("river");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].turnId, turn.id.text());
    EXPECT_EQ(results[0].conversationId, alpha.text());
    EXPECT_EQ(results[0].role, "user");
    EXPECT_EQ(results[0].agentId, "atlas");
    EXPECT_EQ(results[0].content, turn.content);
    EXPECT_EQ(results[0].snippet, "We walked along the →river← before dinner.");
    // FTS5 ranks are negative, and a lower number is a better match.
    EXPECT_LT(results[0].rank, 0.0);
    // The porter stemmer matches other forms of the word.
    EXPECT_EQ(store->search("walking").size(), 1u);
}

TEST_F(ConversationSearchTest, SyntaxInQueriesNeverFailsNorWidensTheMatch)
{
    add(alpha, "the quick brown fox");
    add(alpha, "a quick reply");
    add(alpha, "don't stop-now please");
    add(alpha, "quickly near the end");
    struct Case {
        const char* query;
        size_t hits;
    };
    // "quick" finds the first two turns; "quickly" has another stem and stays out. "quick*" must
    // also give 2, since a working prefix search would find "quickly" as a third. "NEAR(quick
    // fox)" loses its brackets and becomes "NEARquick fox", whose first word is in no turn. "quick
    // OR reply" needs both words, so only the second turn matches.
    const Case cases[] = {
        { "quick", 2 },
        { "\"quick brown\"", 1 },
        { "quick*", 2 },
        { "qui*", 0 },
        { "quick NEAR fox", 1 },
        { "NEAR(quick fox)", 0 },
        { "quick OR reply", 1 },
        { "-", 0 },
        { "quick -", 2 },
        { "quick -brown", 1 },
        { "don't", 1 },
        { "stop-now", 1 },
        { "content:quick", 0 },
        { "100% under_score", 0 },
        { "'", 0 },
        { "   ", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(store->search(c.query).size(), c.hits) << c.query;
}

TEST_F(ConversationSearchTest, FiltersAndPaging)
{
    // Odd values of i, 1 and 3, get the agent "nova", hence the two hits of the agent filter. An
    // empty agent text filters nothing.
    for (int i = 0; i < 5; ++i)
        add(alpha, "apple " + std::string(static_cast<size_t>(i), 'x'), i % 2 ? std::optional<std::string>("nova") : std::nullopt);
    add(beta, "apple pie");
    EXPECT_EQ(store->search("apple").size(), 6u);
    EXPECT_EQ(store->search("apple", alpha).size(), 5u);
    EXPECT_EQ(store->search("apple", std::nullopt, "nova").size(), 2u);
    EXPECT_EQ(store->search("apple", std::nullopt, "").size(), 6u);
    auto all = store->search("apple", alpha, std::nullopt, 10, 0);
    // The last two arguments are limit and offset. Turns 1 to 4 hold two words each and may tie in
    // rank, so the order has to be stable between calls for the page to equal entries 2 and 3 of
    // the full list.
    auto page = store->search("apple", alpha, std::nullopt, 2, 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], all[2]);
    EXPECT_EQ(page[1], all[3]);
    EXPECT_FALSE(all[0].agentId.has_value());
}

TEST_F(ConversationSearchTest, ConversationHitsCountMatchingTurns)
{
    for (int i = 0; i < 3; ++i)
        add(alpha, "budget meeting notes " + std::to_string(i));
    add(beta, "budget");
    add(beta, "unrelated");
    auto hits = store->searchConversations("budget", 10);
    ASSERT_EQ(hits.size(), 2u);
    // Looked up by id because the hits are ordered by best rank, not by conversation.
    std::map<std::string, int64_t> counts;
    for (const auto& hit : hits)
        counts[hit.conversationId] = hit.hitCount;
    EXPECT_EQ(counts[alpha.text()], 3);
    EXPECT_EQ(counts[beta.text()], 1);
    EXPECT_LE(hits[0].bestRank, hits[1].bestRank);
    // "AND" is cleaned away completely, and an empty query gives no hits, not an error.
    EXPECT_TRUE(store->searchConversations("AND", 10).empty());
}

} // namespace
} // namespace kiv::conversation::test
