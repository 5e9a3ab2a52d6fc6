// "Kiv" run without a window on a fresh home at the log's default level, its
// local model server a stand-in speaking Ollama's API (without the embedding
// model, as a newcomer's is): one chat turn as a client sends it, then
// SIGTERM. The whole output is held to what a person reading it needs: the
// turn's request line and one line of its own after it, no debug line, this platform's words, and no
// event of the turn lost to a store that was not open yet.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LogLineKinds.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::logasread {
namespace {

constexpr std::string_view chatModel = "gemma4:26b";
constexpr std::uint16_t ollamaPort = 11434;
constexpr std::string_view turnLine = "[ChatStream] turn ";
constexpr std::size_t startLineBudget = 15;

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// A model server with the chat model and without the embedding one, as a
// newcomer's is: one reply to a turn, and the memory's asks answered.
void scriptOneTurn(test::TestHttpServer& ollama)
{
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(chatModel) }));
    ollama.reply("POST", "/api/chat", test::ollama::wholeStream(chatModel, { "Madrid is ", "the capital of Spain." }));
    ollama.reply("POST", "/api/embed", test::ollama::errorReply(404, "model \"nomic-embed-text\" not found, try pulling it first"));
    ollama.reply("POST", "/api/generate",
        { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "model", chatModel }, { "response", "NONE" }, { "done", true }, { "done_reason", "stop" } }.dump() });
}

// A line of a chat turn: the route's own, or the gateway's for its request.
bool beginsATurn(const std::string& line)
{
    return line.find("[ChatStream") != std::string::npos || line.find("[Gateway] POST /v1/chat/stream ") != std::string::npos;
}

bool endsATurn(const std::string& line)
{
    return line.find(turnLine) != std::string::npos;
}

TEST(LogAsReadProgram, AHeadlessStartATurnAndAStopWriteOnlyWhatAPersonNeeds)
{
    test::TestHttpServer ollama;
    scriptOneTurn(ollama);
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    // The paired devices' port is any free one: beside the gateway's, as by
    // default, it may be another test's.
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" } }, {}, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());

    const std::string body = nlohmann::json { { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "What is the capital of Spain?" } } }) } }.dump();
    const auto stream = test::bodyOf(test::roundTrip(port,
        "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body));
    EXPECT_NE(stream.find("the capital of Spain."), std::string::npos) << stream;
    ASSERT_TRUE(program.sawLines(turnLine, 1));
    program.stop();
    EXPECT_TRUE(program.exitedCleanly);

    std::vector<std::string> all;
    {
        std::lock_guard lock(program.linesMutex);
        std::copy_if(program.lines.begin(), program.lines.end(), std::back_inserter(all), [](const std::string& line) { return !line.empty(); });
    }
    // The turn is its request's line, then one line of its own: who
    // answered and how it ended.
    const auto turnStart = std::find_if(all.begin(), all.end(), beginsATurn);
    ASSERT_NE(turnStart, all.end()) << joinedLines(all);
    EXPECT_NE(turnStart->find("[Gateway] POST /v1/chat/stream from "), std::string::npos) << joinedLines(all);
    const auto turnEnd = std::find_if(all.begin(), all.end(), endsATurn);
    ASSERT_NE(turnEnd, all.end()) << joinedLines(all);
    EXPECT_NE(turnEnd->find("[Brain.INFO] [ChatStream] turn answered by gemma4:26b (local) in "), std::string::npos) << *turnEnd;
    const auto ownLines = std::count_if(all.begin(), all.end(), [](const std::string& line) { return line.find("[ChatStream") != std::string::npos; });
    EXPECT_EQ(ownLines, 1) << joinedLines(all);
    for (const auto& line : all) {
        EXPECT_EQ(line.find("DEBUG"), std::string::npos) << line;
        for (const auto word : { "Bonjour", "macOS", "AppKit", "launchd", "this Mac" })
            EXPECT_EQ(line.find(word), std::string::npos) << "another platform's word: " << line;
        EXPECT_EQ(line.find("no LLM backend available"), std::string::npos) << "untrue while the model server answers: " << line;
        EXPECT_EQ(line.find("it is not open"), std::string::npos) << "a request reached a store before the start opened it: " << line;
    }
    // A request is answered only once the start has opened everything.
    const auto online = std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find(RunningProgram::gatewayLine) != std::string::npos; });
    for (const auto* started : { "Pairing TLS port" })
        EXPECT_LT(std::find_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(started) != std::string::npos; }), online)
            << started << "\n" << joinedLines(all);
    // The stop names the limit it keeps, the one quitting promises.
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find("(timeout: 10s)") != std::string::npos; }), all.end())
        << joinedLines(all);
    // Before the first turn, at most the budget, each of a kind a person needs;
    // after it, the turn's, the stop's and a start's late ones.
    const std::vector<std::string> beforeTurn(all.begin(), turnStart);
    EXPECT_LE(beforeTurn.size(), startLineBudget) << joinedLines(beforeTurn);
    EXPECT_EQ(joinedLines(test::linesOfNoKind(beforeTurn, test::startLineKinds())), "") << "lines no person needs at the start";
    auto everyKind = test::startLineKinds();
    everyKind.insert(everyKind.end(), test::turnAndStopLineKinds().begin(), test::turnAndStopLineKinds().end());
    EXPECT_EQ(joinedLines(test::linesOfNoKind({ turnStart, all.end() }, everyKind)), "") << "lines no person needs after the start";
}

