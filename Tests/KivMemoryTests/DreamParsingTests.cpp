// How the dreaming passes read what a model answers and what they show it.

#include "KivMemory/Consolidation/DreamSynthesis.h"
#include "KivMemory/Consolidation/RadazurDream.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

namespace kiv::memory {
namespace {

// The second argument does not steer the parsing here: it is copied into each insight as its
// source.
TEST(DreamSynthesisParsingTest, FencedBareAndUnclosedRepliesReadAlike)
{
    const std::string object = R"({"connections": [{"text": "What if the two projects share a shed?", "importance": 0.8}]})";
    const std::vector<DreamInsight> expected { { "What if the two projects share a shed?", 0.8, "leap" } };
    // The four wrappings are a fence with a language tag, a plain fence between prose, a fence
    // that is never closed, and no fence at all with stray whitespace.
    for (const auto& reply : { "```json\n" + object + "\n```", "Here:\n```\n" + object + "\n```\nbye", "```json\n" + object, "  " + object + "\n" })
        EXPECT_EQ(DreamSynthesis::parseDreamInsights(reply, "leap"), expected) << reply;
    EXPECT_TRUE(DreamSynthesis::parseDreamInsights("no json here", "leap").empty());
    // This is valid JSON, but the top level has to be an object with a list under a known key.
    EXPECT_TRUE(DreamSynthesis::parseDreamInsights("[]", "leap").empty());
}

TEST(DreamSynthesisParsingTest, KeysLengthsAndImportanceBounds)
{
    // "connections" wins over "goals" whatever was asked; "goals" is read when it is the only list.
    auto both = nlohmann::json { { "connections", { { { "text", "0123456789" } } } }, { "goals", { { { "text", "a goal text here" } } } } };
    // The reply is read as "solve" and still takes the "connections" list. Its text has exactly
    // ten characters, the shortest length that is accepted.
    auto read = DreamSynthesis::parseDreamInsights(both.dump(), "solve");
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0].text, "0123456789");
    EXPECT_EQ(read[0].source, "solve");

    // An empty importance means that the item is expected to be dropped.
    struct Case {
        nlohmann::json item;
        std::optional<double> importance;
    };
    // Importance is clamped to 0.5 through 0.95, so 1.3 becomes 0.95 and 0.2 becomes 0.5. A
    // missing or non-numeric value becomes 0.7 and does not cost the item, whereas a text that is
    // too short or not a string does.
    const std::vector<Case> cases {
        { { { "text", "ten chars!" }, { "importance", 1.3 } }, 0.95 },
        { { { "text", "ten chars!" }, { "importance", 0.2 } }, 0.5 },
        { { { "text", "ten chars!" }, { "importance", "high" } }, 0.7 },
        { { { "text", "ten chars!" } }, 0.7 },
        { { { "text", "nine char" }, { "importance", 0.9 } }, std::nullopt },
        { { { "text", 12 } }, std::nullopt },
        // Ten user-perceived characters, far more bytes.
        { { { "text", "ééééééééé🙂" } }, 0.7 },
    };
    for (const auto& item : cases) {
        auto insights = DreamSynthesis::parseDreamInsights(nlohmann::json { { "goals", { item.item } } }.dump(), "solve");
        if (!item.importance) {
            EXPECT_TRUE(insights.empty()) << item.item.dump();
            continue;
        }
        ASSERT_EQ(insights.size(), 1U) << item.item.dump();
        EXPECT_EQ(insights[0].importance, *item.importance) << item.item.dump();
    }

    // Thirty acceptable items are cut to the cap for one reply. "critiques" is a third key under
    // which a list is found.
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 30; ++i)
        many.push_back({ { "text", "insight number " + std::to_string(i) } });
    EXPECT_EQ(DreamSynthesis::parseDreamInsights(nlohmann::json { { "critiques", many } }.dump(), "leap").size(), DreamSynthesis::kMaxInsightsPerReply);
}

TEST(DreamSynthesisParsingTest, NearCopiesOfKeptProposalsAreDropped)
{
    // Tokens are lower-cased, the umlaut included, and split at punctuation, so "bike-shed" gives
    // two. "the", "and" and "ab" are left out and therefore cannot add to an overlap.
    EXPECT_EQ(DreamSynthesis::normalizeTokens("The GARDEN, the bike-shed and Ölfässer: 1234 ab"),
        (std::set<std::string> { "garden", "bike", "shed", "ölfässer", "1234" }));

    // Ten distinct tokens, so each shared token is worth 0.1 of the overlap.
    const std::vector<std::string> accepted { "alpha beta gamma delta epsilon zeta theta iota kappa lambda" };
    std::vector<DreamInsight> insights {
        // 8 of the 10 kept tokens, whatever the case: above 0.7, dropped.
        { "Alpha beta gamma delta epsilon zeta theta iota, plus more words", 0.7, "leap" },
        // Exactly 0.7: kept.
        { "alpha beta gamma delta epsilon zeta theta mango peach lemon", 0.7, "leap" },
        { "Completely different thought about taxes", 0.7, "solve" },
    };
    // The first insight shares 8 tokens. Measured against the union of both texts that would be 8
    // / 13, about 0.62, and it would stay, so the share must not be taken of the union. The second
    // shares 7 of 10, and the limit itself does not drop it.
    auto kept = DreamSynthesis::filterOutAcceptedProposals(insights, accepted);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].text, insights[1].text);
    EXPECT_EQ(kept[1].source, "solve");
    // With nothing accepted so far there is nothing to resemble, and all three stay.
    EXPECT_EQ(DreamSynthesis::filterOutAcceptedProposals(insights, {}).size(), 3U);
}

