// "Kiv" over store files it cannot use for a cause other than damage: a
// directory where memory.db or vectors.db should be, random bytes over zuz.db
// or stream.db, vectors.db held by another program at start. The program
// starts, chats, and names the file with its cause and fix in health and on
// every road that reads it, the model's tool included.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <functional>

namespace kiv::storestates {
namespace {

using testing::HasSubstr;

// One constant feeds both sides of the authorization: start() hands it to the program as
// KIV_GATEWAY_TOKEN and ask() sends it as the bearer token, so the two cannot drift apart.
constexpr std::string_view gatewayToken = "store-states-secret";
constexpr std::string_view model = "gemma4:26b";

// One HTTP reply in three views. When the reply is not a single JSON document, body is a discarded
// value, on which contains() is false and value() throws; raw keeps the whole reply for substring
// checks and failure messages.
struct Answer {
    std::string status;
    nlohmann::json body;
    std::string raw;
};

// Sends one request on its own connection and waits for the reply. Leaving the body out passes a
// JSON null, which means no body at all.
Answer ask(int port, std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
{
    // Dumping a null would send the four characters "null", so a null becomes an empty text and a
    // Content-Length of 0.
    const auto text = body.is_null() ? std::string() : body.dump();
    // Content-Length comes from the dumped text's size in bytes, so it holds for non-ASCII content
    // too. "Connection: close" asks the server to end the connection after this reply.
    const std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + std::string(gatewayToken) + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size())
        + "\r\n\r\n" + text;
    auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    // The third argument turns off parse exceptions: a body that is not JSON becomes a discarded
    // value, and the caller still gets its status line and raw text.
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false), raw };
}

// Compared with the whole status line, so another code or reason phrase fails the check.
constexpr std::string_view unavailable = "HTTP/1.1 503 Service Unavailable";

// Makes the parent folder first, since start() creates only the data folder and its memory folder,
// and agents/vello.json lies in neither. The stream flushes and closes on return.
void writeRandomBytes(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The fixed seed makes the "random" bytes the same on each run, so a failure can be repeated.
    std::mt19937 bytes(304);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // 64 * 1024 = 65,536 bytes. The agent file test compares the file's size with this number, so
    // change both together.
    for (int at = 0; at < 64 * 1024; ++at)
        file.put(static_cast<char>(bytes() & 0xff));
}

void makeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

// The model calls zuz_recall once, then answers once the tool has spoken.
test::ScriptedReply recallingModel(const test::ReceivedRequest& request)
{
    // The script keeps no state between calls: it reads from the request alone which half of the
    // exchange it is in, so several turns or a restarted program need no reset.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    bool toolAnswered = false;
    // One message with the role "tool" anywhere in the conversation is enough to count the tool as
    // answered.
    if (body.is_object() && body.contains("messages"))
        for (const auto& message : body["messages"])
            toolAnswered = toolAnswered || message.value("role", "") == "tool";
    // The final answer is the default. Tests look for "under the blue pot" in the chat stream, so
    // this sentence and those checks belong together.
    nlohmann::json message { { "role", "assistant" }, { "content", "The garden key is under the blue pot." } };
    // First half of the exchange: the content is emptied and a call put in its place. The program
    // then has to run zuz_recall and ask again with the result, which brings the request back here
    // with a "tool" message.
    if (!toolAnswered) {
        message["content"] = "";
        // json::array states outright that the calls form a list, here with one entry; plain
        // nested braces leave the library to choose between a list and an object.
        message["tool_calls"] = nlohmann::json::array({ { { "function", { { "name", "zuz_recall" }, { "arguments", { { "query", "garden key" } } } } } } });
    }
    // The whole reply is one line already marked done, ended by a newline as Ollama's streamed
    // format expects, so no further chunks follow.
    nlohmann::json last { { "model", model }, { "message", message }, { "done", true } };
    return { 200, { { "Content-Type", "application/json" } }, last.dump() + "\n" };
}

// What the program's tools said to the model after `before` requests.
std::string toolMessagesSince(const test::TestHttpServer& ollama, std::size_t before)
{
    // The caller takes `before` from requests().size() ahead of its turn. With 3 requests at that
    // point, reading starts at index 3, the first one the turn caused.
    const auto asked = ollama.requests();
    std::string said;
    for (auto at = before; at < asked.size(); ++at) {
        // A request without a JSON body parses to a discarded value and is skipped by the
        // is_object check.
        auto body = nlohmann::json::parse(asked[at].body, nullptr, false);
        if (body.is_object() && body.contains("messages"))
            for (const auto& message : body["messages"])
                if (message.value("role", "") == "tool")
                    said += message.value("content", "") + "\n";
    }
    return said;
}