// No outside caller grows the log at the speed it sends: past a short burst,
// its request lines are counted into one line a second that names where
// they came from.
TEST(LogAsReadProgram, TwoThousandOutsideRequestsWriteFewerThanTwoHundredLines)
{
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" } }, {}, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());
    const auto linesBefore = [&] {
        std::lock_guard lock(program.linesMutex);
        return program.lines.size();
    }();
    constexpr int requests = 2000;
    int answered = 0;
    for (int i = 0; i < requests; ++i)
        answered += test::roundTrip(port, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 200") ? 1 : 0;
    EXPECT_EQ(answered, requests);
    // The count of the last second is told once that second is over.
    ASSERT_TRUE(program.sawLines(" not written one by one: ", 1));
    program.stop();
    std::vector<std::string> written;
    {
        std::lock_guard lock(program.linesMutex);
        written.assign(program.lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), program.lines.end());
    }
    const auto gatewayLines = std::count_if(written.begin(), written.end(), [](const std::string& line) { return line.find("[Gateway] ") != std::string::npos; });
    EXPECT_LT(gatewayLines, 200) << joinedLines(written);
    const auto folded = std::find_if(written.begin(), written.end(), [](const std::string& line) { return line.find(" not written one by one: ") != std::string::npos; });
    ASSERT_NE(folded, written.end());
    EXPECT_NE(folded->find(" from 127.0.0.1"), std::string::npos) << *folded;
    // Every request is told: one by one or in a count.
    long told = 0;
    static const std::regex count(R"(\[Gateway\] (\d+) more requests? not written one by one)");
    for (const auto& line : written) {
        std::smatch match;
        if (line.find("[Gateway] GET /v1/health from ") != std::string::npos)
            ++told;
        else if (std::regex_search(line, match, count))
            told += std::stol(match[1].str());
    }
    EXPECT_EQ(told, requests) << joinedLines(written);
}

