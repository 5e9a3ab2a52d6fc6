#include "KivMemory/Vector/BM25Index.h"
#include "KivMemory/Vector/PorterStemmer.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

TEST(PorterStemmerTests, StemsTheReferenceVectors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "caresses", "caress" }, { "ponies", "poni" }, { "agreed", "agre" }, { "plastered", "plaster" },
        { "hopping", "hop" }, { "filing", "file" }, { "happy", "happi" }, { "relational", "relat" },
        { "conditional", "condit" }, { "generalization", "gener" }, { "adoption", "adopt" },
        { "controlling", "control" }, { "probate", "probat" }, { "hopefulness", "hope" },
        // The two step-2 rules of the reference implementation that the paper lacks.
        { "visibly", "visibl" }, { "archaeology", "archaeolog" },
        { "caress", "caress" }, { "feed", "feed" }, { "running", "run" }, { "falling", "fall" },
    };
    for (const auto& [word, stem] : cases)
        EXPECT_EQ(PorterStemmer::stem(word), stem) << word;
}

TEST(BM25IndexTests, HasTheStandardParametersAndStopwords)
{
    BM25Index index;
    EXPECT_EQ(index.k1(), 1.2);
    EXPECT_EQ(index.b(), 0.75);
    EXPECT_EQ(BM25Index::stopwords().size(), 114u);
}

TEST(BM25IndexTests, TokenizesOnLettersAndNumbersWithoutStopwords)
{
    EXPECT_EQ(BM25Index::tokenize("The runner's running ran"), (std::vector<std::string> { "runner", "run", "ran" }));
    // Two-character tokens stay unstemmed, one-character ones go.
    EXPECT_EQ(BM25Index::tokenize("ai 3d x-ray"), (std::vector<std::string> { "ai", "3d", "rai" }));
    // Letters outside ASCII are letters; the text is lower-cased first.
    EXPECT_EQ(BM25Index::tokenizeRaw("Élodie's café—Zürich"), (std::vector<std::string> { "élodie", "café", "zürich" }));
}

TEST(BM25IndexTests, AsciiTextTokenizesAsTheUnicodePathDoes)
{
    // A trailing dash outside ASCII sends the same text down the ICU path,
    // and adds no token of its own.
    for (std::string text : { "The QUICK brown_fox jumped: over 42 lazy-dogs!", "line one\r\nline\ttwo\x01three", "it's THE snake_case AND camelCase",
             "R2D2 a1 9 x86-64 ---", "" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BM25Index::tokenize(text), BM25Index::tokenize(text + " \u2014"));
    }
}

TEST(BM25IndexTests, RanksByBm25AndCountsRepeatedQueryWords)
{
    BM25Index index;
    index.build({ { 1, "swimming in the lake every morning" }, { 2, "running shoes for the marathon" }, { 3, "morning coffee and morning runs" } });
    auto hits = index.search("running", 10);
    ASSERT_EQ(hits.size(), 2u);
    // "runs" and "running" share the stem run; with one occurrence each, the
    // shorter document (3 terms against 4) ranks first.
    EXPECT_EQ(hits[0].id, 2);
    EXPECT_EQ(hits[1].id, 3);
    auto once = index.search("lake", 10);
    auto twice = index.search("lake lake", 10);
    ASSERT_EQ(once.size(), 1u);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_DOUBLE_EQ(twice[0].score, 2 * once[0].score);
    EXPECT_TRUE(index.search("running", 0).empty());
    EXPECT_TRUE(index.search("the of", 5).empty());
}

TEST(BM25IndexTests, EmptyBuildAndIncrementalChanges)
{
    BM25Index index;
    index.build({});
    EXPECT_EQ(index.totalDocs(), 0);
    EXPECT_EQ(index.avgDocLength(), 1.0);
    EXPECT_TRUE(index.search("anything", 5).empty());

    index.addEntry(7, "quantum entanglement");
    index.addEntry(8, "classical mechanics");
    EXPECT_EQ(index.totalDocs(), 2);
    EXPECT_EQ(index.search("quantum", 5).front().id, 7);
    index.removeEntry(7);
    EXPECT_FALSE(index.hasTerm("quantum"));
    EXPECT_FALSE(index.hasCachedIdf("quantum"));
    EXPECT_TRUE(index.search("quantum", 5).empty());
    EXPECT_EQ(index.totalDocs(), 1);
}

} // namespace
} // namespace kiv::memory
