// The retrieval lab's live retrievers over the running brain's own memory
// index, with the encoder the brain chose (the fall-back one, as no model
// server answers), and the runner scoring them.

#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemoryLab/LiveRetrievers.h"
#include "KivMemoryLab/MemoryEvalRunner.h"
#include "KivReranker/RerankerProvider.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::brain::test {
namespace {

using memorylab::DefaultMemoryRetriever;
using memorylab::MemoryEvalCorpus;
using memorylab::MemoryEvalRunner;

TEST(MemoryLabWiringTest, TheDefaultRetrieverAnswersFromTheBrainsIndexAndTheRunnerScoresIt)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.tokenVerifier = [](const std::string& token) { return token == ownerToken; };
    } });
    const std::vector<std::string> memories {
        "My dentist is Doctor Alvarez on Harbour Street",
        "The bakery on the corner sells rye bread on Saturdays",
        "Our cat Miso sleeps on the radiator every winter",
    };
    for (const auto& text : memories) {
        auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", text } }.dump(), ownerHeader);
        ASSERT_EQ(added.status, 200) << added.raw;
    }
    auto& index = *running.brain->context().memory->vectorMemory->index;
    std::map<std::string, std::int64_t> ids;
    // Beside what the librarians seed an empty library with.
    for (const auto& entry : index.allEntries()) {
        if (std::ranges::find(memories, entry.text) != memories.end())
            ids[entry.text] = entry.id;
    }
    ASSERT_EQ(ids.size(), 3u);

    DefaultMemoryRetriever retriever(index);
    MemoryEvalCorpus corpus { "brain", "1", {} };
    for (const auto& text : memories) {
        auto answered = retriever.retrieve(text, 3);
        ASSERT_FALSE(answered.empty()) << text;
        EXPECT_EQ(answered.front(), ids[text]) << text;
        EXPECT_LE(answered.size(), 3u);
        corpus.cases.push_back({ "q" + std::to_string(corpus.cases.size()), std::nullopt, text, { ids[text] } });
    }

    auto report = MemoryEvalRunner { 10, "baseline" }.run(corpus, retriever);
    EXPECT_EQ(report.aggregateRecall1, 1.0);
    EXPECT_EQ(report.aggregateMRR, 1.0);
    EXPECT_EQ(report.cases.size(), 3u);
    EXPECT_EQ(report.skippedFixtures, std::nullopt);

    // The graph path over the same memories, with and without a reranker
    // (one that keeps the fused order).
    auto& graph = *running.brain->context().memory->vectorMemory->graph;
    graph.ensureBuilt();
    memorylab::RadazurMemoryRetriever radazur(graph, 64);
    memorylab::RadazurRerankedMemoryRetriever reranked(graph, 64, 30, std::make_shared<reranker::IdentityReranker>());
    for (const auto& text : memories) {
        for (memorylab::MemoryRetriever* each : std::initializer_list<memorylab::MemoryRetriever*> { &radazur, &reranked }) {
            auto answered = each->retrieve(text, 3);
            ASSERT_FALSE(answered.empty()) << text;
            EXPECT_EQ(answered.front(), ids[text]) << text;
        }
    }
}

} // namespace
} // namespace kiv::brain::test