// Past the same burst, what the turns did is folded as their request lines
// are: by how each ended and where it came from, in one line a second.
TEST(LogAsReadProgram, SixtyTurnsForAnAgentThatDoesNotExistAndAHundredEmptyBodiesAreEachToldOnTheirOwnLineOrInACount)
{
    test::TestHttpServer ollama;
    scriptOneTurn(ollama);
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" } }, {}, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());
    const auto post = [port](const std::string& body) {
        return test::roundTrip(port, "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    const std::string ghost = nlohmann::json { { "agentId", "ghost" }, { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "What is the capital of Spain?" } } }) } }.dump();
    // Ten at a time: one address holds no more chat streams than that at once.
    constexpr int ghostTurns = 60;
    constexpr int emptyBodies = 100;
    std::atomic<int> answered { 0 };
    for (int batch = 0; batch < ghostTurns / 10; ++batch) {
        std::vector<std::jthread> callers;
        for (int i = 0; i < 10; ++i)
            callers.emplace_back([&] { answered += post(ghost).find("the capital of Spain.") != std::string::npos ? 1 : 0; });
    }
    EXPECT_EQ(answered.load(), ghostTurns);
    for (int i = 0; i < emptyBodies; ++i)
        EXPECT_TRUE(post("{}").starts_with("HTTP/1.1 400"));
    struct Told {
        long oneByOne = 0;
        long counted = 0;
        std::vector<std::string> foldedLines;
    };
    const auto toldSoFar = [&] {
        static const std::regex count(R"(\[ChatStream\] (\d+) more turns? not written one by one: )");
        Told told;
        std::lock_guard lock(program.linesMutex);
        for (const auto& line : program.lines) {
            std::smatch match;
            if (line.find(turnLine) != std::string::npos) {
                ++told.oneByOne;
            } else if (std::regex_search(line, match, count)) {
                told.counted += std::stol(match[1].str());
                told.foldedLines.push_back(line);
            }
        }
        return told;
    };
    // The last count is told once its second is over.
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    Told told = toldSoFar();
    while (told.oneByOne + told.counted < ghostTurns + emptyBodies && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        told = toldSoFar();
    }
    program.stop();
    std::vector<std::string> written;
    {
        std::lock_guard lock(program.linesMutex);
        written = program.lines;
    }
    const auto [oneByOne, counted, foldedLines] = toldSoFar();
    EXPECT_EQ(oneByOne + counted, ghostTurns + emptyBodies) << joinedLines(written);
    EXPECT_LT(oneByOne, 60) << joinedLines(written);
    const auto folded = joinedLines(foldedLines);
    EXPECT_NE(folded.find("from 127.0.0.1 answered by gemma4:26b (local); no agent \"ghost\" exists, so vello answered"), std::string::npos) << folded;
    EXPECT_NE(folded.find("from 127.0.0.1 refused: the body does not decode"), std::string::npos) << folded;
}

// The memory over a model server that answers without the embedding model,
// as a newcomer's does: it keeps and finds memories with the built-in
// encoder, says so once, naming the pull, and asks the server for nothing it
// would refuse, so no line of switching encoders back and forth is written.
TEST(LogAsReadProgram, AServerWithoutTheEmbeddingModelLeavesTheMemoryOnTheFallbackSaidOnce)
{
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(chatModel) }));
    ollama.reply("POST", "/api/embed", test::ollama::errorReply(404, "model \"nomic-embed-text\" not found, try pulling it first"));
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    constexpr std::string_view token = "fallback-memory-secret";
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" }, { "KIV_GATEWAY_TOKEN", std::string(token) } }, {},
        R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());
    const auto post = [&](std::string_view target, const nlohmann::json& body) {
        const auto text = body.dump();
        return nlohmann::json::parse(test::bodyOf(test::roundTrip(port,
                                         "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(token)
                                             + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: "
                                             + std::to_string(text.size()) + "\r\n\r\n" + text)),
            nullptr, false);
    };
    constexpr std::string_view memory = "My bicycle is the green one chained by the bakery";
    const auto added = post("/v1/memory/add", { { "text", memory }, { "category", "fact" } });
    EXPECT_NE(added.value("status", ""), "failed") << added.dump();
    const auto found = post("/v1/memory/search", { { "query", "where is my green bicycle" }, { "top_k", 5 } });
    const auto results = found.value("results", nlohmann::json::array());
    EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const nlohmann::json& hit) { return hit.value("text", "") == memory; }))
        << found.dump();
    program.stop();

    std::vector<std::string> all;
    {
        std::lock_guard lock(program.linesMutex);
        all = program.lines;
    }
    const auto holding = [&](std::string_view text) {
        return std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(holding("Embedding encoder: the built-in fallback — Ollama at http://127.0.0.1:11434 has no nomic-embed-text; `ollama pull nomic-embed-text`"), 1)
        << joinedLines(all);
    for (const auto* swing : { "answers again", "switching to the built-in fallback", "Embedding failed", "MemoryIndex: encoder now", "Migration:" })
        EXPECT_EQ(holding(swing), 0) << swing << "\n" << joinedLines(all);
    const auto requests = ollama.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& request) { return request.target == "/api/embed"; }), 0)
        << "a call the server refuses for its missing model";
}