// The program over a data folder `prepare` spoils, with the stand-in model
// server on Ollama's port.
class StoreStatesProgram : public testing::Test {
protected:
    // Only a test that chats takes Ollama's port, in its turn with other tests.
    void takeModelServerPort()
    {
        // Both routes are set before the relay opens the port, so the program cannot reach a model
        // server that has no answers yet.
        ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(model) }));
        ollama.handle("POST", "/api/chat", recallingModel);
        relay = std::make_unique<test::LoopbackRelay>(11434, ollama.port());
        // ASSERT leaves only this function, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE; without that the test would go on without its model server.
        ASSERT_TRUE(relay->listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    }

    // Returns the gateway's port, or 0 when none was announced in time. ASSERT macros need a
    // function returning void, so the check falls to the caller, which should stop on 0 and print
    // program->problem.
    int start(const std::function<void(const std::string& data)>& prepare)
    {
        program = std::make_unique<RunningProgram>(std::map<std::string, std::string> { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } },
            std::vector<std::string> {}, "{}", [&](const test::TempDir& home) {
                // The memory folder is there before `prepare` runs, because some tests have the
                // sqlite3 shell create a database straight inside it.
                std::filesystem::create_directories(home.path() + "/kiv/memory");
                // `prepare` receives the data folder itself, so a test's "/memory.db" means
                // kiv/memory.db under the temporary home.
                prepare(home.path() + "/kiv");
            });
        // The bounded wait comes before get(), which would otherwise block for good on a program
        // that never announces a port.
        if (program->port.wait_for(programHangGuard) != std::future_status::ready)
            return 0;
        return program->port.get();
    }

    // Names the model outright. A test about how the program picks a model has to post its own
    // body, as the agent file test does.
    Answer chat(int port, std::string_view text)
    {
        return ask(port, "POST", "/v1/chat/stream", { { "model", model }, { "messages", { { { "role", "user" }, { "content", text } } } } });
    }

    void TearDown() override
    {
        // Also runs after a failed ASSERT. The pointer is null when a test ended before start() or
        // reset the program itself.
        if (program)
            program->stop();
    }

    // Declaration order matters: members are destroyed in reverse, so the program goes first, then
    // the relay, and last the server the relay forwards to.
    test::TestHttpServer ollama;
    std::unique_ptr<test::LoopbackRelay> relay;
    std::unique_ptr<RunningProgram> program;
};

TEST_F(StoreStatesProgram, MemoryDbReplacedByADirectoryStartsChatsAndHealthNamesItWithItsCauseAndFix)
{
    ASSERT_NO_FATAL_FAILURE(takeModelServerPort());
    const int port = start([](const std::string& data) { makeDirectory(data + "/memory.db"); });
    ASSERT_NE(port, 0) << program->problem;
    auto turn = chat(port, "Where is the garden key?");
    EXPECT_EQ(turn.status, "HTTP/1.1 200 OK") << turn.raw;
    EXPECT_THAT(turn.raw, HasSubstr("under the blue pot")) << turn.raw;

    auto health = ask(port, "GET", "/v1/health");
    EXPECT_EQ(health.status, "HTTP/1.1 200 OK");
    // Guards the indexing below: on a non-const json, [] inserts a missing key as null, and
    // value() on a null throws instead of giving a readable failure.
    ASSERT_TRUE(health.body.contains("stores")) << health.body;
    EXPECT_THAT(health.body["stores"][0].value("file", ""), HasSubstr("memory.db")) << health.body;
    EXPECT_THAT(health.body["stores"][0].value("error", ""), HasSubstr("it is a directory, not a database file")) << health.body;
    EXPECT_THAT(health.body["stores"][0].value("fix", ""), HasSubstr("move the directory out of the data folder")) << health.body;
}