TEST(RadazurDreamParsingTest, CitedIdsAreReadLeniently)
{
    auto insights = RadazurDream::parseInsights(
        "Sure!\n```json\n" + nlohmann::json::array({ { { "title", "T" }, { "body", "" }, { "source_fact_ids", nlohmann::json::parse(R"([12, 13.9, "14", 1e30, -2.5])") } },
                                         { { "title", "No ids" }, { "body", "B" }, { "source_fact_ids", "12" } },
                                         { { "title", 5 }, { "body", "skipped" } } })
                                 .dump()
        + "\n```");
    // The item with a numeric title is skipped alone, while an empty body is accepted.
    ASSERT_EQ(insights.size(), 2U);
    // Fractions are cut toward zero, so 13.9 gives 13 and -2.5 gives -2. The string "14" is
    // skipped, as is 1e30, which does not fit in 64 bits.
    EXPECT_EQ(insights[0].sourceFactIds, (std::vector<std::int64_t> { 12, 13, -2 }));
    // Ids that are not in a list count as no ids, and the insight itself is kept.
    EXPECT_TRUE(insights[1].sourceFactIds.empty());
    // An element that is not an object voids the whole reply, even though the first one is well
    // formed. A bad title costs only its own item.
    EXPECT_TRUE(RadazurDream::parseInsights(R"([{"title": "a", "body": "b"}, 3])").empty());
}

TEST(RadazurDreamParsingTest, BridgeProposals)
{
    // A missing pattern and an empty one are both refused, since pattern is the one field without
    // a default.
    EXPECT_FALSE(RadazurDream::parseProposal("{}", { "a", "b" }).has_value());
    EXPECT_FALSE(RadazurDream::parseProposal(R"({"pattern": ""})", { "a", "b" }).has_value());
    // Prose before the object is skipped. Confidence defaults to 0.5, evidence stays unset, and
    // the cluster names come from the caller and not from the reply.
    auto plain = RadazurDream::parseProposal(R"(Bridge: {"pattern": "Both follow the moon"})", { "garden", "fishing" });
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->confidence, 0.5);
    EXPECT_FALSE(plain->evidence.has_value());
    EXPECT_EQ(plain->bridgesClusters, (std::vector<std::string> { "garden", "fishing" }));
    auto sure = RadazurDream::parseProposal(R"(```{"pattern": "p", "confidence": 2, "evidence": "e"}```)", { "a", "b" });
    ASSERT_TRUE(sure.has_value());
    // Confidence is passed on as the model gave it, with no clamp to 1, unlike the importance of a
    // dream insight.
    EXPECT_EQ(sure->confidence, 2);
    EXPECT_EQ(sure->evidence, "e");
}

TEST(RadazurDreamParsingTest, PromptsShowAtMostEightClustersOfEightAndBridgeTheFirstTwo)
{
    RadazurDream::Clusters clusters;
    // Builds nine clusters, one more than the prompt shows. cat0 holds ids 0 to 11, and each of
    // the others has a single memory whose id is its number times 100.
    for (int c = 0; c < 9; ++c) {
        auto category = "cat" + std::to_string(c);
        for (int i = 0; i < (c == 0 ? 12 : 1); ++i)
            clusters[category].push_back({ c * 100 + i, category, "memory " + std::to_string(c * 100 + i), {} });
    }
    auto prompt = RadazurDream::insightPrompt(clusters);
    EXPECT_NE(prompt.find("Cluster cat7:\n"), std::string::npos);
    EXPECT_EQ(prompt.find("Cluster cat8:"), std::string::npos);
    // Id 7 is the eighth memory of cat0 and the last one shown; ids 8 to 11 are cut.
    EXPECT_NE(prompt.find("  - [id=7] memory 7\n"), std::string::npos);
    EXPECT_EQ(prompt.find("[id=8]"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("\n\nInsights JSON:"));

    auto bridge = RadazurDream::bridgePrompt(clusters);
    EXPECT_NE(bridge.find("Cluster A (cat0):\n  • memory 0\n"), std::string::npos) << bridge;
    // The blank line right after memory 4 shows that the bridge prompt takes five memories from a
    // cluster, fewer than the eight of the insight prompt.
    EXPECT_NE(bridge.find("  • memory 4\n\nCluster B (cat1):\n  • memory 100\n\nIs there a pattern"), std::string::npos) << bridge;
    EXPECT_TRUE(bridge.ends_with("JSON ONLY, no commentary.\n\nBridge:"));
}

} // namespace
} // namespace kiv::memory
