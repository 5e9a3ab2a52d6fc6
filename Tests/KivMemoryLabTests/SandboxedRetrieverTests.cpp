// The sandboxes over fixture sets: the word tokenizer, the two rankings and
// their fusion, vectors that cannot be scored, and the graph variant built
// once and agreeing with brute force on a well-separated set.

#include "KivMemoryLab/HNSWSandboxedRetriever.h"
#include "KivMemoryLab/MemoryEvalRunner.h"
#include "KivMemoryLab/SandboxedRetriever.h"
#include "KivVectorIndex/HNSWIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace kiv::memorylab {
namespace {

// Checks the retrievers on small vectors whose ranking can be worked out by hand, so the expected
// ids follow from arithmetic. A test builds fixtures, passes a callback that turns the question
// text into a vector, and compares the ids that come back. Where one retriever is tried with
// several weights, setKnobs changes it in place, so the order of those lines matters. The graph
// and brute-force retrievers share one callback, so both search with the same question vector.
const SandboxKnobs standardKnobs { 60, 1, 1, 3 };
const HNSWSandboxedRetriever::Knobs standardGraphKnobs { 60, 1, 1, 3, 64, HNSWSandboxedRetriever::FusionMode::rrf };

// Questions name their vector: "v<i>" embeds as fixture i's direction.
std::vector<double> basis(std::size_t dimension, std::size_t axis, double lean = 0)
{
    // The lean fills the other axes and so lowers the cosine: basis(4, 0, 0.3) is {1, 0.3, 0.3,
    // 0.3} and scores 1/sqrt(1.27), about 0.89, against basis(4, 0).
    std::vector<double> values(dimension, lean);
    values[axis % dimension] = 1;
    return values;
}

TEST(SandboxTokenizerTest, WordsOfTwoCharactersOrOfANonLatinScriptAreKept)
{
    // One-letter Latin words and single digits drop out, while repeats stay in text order. "x-ray"
    // splits at the hyphen, loses its "x" and leaves "ray".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases {
        { "a b cat \xe7\x8c\xab x", { "cat", "\xe7\x8c\xab" } },
        { "Where is my dentist?", { "where", "is", "my", "dentist" } },
        { "x-ray, X-RAY", { "ray", "ray" } },
        { "paris paris 7 42", { "paris", "paris", "42" } },
        { "Caf\xc3\xa9 \xe2\x80\x94 na\xc3\xafve", { "caf\xc3\xa9", "na\xc3\xafve" } },
        { " , . ! ", {} },
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(tokenize(text), words) << text;
}

TEST(SandboxedRetrieverTest, CosineAndWordRankingsAreFusedByReciprocalRank)
{
    // By cosine: 1, 2, 3 ... ; by words ("garden"): 3 (two of two), 2, then 1.
    const std::vector<SandboxFixture> fixtures {
        { 1, "garden", basis(4, 0) },
        { 2, "garden gate", basis(4, 0, 0.3) },
        { 3, "garden garden tools", basis(4, 1) },
    };
    SandboxedRetriever retriever(fixtures, standardKnobs, [](std::string_view) { return basis(4, 0); });
    EXPECT_EQ(retriever.vectorRankedIDs(basis(4, 0), 10), (std::vector<std::int64_t> { 1, 2, 3 }));
    // Repeating a word, in the question or in a fixture, earns nothing extra. All three fixtures
    // hold "garden", so they tie and come out in ascending id.
    EXPECT_EQ(retriever.keywordRankedIDs("garden garden", 10), (std::vector<std::int64_t> { 1, 2, 3 }));
    auto keyword = keywordScoredIDs(wordsOf(fixtures), "garden gate tools", 10);
    ASSERT_EQ(keyword.size(), 3u);
    // Fixture 2 matches "garden" and "gate", two of three question words. Fixture 3 also reaches
    // 2/3 with "garden" and "tools", so the lower id wins the tie; fixture 1 has 1/3.
    EXPECT_EQ(keyword[0], (ScoredID { 2, 2.0 / 3 }));

    // 1/61 + 1/63 for the item first by cosine and third by words.
    auto fused = rrfFuse({ 5, 6, 7 }, { 8, 9, 5 }, 60, 1, 1, 10);
    EXPECT_EQ(fused.front(), 5);
    // Ranks count from one, so first place adds 1/(60+1) and third place 1/(60+3). The sum is
    // about twice the 1/61 that 8 gets for leading a single list.
    const double expected = 1.0 / 61 + 1.0 / 63;
    EXPECT_NEAR(expected, 0.03227, 0.00001);
    EXPECT_TRUE(rrfFuse({ 5 }, { 5 }, 60, 1, 1, 0).empty());

    // 1 is first by cosine and second by words, 2 the other way round: the
    // heavier word weight decides.
    EXPECT_EQ(retriever.retrieve("garden gate", 2), (std::vector<std::int64_t> { 1, 2 }));
    // With equal weights both items score 1/61 + 1/62 and the lower id goes first. With word
    // weight 2, item 2 gets 1/62 + 2/61 = 0.04892 and item 1 gets 1/61 + 2/62 = 0.04865, so they
    // swap.
    retriever.setKnobs({ 60, 1, 2, 3 });
    EXPECT_EQ(retriever.retrieve("garden gate", 2), (std::vector<std::int64_t> { 2, 1 }));
    EXPECT_TRUE(retriever.retrieve("garden", 0).empty());
}

TEST(SandboxedRetrieverTest, VectorsThatCannotBeScoredAreSkippedAndCounted)
{
    const std::vector<SandboxFixture> fixtures {
        { 1, "alpha", basis(4, 0) },
        { 2, "beta", std::vector<double> { 1, 0, 0 } },
        { 3, "gamma", std::vector<double> { NAN, 0, 0, 1 } },
        { 4, "delta", basis(4, 3) },
        { 5, "beta words only", std::nullopt },
    };
    SandboxedRetriever retriever(fixtures, standardKnobs, [](std::string_view) { return std::vector<double> { 1, 0, 0, 0 }; });
    // The three-dimensional vector and the one holding NaN count as skipped. Fixture 5 has no
    // vector at all, which is allowed and not counted.
    EXPECT_EQ(retriever.skippedFixtures(), 2);
    // Fixture 4 is at a right angle to the question and still listed: a cosine of 0 is a valid
    // score, not a miss.
    EXPECT_EQ(retriever.vectorRankedIDs({ 1, 0, 0, 0 }, 10), (std::vector<std::int64_t> { 1, 4 }));
    EXPECT_EQ(retriever.vectorRankedIDs({ 1, 0, 0 }, 10), std::vector<std::int64_t> {});
    // A skipped fixture is still found by its words.
    auto found = retriever.retrieve("beta", 10);
    EXPECT_NE(std::ranges::find(found, 2), found.end());

    auto report = MemoryEvalRunner { 10, "sandbox" }.run({ "c", "1", { { "q", std::nullopt, "alpha", { 1 } } } }, retriever);
    EXPECT_EQ(report.skippedFixtures, 2);
    EXPECT_EQ(report.aggregateRecall1, 1);
}

TEST(SandboxedRetrieverTest, WithoutAQuestionVectorOnlyWordsRank)
{
    const std::vector<SandboxFixture> fixtures { { 1, "the dentist is on Main Street", basis(2, 0) }, { 2, "the bakery", basis(2, 1) } };
    SandboxedRetriever retriever(fixtures, standardKnobs, [](std::string_view) { return std::nullopt; });
    // Fixture 1 shares "is" and "dentist" with the question. Fixture 2 shares no word and is left
    // out rather than ranked last.
    EXPECT_EQ(retriever.retrieve("Where is my dentist?", 5), std::vector<std::int64_t> { 1 });
    EXPECT_EQ(retriever.retrieve("the bakery or the dentist", 5), (std::vector<std::int64_t> { 1, 2 }));
    retriever.setKnobs({ 60, 1, 1, 0 });
    // Both words are single letters, so tokenizing leaves nothing, and with no vector either there
    // is nothing to rank.
    EXPECT_EQ(retriever.retrieve("a I", 5), std::vector<std::int64_t> {});
}

// Fifty well-separated fixtures: random signs in 64 dimensions, so their
// 1-bit codes lie far apart, and a question near each.
std::vector<double> signs(std::uint32_t seed, double jitter)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    std::vector<double> values(64);
    // The noise is drawn even at jitter 0, so one seed gives the same signs with and without
    // jitter. A jitter of 0.3 keeps each value between 0.7 and 1.3 in size, so no sign flips and
    // the cosine to the fixture stays near 0.98.
    for (auto& value : values)
        value = (random() % 2 == 0 ? 1.0 : -1.0) + noise(random);
    return values;
}