TEST_F(StoreStatesProgram, VectorsDbReplacedByADirectoryIsNamedByTheLibraryAndByTheRecallToolInAChatTurn)
{
    ASSERT_NO_FATAL_FAILURE(takeModelServerPort());
    const int port = start([](const std::string& data) { makeDirectory(data + "/memory/vectors.db"); });
    ASSERT_NE(port, 0) << program->problem;
    // The library route is asked without a chat turn, so the refusal is seen here in its plain
    // form, before the same words are looked for in the tool's message.
    auto browse = ask(port, "GET", "/v1/zuz/browse");
    EXPECT_EQ(browse.status, unavailable) << browse.raw;
    const auto named = browse.body.value("error", "");
    EXPECT_THAT(named, HasSubstr("vectors.db cannot be read: it is a directory")) << browse.raw;
    EXPECT_THAT(browse.body.value("fix", ""), HasSubstr("move the directory")) << browse.raw;

    // Taken just before the turn, so that only tool messages from this turn are examined.
    const auto before = ollama.requests().size();
    auto turn = chat(port, "Where is the garden key?");
    EXPECT_EQ(turn.status, "HTTP/1.1 200 OK") << turn.raw;
    const auto said = toolMessagesSince(ollama, before);
    EXPECT_THAT(said, HasSubstr("vectors.db cannot be read: it is a directory")) << said;
    // An unreadable store must not reach the model as a search that found nothing. An empty text
    // would pass this line too; the check above rules that out.
    EXPECT_THAT(said, testing::Not(HasSubstr("no scrolls matching"))) << said;
}

TEST_F(StoreStatesProgram, ZuzDbOfRandomBytesIsNamedByTheEntityRecall)
{
    // This test sends no chat, so it leaves Ollama's port alone and need not wait for other tests.
    const int port = start([](const std::string& data) { writeRandomBytes(data + "/zuz.db"); });
    ASSERT_NE(port, 0) << program->problem;
    auto recalled = ask(port, "GET", "/v1/zuz/recall/entity?name=Maria");
    EXPECT_EQ(recalled.status, unavailable) << recalled.raw;
    EXPECT_THAT(recalled.body.value("error", ""), HasSubstr("zuz.db cannot be read")) << recalled.raw;
    EXPECT_THAT(recalled.body.value("fix", ""), HasSubstr("backups/memory")) << recalled.raw;
}

TEST_F(StoreStatesProgram, StreamDbOfRandomBytesIsNamedByTheMemoryHealth)
{
    const int port = start([](const std::string& data) { writeRandomBytes(data + "/memory/stream.db"); });
    ASSERT_NE(port, 0) << program->problem;
    auto health = ask(port, "GET", "/v1/memory/health");
    // The default of true makes a reply without the field fail, rather than pass as unhealthy.
    EXPECT_EQ(health.body.value("healthy", true), false) << health.raw;
    EXPECT_THAT(health.body.dump(), HasSubstr("stream.db cannot be read")) << health.raw;
}

TEST_F(StoreStatesProgram, VectorsDbHeldAtStartLeavesHealthAnsweringWithinFiveSecondsAndNamingIt)
{
    // Declared outside the lambda so the hold outlasts start() and is still in place when health
    // is asked.
    std::unique_ptr<test::SQLiteShellLock> shell;
    const int port = start([&](const std::string& data) {
        const auto vectors = data + "/memory/vectors.db";
        // A whole database for the shell to hold.
        ASSERT_EQ(test::readWithSQLiteShell(vectors, "CREATE TABLE held (x); DROP TABLE held; SELECT 1;", test::ShellAccess::write), "1\n");
        shell = std::make_unique<test::SQLiteShellLock>(vectors);
        ASSERT_TRUE(shell->hold()) << shell->problem;
    });
    ASSERT_NE(port, 0) << program->problem;
    // An ASSERT inside the lambda leaves only the lambda. If the database could not be made, the
    // pointer is still null here, and the test stops before using it.
    ASSERT_TRUE(shell);
    // A steady clock, so a change of the system time cannot distort the measured span, which
    // covers the whole round trip.
    const auto asked = std::chrono::steady_clock::now();
    auto health = ask(port, "GET", "/v1/health");
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(health.status, "HTTP/1.1 200 OK") << health.raw;
    ASSERT_TRUE(health.body.contains("stores")) << health.raw;
    EXPECT_EQ(health.body["stores"][0].value("file", ""), "…/vectors.db") << health.raw;
    EXPECT_EQ(health.body["stores"][0].value("state", ""), "waiting") << health.raw;
    EXPECT_EQ(health.body["stores"][0].value("fix", ""), "close it there and try again") << health.raw;
    ASSERT_TRUE(shell->release());
}