// A request is answered only once the start has opened everything: the
// steps' own lines, debug lines that a verbose run shows, all come before
// the port's. And every line a verbose start, a turn (with the memory's
// work on it) and the quit write, debug lines too, reads in the one style,
// so a line added later outside it fails here at any level.
TEST(LogAsReadProgram, AVerboseStartOpensEveryStepBeforeItsPortAndItsEveryLineReadsInTheOneStyle)
{
    test::TestHttpServer ollama;
    scriptOneTurn(ollama);
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "1" } }, {},
        R"({"kiv.mesh.runtimeEnabled":true,"kiv.mesh.port":0,"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());
    const auto body = nlohmann::json { { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "What is the capital of Spain?" } } }) } }.dump();
    const auto stream = test::bodyOf(test::roundTrip(port,
        "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body));
    EXPECT_NE(stream.find("the capital of Spain."), std::string::npos) << stream;
    ASSERT_TRUE(program.sawLines(turnLine, 1));
    program.stop();
    EXPECT_TRUE(program.exitedCleanly);
    std::vector<std::string> all;
    {
        std::lock_guard lock(program.linesMutex);
        std::copy_if(program.everyLine.begin(), program.everyLine.end(), std::back_inserter(all), [](const std::string& line) { return !line.empty(); });
    }
    const auto online = std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find(RunningProgram::gatewayLine) != std::string::npos; });
    ASSERT_NE(online, all.end()) << joinedLines(all);
    for (const auto* started : { "[StreamStore] ", "[MemoryRouter] exchange intake ready", "Loaded 2 agents" })
        EXPECT_LT(std::find_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(started) != std::string::npos; }), online)
            << started << "\n" << joinedLines(all);
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.starts_with("[Brain.DEBUG] "); }), all.end())
        << "a verbose run without a debug line\n" << joinedLines(all);
    for (const auto& line : all)
        EXPECT_TRUE(test::readsInTheOneStyle(line)) << "not \"[Brain.LEVEL] [Area] text\": " << line;
}

} // namespace
} // namespace kiv::logasread

