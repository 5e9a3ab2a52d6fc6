// "Kiv" keeping memories: while another program (the sqlite3 shell, as any
// SQLite browser a person opens) holds the memory database's write lock, a
// short hold is waited out and the memory is kept, and a hold longer than the
// program waits is answered as a failure naming the file; every memory the
// program said it kept is there afterwards, and in the day's backup.

#include "KivProgram.h"
#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/SourceText.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace kiv::memorykeeping {
namespace {

constexpr std::string_view memoryGatewayToken = "memory-lock-secret";

struct MemoryAnswer {
    std::string status;
    nlohmann::json body;
};

MemoryAnswer post(int port, std::string_view target, const nlohmann::json& body)
{
    const auto text = body.dump();
    const std::string request = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + std::string(memoryGatewayToken) + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(text.size()) + "\r\n\r\n" + text;
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

MemoryAnswer add(int port, std::string_view text) { return post(port, "/v1/memory/add", { { "text", text }, { "category", "fact" } }); }

// A miss carries the search's answer, so a failure says what came instead.
testing::AssertionResult searchFinds(int port, std::string_view query, std::string_view text)
{
    auto found = post(port, "/v1/memory/search", { { "query", query }, { "top_k", 5 } });
    for (const auto& hit : found.body.value("results", nlohmann::json::array()))
        if (hit.value("text", "") == text)
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << found.status << " " << found.body.dump();
}

// The program answers "failed" until its memory index has opened; the first
// memory is sent until it is kept, at most the hang guard.
MemoryAnswer addOnceReady(int port, std::string_view text)
{
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    auto answer = add(port, text);
    while (answer.body.value("status", "") == "failed" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = add(port, text);
    }
    return answer;
}

using LockHolder = kiv::test::SQLiteShellLock;

// The newest backup's name in the memory backup folder without ".sqlite".
std::string newestBackup(const std::string& folder)
{
    std::vector<std::string> stems;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.ends_with(".sqlite") && std::count(name.begin(), name.end(), '.') == 1)
            stems.push_back(name.substr(0, name.size() - std::string_view(".sqlite").size()));
    }
    std::sort(stems.begin(), stems.end());
    return stems.empty() ? std::string() : stems.back();
}