// What health says of one store file in its "stores" list, or null.
nlohmann::json storeNotice(const Answer& health, std::string_view file)
{
    // An answer without a "stores" list gives an empty loop and so null. The name must match
    // exactly: health writes vectors.db with a leading "…/", and a bare "vectors.db" would not
    // find it.
    for (const auto& named : health.body.value("stores", nlohmann::json::array()))
        if (named.value("file", "") == file)
            return named;
    return nullptr;
}

// foreman.db held at start waits, named in health and on the foreman's
// routes, and opens once the holder lets go: a task made then is in the file.
TEST_F(StoreStatesProgram, ForemanDbHeldAtStartIsNamedByItsRoutesAndOpensOnceLetGo)
{
    std::unique_ptr<test::SQLiteShellLock> shell;
    std::string foremanDb;
    const int port = start([&](const std::string& data) {
        // The data folder is known only inside the lambda, so the path is kept for reading the
        // file directly at the end.
        foremanDb = data + "/foreman.db";
        ASSERT_EQ(test::readWithSQLiteShell(foremanDb, "CREATE TABLE held (x); DROP TABLE held; SELECT 1;", test::ShellAccess::write), "1\n");
        shell = std::make_unique<test::SQLiteShellLock>(foremanDb);
        ASSERT_TRUE(shell->hold()) << shell->problem;
    });
    ASSERT_NE(port, 0) << program->problem;
    ASSERT_TRUE(shell);

    auto health = ask(port, "GET", "/v1/health");
    const auto named = storeNotice(health, "foreman.db");
    ASSERT_FALSE(named.is_null()) << health.raw;
    EXPECT_EQ(named.value("state", ""), "waiting") << named;
    EXPECT_EQ(named.value("fix", ""), "close it there and try again") << named;
    // A read and a write are both tried: with the file held since the start it was never opened,
    // so even the list has to be refused, and in the same words.
    for (const auto& [method, body] : { std::pair<std::string_view, nlohmann::json> { "GET", nullptr },
             std::pair<std::string_view, nlohmann::json> { "POST", { { "module", "ui" }, { "description", "asked while the file was held" } } } }) {
        SCOPED_TRACE(std::string(method) + " /v1/foreman/tasks while held");
        auto refused = ask(port, method, "/v1/foreman/tasks", body);
        EXPECT_EQ(refused.status, unavailable) << refused.raw;
        EXPECT_EQ(refused.body.value("file", ""), "foreman.db") << refused.raw;
        EXPECT_EQ(refused.body.value("cause", ""), "another program holds it") << refused.raw;
        EXPECT_EQ(refused.body.value("fix", ""), "close it there and try again") << refused.raw;
        EXPECT_EQ(refused.body.value("state", ""), "waiting") << refused.raw;
    }

    ASSERT_TRUE(shell->release());
    auto listed = ask(port, "GET", "/v1/foreman/tasks");
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    // Opening after the release may take a moment, so the list is asked every 100 ms until it
    // answers or the guard time runs out. A GET can be repeated without changing the count checked
    // next.
    while (listed.status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listed = ask(port, "GET", "/v1/foreman/tasks");
    }
    ASSERT_EQ(listed.status, "HTTP/1.1 200 OK") << listed.raw;
    // Zero shows that the POST refused during the hold was not kept and carried out later. The
    // default of -1 makes a missing count fail.
    EXPECT_EQ(listed.body.value("count", -1), 0) << listed.raw;
    EXPECT_TRUE(storeNotice(ask(port, "GET", "/v1/health"), "foreman.db").is_null());

    auto made = ask(port, "POST", "/v1/foreman/tasks", { { "module", "ui" }, { "description", "rename the settings tab" } });
    ASSERT_EQ(made.status, "HTTP/1.1 200 OK") << made.raw;
    const auto id = made.body.value("id", "");
    // Stops here on an unexpected id, before it is joined into the SQL below.
    ASSERT_EQ(id.size(), 36u) << made.raw;
    // Reads the file itself instead of trusting the route. The shell prints the columns joined by
    // "|", and the exact match allows one row only.
    EXPECT_EQ(test::readWithSQLiteShell(foremanDb, "SELECT module, description FROM tasks WHERE id = '" + id + "';"), "ui|rename the settings tab\n");
}

