// The runner's metrics on a retriever whose answers are known.

#include "KivMemoryLab/MemoryEvalRunner.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::memorylab {
namespace {

// Answers each question with the ids scripted for it, and records what it was asked.
class ScriptedRetriever final : public MemoryRetriever {
public:
    explicit ScriptedRetriever(std::map<std::string, std::vector<std::int64_t>> answers)
        : m_answers(std::move(answers))
    {
    }

    // The script comes back whole whatever topK says, so the tests can see what the runner does
    // with more ids than it asked for. An unscripted question gets an empty list.
    std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) override
    {
        asked.emplace_back(query, topK);
        auto found = m_answers.find(std::string(query));
        return found == m_answers.end() ? std::vector<std::int64_t> {} : found->second;
    }

    // Kept in call order, so a test can check both the sequence of questions and the topK passed
    // with each.
    std::vector<std::pair<std::string, std::int64_t>> asked;

private:
    std::map<std::string, std::vector<std::int64_t>> m_answers;
};

TEST(MemoryEvalRunnerTest, EachQuestionIsScoredByWhereItsFirstExpectedFactCameBack)
{
    // Each case lists id, category, question and expected ids. The case that expects nothing
    // reuses the question "first", so it gets hits back and still has to score 0.
    const MemoryEvalCorpus corpus { "toy", "3",
        { { "first", "health", "first", { 7 } }, { "third", std::nullopt, "third", { 7 } }, { "miss", std::nullopt, "miss", { 7 } },
            { "fifth", std::nullopt, "fifth", { 7 } }, { "sixth", std::nullopt, "sixth", { 7 } }, { "none expected", std::nullopt, "first", {} },
            { "two expected", std::nullopt, "both", { 3, 1 } } } };
    // Repeats count as places: in 1, 1, 7, 7 the first 7 stands third, giving 1/3. With 3 and 1
    // expected and 1, 2, 3 returned, the 1 in first place decides, whatever the order of the
    // expected ids.
    ScriptedRetriever retriever({ { "first", { 7, 1 } }, { "third", { 1, 1, 7, 7 } }, { "miss", { 1, 2 } }, { "fifth", { 1, 2, 3, 4, 7 } },
        { "sixth", { 1, 2, 3, 4, 5, 7 } }, { "both", { 1, 2, 3 } } });
    const MemoryEvalRunner runner { 5, "baseline" };
    auto report = runner.run(corpus, retriever);

    struct Expected {
        bool recall1;
        bool recall5;
        double mrr;
    };
    const std::vector<Expected> expected { { true, true, 1 }, { false, true, 1.0 / 3 }, { false, false, 0 }, { false, true, 0.2 },
        { false, false, 1.0 / 6 }, { false, false, 0 }, { true, true, 1 } };
    // Fatal on purpose, because the loop below indexes both lists.
    ASSERT_EQ(report.cases.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(report.cases[index].recall1, expected[index].recall1) << index;
        EXPECT_EQ(report.cases[index].recall5, expected[index].recall5) << index;
        EXPECT_DOUBLE_EQ(report.cases[index].mrr, expected[index].mrr) << index;
        // The runner uses a real clock here, so only the sign of the duration can be checked.
        EXPECT_GE(report.cases[index].durationMs, 0.0);
    }
    // Beyond topK the hit still counts, and every returned id is kept.
    EXPECT_EQ(report.cases[4].returnedIds.size(), 6u);
    EXPECT_EQ(report.cases[0].category, "health");
    // All seven cases are in the divisor, including the one that expects nothing. Two hit first,
    // four hit within five, and the reciprocal ranks add up to 2.7, so the MRR is about 0.386.
    EXPECT_DOUBLE_EQ(report.aggregateRecall1, 2.0 / 7);
    EXPECT_DOUBLE_EQ(report.aggregateRecall5, 4.0 / 7);
    EXPECT_DOUBLE_EQ(report.aggregateMRR, (1 + 1.0 / 3 + 0.2 + 1.0 / 6 + 1) / 7);
    EXPECT_EQ(report.corpusName, "toy");
    EXPECT_EQ(report.corpusVersion, "3");
    EXPECT_EQ(report.topK, 5);
    EXPECT_EQ(report.label, "baseline");
    EXPECT_EQ(report.skippedFixtures, std::nullopt);
    // One call a case, even for the case with nothing expected, which could have been scored
    // without asking.
    ASSERT_EQ(retriever.asked.size(), 7u);
    EXPECT_EQ(retriever.asked[1], (std::pair<std::string, std::int64_t> { "third", 5 }));
}

TEST(MemoryEvalRunnerTest, AnEmptyCorpusGivesZeroAggregates)
{
    ScriptedRetriever retriever({});
    const auto before = time::Clock::now();
    // With no cases the averages would be 0 divided by 0; they must be plain zeros, not NaN.
    auto report = MemoryEvalRunner { 10, std::nullopt }.run({ "empty", "1", {} }, retriever);
    EXPECT_TRUE(report.cases.empty());
    EXPECT_EQ(report.aggregateRecall1, 0);
    EXPECT_EQ(report.aggregateRecall5, 0);
    EXPECT_EQ(report.aggregateMRR, 0);
    EXPECT_EQ(report.aggregateLatencyMs, 0);
    EXPECT_GE(report.timestamp, before);
    EXPECT_EQ(report.topK, 10);
    EXPECT_TRUE(retriever.asked.empty());
}

} // namespace
} // namespace kiv::memorylab
