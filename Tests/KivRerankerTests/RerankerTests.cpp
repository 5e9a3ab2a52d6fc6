/*
 * Checks the rerankers against a local HTTP server with scripted replies. Each takes a query,
 * candidates and a top count, and returns candidate ids. The tests compare the ids, the requests
 * that were sent, and what comes back when the server fails or gives an odd answer. One test also
 * has the reranker start a process, with a small shell script as the server program.
 */
#include "KivReranker/LlamaServerReranker.h"
#include "KivReranker/OllamaListwiseReranker.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <future>

namespace kiv::reranker {
namespace {

using kiv::test::ScriptedReply;

// Ids start at 100, so a result that held positions instead of ids would be noticed.
std::vector<RerankCandidate> candidates(int count)
{
    std::vector<RerankCandidate> list;
    for (int index = 0; index < count; ++index)
        list.push_back({ 100 + index, "doc " + std::to_string(index) });
    return list;
}

ScriptedReply jsonReply(int status, const nlohmann::json& body)
{
    return { status, { { "Content-Type", "application/json" } }, body.dump() };
}

// Both paths lead nowhere, so with these options the reranker can use the test server but cannot
// start one of its own. The test that needs a start replaces them.
LlamaServerReranker::Options serverAt(const kiv::test::TestHttpServer& server)
{
    LlamaServerReranker::Options options;
    options.port = server.port();
    options.llamaServerPath = "/nonexistent/llama-server";
    options.modelPath = "/nonexistent/model.gguf";
    return options;
}

TEST(RerankerTest, IdentityKeepsTheFirstTopK)
{
    IdentityReranker identity;
    EXPECT_EQ(identity.rerank("q", candidates(5), 2), (std::vector<std::int64_t> { 100, 101 }));
}

TEST(LlamaServerRerankerTest, SortsByScoreAndDropsIndicesOutOfRange)
{
    kiv::test::TestHttpServer server;
    server.reply("GET", "/health", jsonReply(200, { { "status", "ok" } }));
    server.reply("POST", "/v1/rerank", jsonReply(200, nlohmann::json::parse(R"({"results":[{"index":2,"relevance_score":0.9},
        {"index":0,"relevance_score":0.9},{"index":7,"relevance_score":0.99},{"index":-1,"relevance_score":1}]})")));
    LlamaServerReranker reranker(serverAt(server));
    // Indices 7 and -1 have the best scores but match none of the three candidates and are
    // dropped. The two scores of 0.9 keep the order of the reply, so 102 comes before 100.
    // Candidate 101 was not in the reply and is not added, which leaves two ids although three
    // were asked for.
    EXPECT_EQ(reranker.rerank("which", candidates(3), 3), (std::vector<std::int64_t> { 102, 100 }));
    auto sent = nlohmann::json::parse(server.requests().back().body);
    EXPECT_EQ(sent, nlohmann::json::parse(R"({"query":"which","documents":["doc 0","doc 1","doc 2"],"top_n":3})"));

    server.reply("POST", "/v1/rerank", jsonReply(500, nlohmann::json::object()));
    // An HTTP error falls back to the first candidates in input order.
    EXPECT_EQ(reranker.rerank("which", candidates(3), 2), (std::vector<std::int64_t> { 100, 101 }));
    server.reply("POST", "/v1/rerank", jsonReply(200, { { "results", nlohmann::json::array() } }));
    // A valid reply without results is an answer, not a failure, so it gives an empty list and no
    // fallback.
    EXPECT_TRUE(reranker.rerank("which", candidates(3), 2).empty());
    EXPECT_TRUE(reranker.rerank("which", {}, 2).empty());
}

TEST(LlamaServerRerankerTest, MissingServerFallsBackToInputOrder)
{
    kiv::test::TestHttpServer server;
    server.reply("GET", "/health", jsonReply(503, nlohmann::json::object()));
    LlamaServerReranker reranker(serverAt(server));
    EXPECT_EQ(reranker.rerank("q", candidates(4), 2), (std::vector<std::int64_t> { 100, 101 }));
}

TEST(LlamaServerRerankerTest, OverlappingCallsStartOneServer)
{
    kiv::test::TempDir folder;
    auto started = folder.file("started");
    auto standIn = folder.file("llama-server");
    // The script adds its arguments as one line to a file and then becomes a long sleep, so it
    // stays alive as a server would. The number of lines in the file is the number of starts.
    ASSERT_TRUE(base::writeFileAtomically(standIn, "#!/bin/sh\necho \"$@\" >> '" + started + "'\nexec sleep 300\n", 0755));
    ASSERT_TRUE(base::writeFileAtomically(folder.file("model.gguf"), "gguf"));
    kiv::test::TestHttpServer server;
    // Healthy once a server has been started.
    server.handle("GET", "/health", [started](const kiv::test::ReceivedRequest&) {
        // Unhealthy until the script has written its file, so a call first sees 503 and has to
        // start the server before it can rank.
        return jsonReply(base::fileExists(started) ? 200 : 503, nlohmann::json::object());
    });
    server.reply("POST", "/v1/rerank", jsonReply(200, nlohmann::json::parse(R"({"results":[{"index":1,"relevance_score":0.5}]})")));
    auto options = serverAt(server);
    options.llamaServerPath = standIn;
    options.modelPath = folder.file("model.gguf");
    LlamaServerReranker reranker(options);

    auto first = std::async(std::launch::async, [&] { return reranker.rerank("q", candidates(2), 2); });
    auto second = std::async(std::launch::async, [&] { return reranker.rerank("q", candidates(2), 2); });
    // The reply ranks only candidate 1. The fallback would give 100 and 101, so getting 101 alone
    // shows that each call waited for the server and used it.
    EXPECT_EQ(first.get(), (std::vector<std::int64_t> { 101 }));
    EXPECT_EQ(second.get(), (std::vector<std::int64_t> { 101 }));
    auto lines = base::readFile(started);
    ASSERT_TRUE(lines);
    // One newline means one start: the second call has to share the server the first one is
    // starting.
    EXPECT_EQ(std::ranges::count(*lines, '\n'), 1) << *lines;
    EXPECT_EQ(*lines, "-m " + options.modelPath + " --reranking --pooling rank --embedding --port " + std::to_string(options.port)
            + " -c 8192 -ngl -1 --log-disable\n");
}

OllamaListwiseReranker listwiseAt(const kiv::test::TestHttpServer& server)
{
    // The model name contains a quotation mark, so a request that did not escape it would not
    // parse as JSON.
    return OllamaListwiseReranker({ server.baseUrl(), "qwen\"2.5", 0, 8192, 400, std::chrono::milliseconds(8000) });
}

TEST(OllamaListwiseRerankerTest, ReadsTheRankingAndAppendsTheUnpicked)
{
    kiv::test::TestHttpServer server;
    server.reply("POST", "/api/generate", jsonReply(200, { { "response", "3, 1" } }));
    auto reranker = listwiseAt(server);
    auto list = candidates(4);
    // Quotes, a line break and a control character in a candidate must also leave the request body
    // valid JSON.
    list[0].text = "a \"quoted\"\nline\x01";
    // The model counts from 1, so "3, 1" means 102 and then 100. The candidates it left out follow
    // in input order, up to the top count.
    EXPECT_EQ(reranker.rerank("q", list, 4), (std::vector<std::int64_t> { 102, 100, 101, 103 }));
    auto body = nlohmann::json::parse(server.requests().back().body);
    EXPECT_EQ(body["model"], "qwen\"2.5");
    EXPECT_EQ(body["options"], nlohmann::json::parse(R"({"temperature":0.0,"num_ctx":8192})"));
    EXPECT_NE(body["prompt"].get<std::string>().find("[1] a \"quoted\"\nline"), std::string::npos);
    // Looks at the raw text because parsed numbers compare by value, where 0 and 0.0 are equal.
    EXPECT_NE(server.requests().back().body.find("\"temperature\":0.0,"), std::string::npos);
}

TEST(OllamaListwiseRerankerTest, ParsesFreeTextAnswers)
{
    struct Case {
        const char* answer;
        int count;
        int topK;
        // No value means that no ranking could be read from the answer, which is not the same as
        // an empty ranking.
        std::optional<std::vector<std::int64_t>> ids;
    };
    // In the first case 2 gives 101, its repeat is ignored, and 9, 0 and 4 lie outside 1 to 3; the
    // unpicked 100 and 102 are added. A number inside a sentence counts, but "[2][1]" with nothing
    // between the brackets does not give a ranking. In the last case the top count of 1 cuts the
    // list.
    for (const auto& example : std::initializer_list<Case> {
             { "[2], [2], 9, 0, 4", 3, 3, std::vector<std::int64_t> { 101, 100, 102 } },
             { "[2][1]", 3, 3, std::nullopt },
             { "I think 2.", 2, 2, std::vector<std::int64_t> { 101, 100 } },
             { "none of them", 3, 3, std::nullopt },
             { "2, 1", 3, 1, std::vector<std::int64_t> { 101 } },
         })
        EXPECT_EQ(OllamaListwiseReranker::parseRanking(example.answer, candidates(example.count), example.topK), example.ids) << example.answer;
}

TEST(OllamaListwiseRerankerTest, PromptCutsQueryAndCandidates)
{
    std::vector<RerankCandidate> list { { 1, std::string(1000, 'c') } };
    auto prompt = OllamaListwiseReranker::buildPrompt(std::string(600, 'q'), list, 400);
    // The newline right after the repeated letter proves the cut: 500 characters of the query, and
    // below, the 400 per candidate passed to buildPrompt.
    EXPECT_NE(prompt.find("Query: " + std::string(500, 'q') + "\n"), std::string::npos);
    EXPECT_NE(prompt.find("[1] " + std::string(400, 'c') + "\n"), std::string::npos);
    EXPECT_TRUE(prompt.starts_with("You are a search relevance judge. Given a query and 1 candidate documents"));
    EXPECT_TRUE(prompt.ends_with("\n\nRanking (most relevant first, comma-separated numbers, no other text):"));
}

} // namespace
} // namespace kiv::reranker