TEST(MemoryKeepingProgramTest, AShortLockIsWaitedOutALongerOneIsAFailureNamingTheFileAndTheDailyBackupHoldsEveryKeptMemory)
{
    const test::NoModelServer noModelServer;
    ASSERT_TRUE(noModelServer.holding()) << "127.0.0.1:11434, the local model server's port, is taken on this machine " << noModelServer.heldBy();
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(memoryGatewayToken) } }, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    const std::string database = program.home.path() + "/kiv/memory/vectors.db";

    const std::string passport = "My passport is in the top drawer of the desk";
    auto first = addOnceReady(port, passport);
    ASSERT_EQ(first.status, "HTTP/1.1 200 OK") << first.body;
    ASSERT_EQ(first.body.value("status", ""), "added") << first.body;

    LockHolder shell(database);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;

    // A three-second hold: the add waits for the lock and keeps the memory.
    const std::string bicycle = "My bicycle is the blue one in the shed";
    ASSERT_TRUE(shell.hold());
    auto waited = std::async(std::launch::async, [&] { return add(port, bicycle); });
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(3)), std::future_status::timeout) << "the add did not wait for the lock";
    ASSERT_TRUE(shell.release());
    auto kept = waited.get();
    EXPECT_EQ(kept.status, "HTTP/1.1 200 OK") << kept.body;
    EXPECT_EQ(kept.body, (nlohmann::json { { "status", "added" } }));

    // A hold longer than the program waits: held until the answer came.
    const std::string umbrella = "The umbrella hangs behind the kitchen door";
    ASSERT_TRUE(shell.hold());
    auto refused = add(port, umbrella);
    ASSERT_TRUE(shell.release());
    EXPECT_EQ(refused.status, "HTTP/1.1 503 Service Unavailable") << refused.body;
    const auto error = refused.body.value("error", "");
    EXPECT_EQ(refused.body.value("state", ""), "held") << refused.body;
    // A server error's text shows no folder of this computer, only the file's name.
    EXPECT_NE(error.find("another program holds …/vectors.db; close it there and try again"), std::string::npos) << error;

    // Nothing answered as kept is missing, and the refused memory can be sent again.
    EXPECT_TRUE(searchFinds(port, "bicycle", bicycle));
    EXPECT_TRUE(searchFinds(port, "passport", passport));
    auto again = add(port, umbrella);
    EXPECT_EQ(again.body, (nlohmann::json { { "status", "added" } })) << again.status;
    EXPECT_TRUE(searchFinds(port, "umbrella", umbrella));

    // The next day's first write of a memory record takes the day's backup;
    // without the marker of the backup taken at the first start, it is due.
    const std::string backups = program.home.path() + "/kiv/backups/memory";
    std::filesystem::remove(backups + "/.last-backup");
    auto restored = post(port, "/v1/memory/records/restore",
        { { "id", "6F9619FF-8B86-D011-B42D-00C04FC964FF" }, { "content", "Water the fern on Sundays" }, { "createdAt", 1750000000 } });
    ASSERT_EQ(restored.status, "HTTP/1.1 200 OK") << restored.body;
    const auto newest = newestBackup(backups);
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(test::readWithSQLiteShell(backups + "/" + newest + ".vectors.sqlite", "SELECT text FROM memories WHERE source = 'manual' ORDER BY id;"),
        passport + "\n" + bicycle + "\n" + umbrella + "\n");
    for (std::string_view companion : { ".zuz.sqlite", ".entity_graph.sqlite" })
        EXPECT_EQ(test::readWithSQLiteShell(backups + "/" + newest + std::string(companion), "PRAGMA quick_check;"), "ok\n") << companion;

    program.stop();
    std::lock_guard lock(program.mutex);
    EXPECT_TRUE(program.exitedCleanly) << "the program did not end with 0 on SIGTERM";
}

constexpr std::uint16_t ollamaPort = 11434;
const std::string forwardMove = "I see the garden shed plan stalled; let me list the boards to buy this weekend.";

// The local model server as a dream meets it: a solve prompt gets one
// forward move, any other prompt an empty object.
test::ScriptedReply dreamingModel(const test::ReceivedRequest& request)
{
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string prompt = body.is_object() ? body.value("prompt", "") : "";
    const auto reply = prompt.contains("Find 1–3 SOLVES") ? nlohmann::json { { "goals", { { { "text", forwardMove }, { "importance", 0.8 } } } } }.dump() : "{}";
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", reply }, { "done", true } }.dump() };
}

// Embeddings as the model server sends them: each text's words hashed into
// a vector, so different texts point different ways.
test::ScriptedReply embeddings(const test::ReceivedRequest& request)
{
    constexpr std::size_t dimension = 768;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto input = body.is_object() ? body.value("input", nlohmann::json()) : nlohmann::json();
    nlohmann::json vectors = nlohmann::json::array();
    for (const auto& text : input.is_array() ? input : nlohmann::json::array({ input })) {
        std::vector<double> vector(dimension, 0.0);
        std::istringstream words(text.is_string() ? text.get<std::string>() : std::string());
        for (std::string word; words >> word;)
            vector[std::hash<std::string> {}(word) % dimension] += 1.0;
        vector[0] += 0.01;
        vectors.push_back(vector);
    }
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", vectors } }.dump() };
}

// A paired mesh peer pushing a memory of its own: its node id is its key's.
struct Peer {
    base::ed25519::KeyPair keys = base::ed25519::generate().value();
    std::string nodeID() const { return base::sha256Hex(keys.publicKey).substr(0, 32); }
    nlohmann::json envelope(std::string_view text) const
    {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const auto payload = nlohmann::json { { "iat", now }, { "text", text }, { "category", "fact" }, { "origin_node", "studio.local" } }.dump();
        return { { "envelope_version", 1 }, { "payload", payload }, { "signature_hex", base::hexEncode(base::ed25519::sign(keys.privateKey, payload).value()) },
            { "pub_hex", base::hexEncode(keys.publicKey) } };
    }
};