// foreman.db held by another program while Kiv runs on it: once a write
// meets the hold, health names the file with its cause and fix and the
// writes answer in its words, until the holder lets go.
TEST_F(StoreStatesProgram, ForemanDbHeldWhileTheProgramRunsIsNamedInHealthAndByItsRoutesUntilLetGo)
{
    std::string foremanDb;
    const int port = start([&](const std::string& data) { foremanDb = data + "/foreman.db"; });
    ASSERT_NE(port, 0) << program->problem;
    // Shows that the file is open and writable before the hold, and supplies the one task the list
    // must still show during it.
    auto first = ask(port, "POST", "/v1/foreman/tasks", { { "module", "ui" }, { "description", "made before the hold" } });
    ASSERT_EQ(first.status, "HTTP/1.1 200 OK") << first.raw;

    test::SQLiteShellLock shell(foremanDb);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    // The order counts: the write has to meet the hold before health can report it. All three
    // answers are gathered first and judged after the release, so a failing check does not end the
    // test with the file still held.
    auto met = ask(port, "POST", "/v1/foreman/tasks", { { "module", "ui" }, { "description", "met the hold" } });
    auto health = ask(port, "GET", "/v1/health");
    auto listed = ask(port, "GET", "/v1/foreman/tasks");
    ASSERT_TRUE(shell.release());
    EXPECT_NE(met.status, "HTTP/1.1 200 OK") << met.raw;
    const auto named = storeNotice(health, "foreman.db");
    ASSERT_FALSE(named.is_null()) << health.raw;
    EXPECT_EQ(named.value("cause", ""), "another program holds it") << named;
    // The write that met the hold answers in the file's words; a read beside
    // the holder is served, since a held file still reads.
    EXPECT_EQ(met.status, unavailable) << met.raw;
    EXPECT_EQ(met.body.value("file", ""), "foreman.db") << met.raw;
    EXPECT_EQ(met.body.value("fix", ""), "close it there and try again") << met.raw;
    EXPECT_EQ(listed.status, "HTTP/1.1 200 OK") << listed.raw;
    // One is the task made before the hold; the refused one must not appear.
    EXPECT_EQ(listed.body.value("count", -1), 1) << listed.raw;

    auto made = ask(port, "POST", "/v1/foreman/tasks", { { "module", "ui" }, { "description", "made once let go" } });
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    // Here a POST is repeated, and the loop ends at the first 200.
    while (made.status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        made = ask(port, "POST", "/v1/foreman/tasks", { { "module", "ui" }, { "description", "made once let go" } });
    }
    EXPECT_EQ(made.status, "HTTP/1.1 200 OK") << made.raw;
    EXPECT_TRUE(storeNotice(ask(port, "GET", "/v1/health"), "foreman.db").is_null());
}