namespace kiv::logasread {
namespace {

// The check the program's lines are held to, on the ways a line has left the style.
TEST(LogAsReadProgram, TheStyleCheckRefusesEachWayALineLeavesTheOneStyle)
{
    const std::pair<std::string, bool> cases[] {
        { "[Brain.ERROR] [Brain] port 1984 is already in use", true },
        { "[Brain.DEBUG] [ChatStreamRoute.resolve] resolved persona id=vello", true },
        { "[Brain.ERROR] [Kiv] Brain: port 1984 is already in use", false },
        { "[Brain.ERROR] [ai.qavo.Kiv] open failed — healing and retrying with fresh DB", false },
        { "[Brain.DEBUG] [PairingListener/debug] the TLS listener stopped", false },
        { "[Brain.INFO] [Mesh] [Mesh.listener] state=ready", false },
        { "[Brain.INFO] Voice: no session bus", false },
        { "Kiv started", false },
    };
    for (const auto& [line, inStyle] : cases)
        EXPECT_EQ(test::readsInTheOneStyle(line), inStyle) << line;
}

// A line about the model server other than a turn's own (the request, its
// route and its end, which name their cause).
bool aboutTheModelServer(const std::string& line)
{
    for (const auto* ofATurn : { "[Gateway] ", "[ChatStream] turn " })
        if (line.find(ofATurn) != std::string::npos)
            return false;
    for (const auto* word : { "Ollama", "11434", "model server", "mbedding", "/api/" })
        if (line.find(word) != std::string::npos)
            return true;
    return false;
}

// Headless, nothing listening where the local model server should be, and
// no turn asked: through the memory's first passes (its first tide comes
// two minutes after the start) the log says once that the server is
// missing, whichever part meets it first, and no line carries the
// transport's words or a part's code name.
TEST(LogAsReadProgram, AHeadlessStartWithNoModelServerSaysSoInOneLineThroughTheFirstFourMinutes)
{
    // The port taken in turn with the other tests that want it, and left unbound.
    test::PortTurn turn(ollamaPort, test::LoopbackRelay::kDefaultPatience);
    ASSERT_TRUE(turn.heldBy().empty()) << "another test held 127.0.0.1:11434 throughout: " << turn.heldBy();
    const auto started = std::chrono::steady_clock::now();
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" } }, {}, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    constexpr auto observed = std::chrono::seconds(240);
    std::this_thread::sleep_until(started + observed);
    program.stop();
    EXPECT_TRUE(program.exitedCleanly);

    std::vector<std::string> all;
    {
        std::lock_guard lock(program.linesMutex);
        all = program.everyLine;
    }
    std::vector<std::string> missing;
    std::copy_if(all.begin(), all.end(), std::back_inserter(missing), aboutTheModelServer);
    ASSERT_EQ(missing.size(), 1u) << joinedLines(all);
    EXPECT_TRUE(missing.front().starts_with("[Brain.WARN] [Ollama] ")) << missing.front();
    EXPECT_NE(missing.front().find("start it with `ollama serve`"), std::string::npos) << missing.front();
    for (const auto& line : all)
        for (const auto* word : { "SafeFetch", "Failed to connect", "Couldn't connect", "Zuraziru", "RadazurReflect", "distillation skipped" })
            EXPECT_EQ(line.find(word), std::string::npos) << line;
}

std::string chatBody(std::string_view question)
{
    return nlohmann::json { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", question } } }) } }.dump();
}

std::string askTurn(std::uint16_t port, std::string_view question)
{
    const auto body = chatBody(question);
    return test::bodyOf(test::roundTrip(port,
        "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body));
}

std::string askTurnWithBody(std::uint16_t port, const std::string& body)
{
    return test::bodyOf(test::roundTrip(port,
        "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body));
}

// A turn that ends otherwise than answered as asked is still its request's
// line and one line of its own at the default level: who took it instead,
// or the model server's own words, go into that line, at the level of what
// happened.
TEST(LogAsReadProgram, ATurnForAMissingAgentAndOneForAMissingModelEachWriteTheirRequestLineAndOneMore)
{
    test::TestHttpServer ollama;
    scriptOneTurn(ollama);
    // The server lists the model but no longer has it when the second turn
    // comes, as after `ollama rm` while its list was kept.
    ollama.handle("POST", "/api/chat", [](const test::ReceivedRequest& request) {
        if (request.body.contains("Portugal"))
            return test::ollama::errorReply(404, "model \"gemma4:26b\" not found, try pulling it first");
        return test::ollama::wholeStream(chatModel, { "Madrid is ", "the capital of Spain." });
    });
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" } }, {}, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());
    const auto asking = [](std::string_view question) {
        return nlohmann::json::array({ { { "role", "user" }, { "content", question } } });
    };
    struct Case {
        std::string body;
        std::string level;
        std::string says;
    };
    const std::vector<Case> cases {
        { nlohmann::json { { "agentId", "ghost" }, { "messages", asking("What is the capital of Spain?") } }.dump(), "[Brain.INFO]",
            "; no agent \"ghost\" exists, so vello answered" },
        { nlohmann::json { { "model", chatModel }, { "messages", asking("What is the capital of Portugal?") } }.dump(), "[Brain.WARN]",
            "not found" },
    };
    // The start's probe has found the server, so its line is told before the turns.
    ASSERT_TRUE(program.sawLines("[Ollama] detected at ", 1));
    std::size_t turns = 0;
    for (const auto& turn : cases) {
        (void)askTurnWithBody(port, turn.body);
        ASSERT_TRUE(program.sawLines(turnLine, ++turns)) << turn.body;
    }
    program.stop();

    std::vector<std::string> all;
    {
        std::lock_guard lock(program.linesMutex);
        std::copy_if(program.lines.begin(), program.lines.end(), std::back_inserter(all), [](const std::string& line) { return !line.empty(); });
    }
    auto from = all.begin();
    for (const auto& turn : cases) {
        const auto request = std::find_if(from, all.end(), [](const std::string& line) { return line.find("[Gateway] POST /v1/chat/stream ") != std::string::npos; });
        ASSERT_NE(request, all.end()) << joinedLines(all);
        const auto ended = std::find_if(request, all.end(), endsATurn);
        ASSERT_NE(ended, all.end()) << joinedLines(all);
        EXPECT_EQ(std::distance(request, ended), 1) << turn.body << "\n" << joinedLines({ request, std::next(ended) });
        EXPECT_TRUE(ended->starts_with(turn.level)) << *ended;
        EXPECT_NE(ended->find(turn.says), std::string::npos) << *ended;
        from = std::next(ended);
    }
    for (const auto& line : all)
        for (const auto* word : { "OllamaToolSupport", "ChatStreamRoute", "first 300 characters", "vello fallback" })
            EXPECT_EQ(line.find(word), std::string::npos) << line;
}

// With the mesh on and no model server, a turn; the stand-in server comes,
// a turn; it goes in the middle of a reply, one more turn; it comes back, a
// turn; then the quit. Every line of both streams is read as a person reads
// the log: each going and each coming back of the server is one line.
TEST(LogAsReadProgram, AStartWithTheMeshOnAndAModelServerThatComesAndGoesWritesEachLineOnceInTheOneStyle)
{
    // The server's port is held for the whole test, with no server behind it
    // until the stand-in comes.
    test::LoopbackRelay modelServer(ollamaPort, 0);
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    // The sanitized build's leak scan runs after the process's last step, no
    // part of the quit a person waits for (a release build has none, and on
    // two busy cores it takes a third of a second): it is left out of this
    // run, whose quit is timed; the other program tests keep it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string withoutLeakCheck = std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0";
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_LOG_VERBOSE", "" }, { "ASAN_OPTIONS", withoutLeakCheck } }, {},
        R"({"kiv.mesh.runtimeEnabled":true,"kiv.mesh.port":0,"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto port = static_cast<std::uint16_t>(program.port.get());
    const auto linesSoFar = [&] {
        std::lock_guard lock(program.linesMutex);
        return program.everyLine;
    };

    EXPECT_NE(askTurn(port, "What is the capital of Spain?").find("ollama serve"), std::string::npos);
    ASSERT_TRUE(program.sawLines(turnLine, 1));

    const auto standIn = [] {
        auto server = std::make_unique<test::TestHttpServer>();
        scriptOneTurn(*server);
        return server;
    };
    auto ollama = standIn();
    modelServer.retarget(ollama->port());
    EXPECT_NE(askTurn(port, "What is the capital of Spain, now?").find("the capital of Spain."), std::string::npos);
    ASSERT_TRUE(program.sawLines(turnLine, 2));
    const auto cameRaw = linesSoFar();
    EXPECT_EQ(std::count_if(cameRaw.begin(), cameRaw.end(), [](const std::string& line) { return line.find("answers again") != std::string::npos; }), 0)
        << "a server that never answered before comes, not comes back:\n" << joinedLines(cameRaw);

    // The server goes away in the middle of the next reply, and stays away.
    ollama->reply("POST", "/api/chat", test::ollama::cutStream(chatModel, { "Madrid " }));
    const auto beforeCut = linesSoFar().size();
    (void)askTurn(port, "And the capital of France?");
    modelServer.retarget(0);
    ollama.reset();
    ASSERT_TRUE(program.sawLines(turnLine, 3));
    const auto italy = askTurn(port, "And of Italy?");
    EXPECT_NE(italy.find("ollama serve"), std::string::npos) << italy;
    ASSERT_TRUE(program.sawLines(turnLine, 4));
    // It comes back: the next turn is answered, and its return is said once.
    ollama = standIn();
    modelServer.retarget(ollama->port());
    EXPECT_NE(askTurn(port, "And of Portugal?").find("the capital of Spain."), std::string::npos);
    ASSERT_TRUE(program.sawLines(turnLine, 5));
    ASSERT_TRUE(program.sawLines("answers again", 1));
    const auto signalled = std::chrono::steady_clock::now();
    program.stop();
    const auto tookMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    // Under the sanitizers, exit 0 and nothing reported.
    EXPECT_TRUE(program.exitedCleanly);

    std::vector<std::string> all;
    for (auto& line : linesSoFar())
        if (!line.empty())
            all.push_back(std::move(line));
    for (const auto& line : all) {
        EXPECT_TRUE(test::readsInTheOneStyle(line)) << "not \"[Brain.LEVEL] [Area] text\": " << line;
        for (const auto* word : { "tcc", "TCC", "LocalNetwork", "..<", "Sanitizer", "runtime error" })
            EXPECT_EQ(line.find(word), std::string::npos) << line;
    }
    const auto firstTurn = std::find_if(all.begin(), all.end(), beginsATurn);
    const std::vector<std::string> beforeTurn(all.begin(), firstTurn);
    EXPECT_LE(beforeTurn.size(), startLineBudget) << joinedLines(beforeTurn);
    for (const auto& line : beforeTurn)
        EXPECT_EQ(std::count(beforeTurn.begin(), beforeTurn.end(), line), 1) << "said twice: " << line;
    // Until it first answers, the missing server is one line: a warning
    // naming its fix and what waits for it (the start's probe or the first
    // turn meets it first, and the log keeps that order).
    const auto firstAnswer = std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find(" answers now (") != std::string::npos; });
    ASSERT_NE(firstAnswer, all.end()) << joinedLines(all);
    const std::vector<std::string> whileMissing(all.begin(), firstAnswer);
    std::vector<std::string> missing;
    std::copy_if(whileMissing.begin(), whileMissing.end(), std::back_inserter(missing), aboutTheModelServer);
    ASSERT_EQ(missing.size(), 1u) << joinedLines(whileMissing);
    EXPECT_TRUE(missing.front().starts_with("[Brain.WARN]")) << missing.front();
    EXPECT_NE(missing.front().find("memory extraction and reflection wait for it; start it with `ollama serve`"), std::string::npos) << missing.front();
    // From the cut to the quit, besides the turns' own lines: one line for
    // the server's going, one for its coming back.
    const std::vector<std::string> afterCut(all.begin() + static_cast<std::ptrdiff_t>(std::min(beforeCut, all.size())), all.end());
    std::vector<std::string> aboutIt;
    std::copy_if(afterCut.begin(), afterCut.end(), std::back_inserter(aboutIt), aboutTheModelServer);
    ASSERT_EQ(aboutIt.size(), 2u) << joinedLines(aboutIt);
    EXPECT_TRUE(aboutIt[0].starts_with("[Brain.WARN] [Ollama] ")) << aboutIt[0];
    EXPECT_NE(aboutIt[0].find(" does not answer ("), std::string::npos) << aboutIt[0];
    EXPECT_EQ(aboutIt[0].find("([OllamaToolSupport]"), std::string::npos) << "a second area inside the line: " << aboutIt[0];
    EXPECT_NE(aboutIt[1].find(" answers again ("), std::string::npos) << aboutIt[1];
    EXPECT_NE(aboutIt[1].find("run on it again"), std::string::npos) << aboutIt[1];
    for (const auto& line : all)
        EXPECT_EQ(line.find("apple:"), std::string::npos) << "another platform's encoder name: " << line;
    // The quit's line is the last, counts the whole quit, and comes when
    // every thread the program started has ended.
    ASSERT_FALSE(all.empty());
    constexpr std::string_view quitLine = "[Shutdown] Graceful shutdown complete in ";
    const auto at = all.back().find(quitLine);
    ASSERT_NE(at, std::string::npos) << joinedLines(all);
    const auto saidMilliseconds = std::atol(all.back().c_str() + at + quitLine.size());
    EXPECT_LE(std::abs(tookMilliseconds - saidMilliseconds), 300) << all.back() << " in " << tookMilliseconds << " ms";
    for (const auto& line : all)
        EXPECT_EQ(line.find("still run at the quit's last step"), std::string::npos) << line;
}

} // namespace
} // namespace kiv::logasread