// The answer once the memory index takes writes: until then a teach is
// refused as not stored.
MemoryAnswer teachOnceReady(int port, std::string_view text)
{
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    auto answer = post(port, "/v1/zuz/teach", { { "text", text } });
    while (answer.status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = post(port, "/v1/zuz/teach", { { "text", text } });
    }
    return answer;
}

// A gardening note of its own: its number and a marker word no other note holds.
std::string gardenNote(int number)
{
    std::string marker = "mark";
    for (int rest = number; rest > 0; rest /= 26)
        marker += static_cast<char>('a' + rest % 26);
    return "Garden note " + std::to_string(number) + ": the " + marker + " bed by the greenhouse gets " + std::to_string(number % 7 + 1)
        + " cans of water at " + std::to_string(number % 12 + 6) + " o'clock";
}

// More memories than the index keeps at hand: the first one and the last
// one are each found first by their own words, whichever of them the index
// holds in memory and whichever it reads from the file.
TEST(MemoryKeepingProgramTest, AMemoryIsFoundFirstByItsOwnWordsHoweverManyCameAfterIt)
{
    const test::NoModelServer noModelServer;
    ASSERT_TRUE(noModelServer.holding()) << "127.0.0.1:11434, the local model server's port, is taken on this machine " << noModelServer.heldBy();
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(memoryGatewayToken) } }, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    const std::string bees = "The user keeps bees behind the barn";
    ASSERT_EQ(addOnceReady(port, bees).body.value("status", ""), "added");
    constexpr int notes = 6000;
    constexpr int senders = 4;
    std::vector<std::future<std::string>> sent;
    for (int sender = 0; sender < senders; ++sender)
        sent.push_back(std::async(std::launch::async, [port, sender] {
            for (int number = 1 + sender; number < notes; number += senders) {
                auto added = add(port, gardenNote(number));
                if (added.body.value("status", "") != "added")
                    return gardenNote(number) + ": " + added.status + " " + added.body.dump();
            }
            return std::string();
        }));
    for (auto& sender : sent)
        EXPECT_EQ(sender.get(), "");
    ASSERT_EQ(add(port, gardenNote(notes)).body.value("status", ""), "added");

    const std::vector<std::pair<std::string, std::string>> searches { { "keeps bees behind the barn", bees }, { gardenNote(notes), gardenNote(notes) } };
    for (const auto& [query, first] : searches) {
        auto found = post(port, "/v1/memory/search", { { "query", query } });
        const auto results = found.body.value("results", nlohmann::json::array());
        ASSERT_FALSE(results.empty()) << query << ": " << found.status << " " << found.body.dump();
        EXPECT_EQ(results[0].value("text", ""), first) << query << ": " << found.body.dump();
    }
    program.stop();
}