// A kept-turns file the start cannot read, cut short as a full disk leaves it
// or grown past what is read, is named in health with the name it was set
// aside under in the data folder, never set aside in silence.
TEST_F(StoreStatesProgram, AnUnreadableKeptTurnsFileIsNamedInHealthWithItsPath)
{
    // `name` labels the case in failure messages; `make` writes the spoiled file at the path it is
    // given.
    struct Spoiled {
        std::string name;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Spoiled> spoiled {
        { "cut short", [](const std::string& path) { std::ofstream(path) << R"({"turns":[{"opensConversation":true,"turn":{"content":"My passport is in)"; } },
        // Sparse: past the 64 MB the start reads, with no disk spent on it.
        { "past 64 MB", [](const std::string& path) {
             // The temporary stream closes at the end of its statement, so the brace is on disk
             // before the file is grown. 65 * 1024 * 1024 is 68,157,440 bytes, over the 67,108,864
             // that make 64 MB.
             std::ofstream(path) << "{";
             std::filesystem::resize_file(path, 65 * 1024 * 1024);
         } },
    };
    for (const auto& file : spoiled) {
        SCOPED_TRACE(file.name);
        std::string data;
        const int port = start([&](const std::string& folder) {
            data = folder;
            file.make(folder + "/conversation-kept.json");
        });
        ASSERT_NE(port, 0) << program->problem;
        nlohmann::json notice;
        const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
        // The notice may come after the first health answer, so health is polled until it appears
        // or the guard time ends.
        while (notice.is_null() && std::chrono::steady_clock::now() < deadline) {
            auto health = ask(port, "GET", "/v1/health");
            for (const auto& named : health.body.value("backups", nlohmann::json::array()))
                if (named.value("file", "").starts_with("conversation-kept.json.corrupt-"))
                    notice = named;
            if (notice.is_null())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(notice.is_null()) << "health never named the kept-turns file";
        const auto setAside = notice.value("file", "");
        // The name in health must lead to a real file, or the person could not find the turns it
        // tells them about.
        EXPECT_TRUE(std::filesystem::exists(data + "/" + setAside)) << setAside << " is not in the data folder";
        EXPECT_EQ(notice.value("state", ""), "unreadable") << notice;
        EXPECT_THAT(notice.value("error", ""), HasSubstr(setAside + " holds chat turns kept while the chat history could not take them")) << notice;
        EXPECT_THAT(notice.value("fix", ""), HasSubstr("not in the chat history")) << notice;
        program->stop();
        // Destroys this program before the next round. Otherwise start() would build the new one
        // while the old still existed, since make_unique runs before the assignment lets go of the
        // old.
        program.reset();
    }
}

// What health says of one file or folder in its "backups" list, or null.
nlohmann::json backupNotice(int port, std::string_view file)
{
    // Asks health itself on each call, unlike storeNotice, which searches an answer already
    // received.
    auto health = ask(port, "GET", "/v1/health");
    for (const auto& named : health.body.value("backups", nlohmann::json::array()))
        if (named.value("file", "") == file)
            return named;
    return nullptr;
}

// A backup folder that cannot be made stops the backups into it, never the
// store or the program: a plain file in place of the folder, and in place of
// the folder above it, as a start with another user's rights leaves them.
TEST_F(StoreStatesProgram, APlainFileInPlaceOfTheMemoryBackupFolderLeavesKivChattingAndHealthNamesTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(takeModelServerPort());
    // `file` is the path the plain file takes inside the data folder, and `named` is the cause
    // health has to give for it.
    struct Blocked {
        std::string name;
        std::string file;
        std::string named;
    };
    for (const auto& blocked : { Blocked { "backups/memory a file", "backups/memory", "a file named \"memory\" stands where the folder should be" },
             Blocked { "backups a file", "backups", "a file named \"backups\" stands where a folder on its way should be" } }) {
        SCOPED_TRACE(blocked.name);
        const int port = start([&](const std::string& data) {
            // For "backups/memory" this makes the backups folder; for "backups" the parent is the
            // data folder, which already exists, and nothing happens.
            std::filesystem::create_directories(std::filesystem::path(data + "/" + blocked.file).parent_path());
            std::ofstream(data + "/" + blocked.file) << "not a folder";
        });
        ASSERT_NE(port, 0) << program->problem;
        auto turn = chat(port, "Where is the garden key?");
        EXPECT_EQ(turn.status, "HTTP/1.1 200 OK") << turn.raw;
        EXPECT_THAT(turn.raw, HasSubstr("under the blue pot")) << turn.raw;
        // The closing event shows that the turn ran to its end and did not break off after the
        // text.
        EXPECT_THAT(turn.raw, HasSubstr(R"("type":"done")")) << turn.raw;

        // The same folder is looked up in both cases, even when the obstacle is one level above
        // it; only the cause in the error differs.
        auto notice = backupNotice(port, "backups/memory");
        ASSERT_FALSE(notice.is_null()) << ask(port, "GET", "/v1/health").raw;
        EXPECT_EQ(notice.value("state", ""), "folder_unusable") << notice;
        EXPECT_THAT(notice.value("error", ""), HasSubstr("backups/memory cannot be made or written: " + blocked.named)) << notice;
        EXPECT_THAT(notice.value("fix", ""), HasSubstr("out of the way")) << notice;
        program->stop();
        program.reset();
    }
}

// An event the stream did not store is never answered as stored: while the
// sqlite3 shell holds stream.db, the push answers 503 naming the file, or its
// event is in the file once the hold ends.
TEST_F(StoreStatesProgram, APushToAHeldStreamDbIsRefusedNamingTheFileOrStoredOnceTheHoldEnds)
{
    std::string data;
    const int port = start([&](const std::string& folder) { data = folder; });
    ASSERT_NE(port, 0) << program->problem;
    const auto push = [&](std::string_view content) {
        return ask(port, "POST", "/v1/zuz/stream/push", { { "kind", "message" }, { "channelKey", "desktop:chat" }, { "agentID", "vello" }, { "content", content } });
    };
    auto first = push("the stream is open");
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    // Waits until the stream takes an event, so that a refusal later comes from the hold and not
    // from a program still starting.
    while (first.status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first = push("the stream is open");
    }
    ASSERT_EQ(first.status, "HTTP/1.1 200 OK") << first.raw;

    const auto stream = data + "/memory/stream.db";
    test::SQLiteShellLock shell(stream);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    // The shell lets go only after this answer has arrived, so the push is answered entirely under
    // the hold.
    auto held = push("pushed while the shell holds the file");
    ASSERT_TRUE(shell.release());
    // Two outcomes are allowed. A 200 is a promise, so the event must be found in the file under
    // the id that was returned; the refusal checks below are then skipped.
    if (held.status == "HTTP/1.1 200 OK") {
        // The typed default makes the id a 64-bit value, and -1 fails the next check when the
        // field is missing.
        const auto id = held.body.value("eventID", std::int64_t { -1 });
        EXPECT_GT(id, 0) << held.raw;
        EXPECT_EQ(test::readWithSQLiteShell(stream, "SELECT content FROM stream WHERE id = " + std::to_string(id) + ";", test::ShellAccess::readOnly),
            "pushed while the shell holds the file\n")
            << held.raw;
        return;
    }
    EXPECT_EQ(held.status, unavailable) << held.raw;
    EXPECT_THAT(held.body.value("error", ""), HasSubstr("stream.db")) << held.raw;
    EXPECT_THAT(held.body.value("file", ""), HasSubstr("stream.db")) << held.raw;
    EXPECT_THAT(held.body.value("cause", ""), HasSubstr("another program holds it")) << held.raw;
    EXPECT_EQ(held.body.value("fix", ""), "close it there and try again") << held.raw;
    // A refusal must not carry the field at all, so a client that looks only for "ok" cannot take
    // it for success.
    EXPECT_FALSE(held.body.contains("ok")) << held.raw;
}

// The lead agent's file of random bytes: the turn runs on the local model
// as the built-in agent, never on a cloud model, and health names the file.
TEST_F(StoreStatesProgram, AnAgentFileOfRandomBytesLeavesTheTurnOnTheLocalModelAndHealthNamesIt)
{
    ASSERT_NO_FATAL_FAILURE(takeModelServerPort());
    const int port = start([](const std::string& data) { writeRandomBytes(data + "/agents/vello.json"); });
    ASSERT_NE(port, 0) << program->problem;
    // Leaves the model out, unlike chat(), so the choice falls to the program, and that choice is
    // what this test watches.
    auto turn = ask(port, "POST", "/v1/chat/stream", { { "messages", { { { "role", "user" }, { "content", "Hello, can you hear me?" } } } } });
    EXPECT_EQ(turn.status, "HTTP/1.1 200 OK") << turn.raw;
    EXPECT_THAT(turn.raw, HasSubstr("under the blue pot")) << turn.raw;
    EXPECT_THAT(turn.raw, testing::Not(HasSubstr("ANTHROPIC_API_KEY"))) << turn.raw;
    auto agents = ask(port, "GET", "/v1/agents");
    EXPECT_THAT(agents.raw, HasSubstr("vello")) << agents.raw;

    auto health = ask(port, "GET", "/v1/health");
    nlohmann::json named;
    for (const auto& store : health.body.value("stores", nlohmann::json::array()))
        if (store.value("file", "") == "agents/vello.json")
            named = store;
    ASSERT_FALSE(named.is_null()) << health.raw;
    EXPECT_THAT(named.value("error", ""), HasSubstr("agents/vello.json cannot be read")) << named;
    EXPECT_THAT(named.value("fix", ""), HasSubstr("move the file out of its folder")) << named;
    // The person's file stays as it lay, for them to look into.
    EXPECT_EQ(std::filesystem::file_size(program->home.path() + "/kiv/agents/vello.json"), 64u * 1024u);
}

} // namespace
} // namespace kiv::storestates