std::vector<SandboxFixture> separatedFixtures()
{
    std::vector<SandboxFixture> fixtures;
    // The seed doubles as the id offset, so question "q7" must find id 1007. Its text shares no
    // word with "fixture 7", which leaves the vector to decide.
    for (std::uint32_t index = 0; index < 50; ++index)
        fixtures.push_back({ 1000 + index, "fixture " + std::to_string(index), signs(index, 0) });
    return fixtures;
}

TEST(HNSWSandboxedRetrieverTest, TheGraphIsBuiltOnceAtTheFirstQuestionAndAgreesWithBruteForce)
{
    auto embed = [](std::string_view query) -> std::optional<std::vector<double>> {
        return signs(static_cast<std::uint32_t>(std::stoi(std::string(query.substr(1)))), 0.3);
    };
    HNSWSandboxedRetriever graph(separatedFixtures(), standardGraphKnobs, embed);
    SandboxedRetriever bruteForce(separatedFixtures(), standardKnobs, embed);
    EXPECT_EQ(graph.buildCount(), 0);
    EXPECT_EQ(graph.graph(), nullptr);
    {
        // Two first questions race to trigger the build. The jthreads join at the closing brace,
        // so both are done before the count is read.
        std::jthread first([&] { graph.retrieve("q0", 5); });
        std::jthread second([&] { graph.retrieve("q1", 5); });
    }
    EXPECT_EQ(graph.buildCount(), 1);
    ASSERT_NE(graph.graph(), nullptr);
    EXPECT_EQ(graph.graph()->M(), 32);
    EXPECT_EQ(graph.graph()->efConstruction(), 200);
    EXPECT_EQ(graph.graph()->count(), 50);
    for (int question = 0; question < 50; ++question) {
        const std::string query = "q" + std::to_string(question);
        auto fromGraph = graph.retrieve(query, 5);
        auto fromBruteForce = bruteForce.retrieve(query, 5);
        // Taking front() of an empty list is undefined, so an empty answer stops the test here.
        // Only first places are compared, as an approximate graph search may order the rest
        // differently.
        ASSERT_FALSE(fromGraph.empty()) << query;
        EXPECT_EQ(fromGraph.front(), fromBruteForce.front()) << query;
        EXPECT_EQ(fromGraph.front(), 1000 + question) << query;
    }
    EXPECT_EQ(graph.buildCount(), 1);
}