TEST(MemoryKeepingProgramTest, ADreamProposalAndAPeersMemoryTheLockedFileCannotTakeAreKeptToBeSentAgain)
{
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ "qwen2.5:32b", "nomic-embed-text" }));
    ollama.handle("POST", "/api/generate", dreamingModel);
    ollama.handle("POST", "/api/embed", embeddings);
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    const Peer studio;
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(memoryGatewayToken) } }, {}, meshOnSettings,
        [&studio](const test::TempDir& home) {
            std::filesystem::create_directories(home.path() + "/kiv/mesh");
            std::ofstream(home.path() + "/kiv/mesh/mesh-known-peers.json")
                << nlohmann::json::array({ { { "nodeID", studio.nodeID() }, { "label", "Studio" }, { "trustedAt", 800000000.0 } } }).dump();
        });
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    const std::string database = program.home.path() + "/kiv/memory/vectors.db";

    // A week of ten memories for the dream to find a next step in.
    for (std::string_view thing : { "the shed", "the fence", "the tax forms", "the bike chain", "the gutter", "the tomato beds", "the attic",
             "the dentist", "the car tyres", "the library books" }) {
        auto taught = teachOnceReady(port, "This week I meant to see to " + std::string(thing) + " and did not");
        ASSERT_EQ(taught.status, "HTTP/1.1 200 OK") << taught.body;
    }
    auto dreamt = post(port, "/v1/zuz/dream", nlohmann::json::object());
    ASSERT_EQ(dreamt.status, "HTTP/1.1 200 OK") << dreamt.body;
    const auto proposals = dreamt.body.value("proposals", nlohmann::json::array());
    ASSERT_EQ(proposals.size(), 1u) << dreamt.body;
    ASSERT_EQ(proposals[0].value("text", ""), forwardMove);
    const nlohmann::json accept { { "ids", { proposals[0].value("id", "") } } };
    const auto envelope = studio.envelope("The studio's spare key is under the blue flower pot");

    // While the sqlite3 shell holds the file longer than the program waits.
    LockHolder shell(database);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    auto refusedProposal = post(port, "/v1/zuz/dream/accept", accept);
    auto refusedPush = post(port, "/v1/zuz/federation/push", envelope);
    ASSERT_TRUE(shell.release());
    for (const auto* refused : { &refusedProposal, &refusedPush }) {
        EXPECT_EQ(refused->status, "HTTP/1.1 503 Service Unavailable") << refused->body;
        EXPECT_THAT(refused->body.value("error", ""), testing::HasSubstr("another program holds …/vectors.db; close it there and try again"));
    }
    // Both are answered with the held file's state, its file and its fix;
    // that nothing of them was stored shows when they are sent again below.
    for (const auto* refused : { &refusedProposal, &refusedPush }) {
        EXPECT_EQ(refused->body.value("state", ""), "held") << refused->body;
        EXPECT_EQ(refused->body.value("fix", ""), "close it there and try again") << refused->body;
    }

    // Sent again as they were, both are stored: the proposal was still on
    // its list and the envelope is not taken for a replay.
    auto accepted = post(port, "/v1/zuz/dream/accept", accept);
    EXPECT_EQ(accepted.status, "HTTP/1.1 200 OK") << accepted.body;
    EXPECT_EQ(accepted.body.value("accepted", 0), 1) << accepted.body;
    auto pushed = post(port, "/v1/zuz/federation/push", envelope);
    EXPECT_EQ(pushed.status, "HTTP/1.1 200 OK") << pushed.body;
    EXPECT_EQ(pushed.body.value("status", ""), "accepted");
    EXPECT_TRUE(pushed.body["id"].is_number_integer()) << pushed.body;
    EXPECT_EQ(test::readWithSQLiteShell(database, "SELECT source FROM memories WHERE source = 'dream/solve' OR source LIKE 'federation:%' ORDER BY id;"),
        "dream/solve\nfederation:" + base::hexEncode(studio.keys.publicKey).substr(0, 16) + ":studio.local\n");
    // The stored envelope is one: sending it a third time is the replay.
    EXPECT_EQ(post(port, "/v1/zuz/federation/push", envelope).status, "HTTP/1.1 409 Conflict");
    program.stop();
}

// The person's words stay out of the default log: a memory's new text, a
// taught scroll and a fact reach the log only at the debug level.
TEST(MemoryKeepingProgramTest, EditingAMemoryTeachingAScrollAndWritingAFactLeaveTheirTextOutOfTheDefaultLog)
{
    const test::NoModelServer noModelServer;
    ASSERT_TRUE(noModelServer.holding()) << "127.0.0.1:11434, the local model server's port, is taken on this machine " << noModelServer.heldBy();
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(memoryGatewayToken) } }, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    auto added = addOnceReady(port, "The spare bicycle lock code is written on the shed door");
    ASSERT_EQ(added.body.value("status", ""), "added") << added.body;

    const auto listed = test::roundTrip(static_cast<std::uint16_t>(port),
        "GET /v1/memory/list HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(memoryGatewayToken) + "\r\nConnection: close\r\n\r\n");
    auto memories = nlohmann::json::parse(test::bodyOf(listed), nullptr, false).value("memories", nlohmann::json::array());
    ASSERT_FALSE(memories.empty()) << listed;
    const auto id = memories.front().value("id", std::int64_t { 0 });

    const std::string edit = R"({"text":"My bank PIN is 4711"})";
    const auto edited = test::roundTrip(static_cast<std::uint16_t>(port),
        "PUT /v1/memory/" + std::to_string(id) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(memoryGatewayToken)
            + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(edit.size()) + "\r\n\r\n" + edit);
    EXPECT_EQ(test::statusLineOf(edited), "HTTP/1.1 200 OK") << edited;
    auto taught = post(port, "/v1/zuz/teach", { { "text", "Maria's door code is 9182" }, { "category", "fact" } });
    EXPECT_EQ(taught.status, "HTTP/1.1 200 OK") << taught.body;
    auto fact = post(port, "/memory/fact", { { "category", "home" }, { "key", "alarm" }, { "value", "The alarm code is 5530" } });
    EXPECT_EQ(fact.status, "HTTP/1.1 200 OK") << fact.body;
    EXPECT_TRUE(searchFinds(port, "bank PIN", "My bank PIN is 4711"));
    program.stop();

    std::lock_guard lock(program.linesMutex);
    for (const auto& line : program.everyLine) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("9182"), std::string::npos) << line;
        EXPECT_EQ(line.find("5530"), std::string::npos) << line;
    }
}

// The C++ sources under `entry` (a folder or one file).
std::vector<std::filesystem::path> sourcesUnder(const std::filesystem::path& entry)
{
    if (std::filesystem::is_regular_file(entry))
        return { entry };
    std::vector<std::filesystem::path> found;
    for (const auto& file : std::filesystem::recursive_directory_iterator(entry))
        if (file.path().extension() == ".cpp")
            found.push_back(file.path());
    return found;
}

// Every log call at the default levels in the code that handles memories,
// facts, chats, notes, coding tasks, agent tasks and songs: none passes a
// preview of the text it handles, a task's title or a prompt. Literals and
// comments are blanked first, so only the code's own names count.
TEST(MemoryKeepingProgramTest, NoLogCallAtTheDefaultLevelsCarriesAPreviewOfThePersonsText)
{
    const std::string root = KIV_SOURCE_DIR;
    const std::vector<std::string> entries { "Sources/KivMemory", "Sources/KivConversation", "Sources/KivChat", "Sources/KivBrain/Chat",
        "Sources/KivBrain/Routes", "Sources/KivBrain/ZuZ", "Sources/KivDesktop/QuickNotes", "Sources/KivBrain/CodingAgents/Queue",
        "Sources/KivAutonomy/TaskQueue.cpp", "Sources/KivMusicGen" };
    // " info(" is the local helper some files log their default lines through.
    const std::vector<std::string> calls { "KIVLog::info(", "KIVLog::warn(", "KIVLog::error(", "Severity::info,", "Severity::warn,", "Severity::error,",
        "MusicGenLogLevel::info,", "MusicGenLogLevel::warn,", "MusicGenLogLevel::error,", " info(" };
    const std::vector<std::string> previews { "characterPrefix(", "preview(", "firstCharacters(", ".content", "->content", ".title", "prompt", "tags" };
    std::size_t read = 0;
    for (const auto& folder : entries)
        for (const auto& path : sourcesUnder(root + "/" + folder)) {
            std::ifstream file(path);
            const auto source = test::codeOnly(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
            ++read;
            for (const auto& call : calls)
                for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
                    const auto statement = source.substr(at, source.find(';', at) - at);
                    for (const auto& preview : previews)
                        EXPECT_EQ(statement.find(preview), std::string::npos) << path.string() << ": " << statement;
                }
        }
    EXPECT_GT(read, 100u);
}

} // namespace
} // namespace kiv::memorykeeping