TEST(HNSWSandboxedRetrieverTest, ConvexFusionAndTheKnobsForm)
{
    const std::vector<SandboxFixture> fixtures { { 1, "lonely words", basis(8, 0) }, { 2, "other", std::nullopt } };
    auto knobs = standardGraphKnobs;
    knobs.fusion = HNSWSandboxedRetriever::FusionMode::convex;
    knobs.vectorWeight = 2;
    HNSWSandboxedRetriever retriever(fixtures, knobs, [](std::string_view) { return basis(8, 0); });
    // Each ranking holds one hit, which normalizes to 1. The vector weight of 2 against the word
    // weight of 1 then puts fixture 1 ahead of the word match.
    EXPECT_EQ(retriever.retrieve("other", 5), (std::vector<std::int64_t> { 1, 2 }));
    // A lone score has no spread to divide by, so it becomes 1 instead of 0/0.
    EXPECT_EQ(minMaxNormalize({ { 1, 0.4 } }), (std::vector<ScoredID> { { 1, 1.0 } }));
    EXPECT_EQ(minMaxNormalize({ { 1, 0.5 }, { 2, 1.0 }, { 3, 0.0 } }), (std::vector<ScoredID> { { 1, 0.5 }, { 2, 1.0 }, { 3, 0.0 } }));

    for (auto mode : { HNSWSandboxedRetriever::FusionMode::rrf, HNSWSandboxedRetriever::FusionMode::convex }) {
        knobs.fusion = mode;
        EXPECT_EQ(hnswKnobsFromJson(toJson(knobs)).value(), knobs);
    }
    auto unknown = toJson(knobs);
    unknown["fusion"] = "sum";
    EXPECT_FALSE(hnswKnobsFromJson(unknown));
    EXPECT_EQ(sandboxKnobsFromJson(toJson(standardKnobs)).value(), standardKnobs);
    EXPECT_TRUE(HNSWSandboxedRetriever({}, standardGraphKnobs, {}).retrieve("anything", 5).empty());
}

} // namespace
} // namespace kiv::memorylab
