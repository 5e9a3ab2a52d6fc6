// The companion's sync routes in the running brain: a paired phone's token
// (the brain's token verifier) pushes turns through the gateway, and full
// sync and poll read them back from the store the chat road writes; while
// another program (the sqlite3 shell, as any SQLite browser a person opens)
// holds conversation.db, every route that writes it says so and loses nothing.

#include "KivSync/SyncRouter.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace kiv::brain::test {
namespace {

using nlohmann::json;

RunningBrain::Setup withPairedPhone()
{
    return { .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; } };
}

TEST(SyncWiring, APhonePushesTurnsAndReadsThemBack)
{
    RunningBrain running(withPairedPhone());
    const std::string session = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    const json push { { "messages",
        json::array({ { { "id", "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633B" }, { "role", "user" }, { "content", "Remind me what the plumber quoted for the boiler." },
                          { "session_id", session }, { "surface", "phone" } },
            { { "id", "2C5F39CB-3AB2-4E4C-B4A6-F02AC6B8744C" }, { "role", "assistant" }, { "content", "He quoted 480 euros, parts included." },
                { "session_id", session }, { "surface", "phone" } } }) } };
    // The phone makes the conversation first, then pushes its turns.
    auto made = running.request("POST", "/v1/sync/conversation", json { { "id", session }, { "title", "Boiler repair" } }.dump(), ownerHeader);
    ASSERT_EQ(made.status, 200) << made.raw;
    EXPECT_EQ(json::parse(made.body)["status"], "created");
    auto pushed = running.request("POST", "/v1/sync/messages", push.dump(), ownerHeader);
    ASSERT_EQ(pushed.status, 200) << pushed.raw;
    EXPECT_EQ(json::parse(pushed.body)["accepted"], 2);

    auto full = running.request("POST", "/v1/sync/full", "{}", ownerHeader);
    ASSERT_EQ(full.status, 200) << full.raw;
    const auto conversations = json::parse(full.body)["updatedConversations"];
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0]["id"], session);
    EXPECT_EQ(conversations[0]["title"], "Boiler repair");
    EXPECT_EQ(conversations[0]["messages"][1]["content"], "He quoted 480 euros, parts included.");
    auto polled = running.request("GET", "/v1/sync/poll?surfaces=phone", {}, ownerHeader);
    EXPECT_EQ(json::parse(polled.body)["conversations"].size(), 1u) << polled.raw;
    // A time that does not read is refused, never taken as "since ever".
    auto unreadable = running.request("GET", "/v1/sync/poll?since=yesterday", {}, ownerHeader);
    EXPECT_EQ(unreadable.status, 400) << unreadable.raw;
    EXPECT_EQ(json::parse(unreadable.body), (json { { "error", "Invalid 'since' (ISO-8601 time)" } })) << unreadable.raw;
    EXPECT_EQ(running.request("POST", "/v1/sync/full", R"({"since":"yesterday"})", ownerHeader).status, 400);
    EXPECT_EQ(running.request("POST", "/v1/sync/full", R"({"since":7})", ownerHeader).status, 400);

    // Without a token, with the gateway's own token, and at a path no sync route has.
    auto bare = running.request("POST", "/v1/sync/anything", "{}");
    EXPECT_TRUE(bare.raw.starts_with("HTTP/1.1 401 Unauthorized\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
                                     "Content-Type: application/json\r\n"))
        << bare.raw;
    EXPECT_EQ(json::parse(bare.body).value("error", ""), "missing Bearer token") << bare.raw;
    EXPECT_THAT(json::parse(bare.body).value("fix", ""), testing::HasSubstr("the token the device got when it paired")) << bare.raw;
    const auto gatewayTokens = json::parse(running.request("GET", "/v1/sync/services", {}, bearer).body);
    EXPECT_EQ(gatewayTokens.value("error", ""), "invalid token") << gatewayTokens;
    EXPECT_THAT(gatewayTokens.value("fix", ""), testing::HasSubstr("KIV_GATEWAY_TOKEN does not open this route")) << gatewayTokens;
    EXPECT_EQ(running.request("POST", "/v1/sync/nowhere", "{}", ownerHeader).status, 404);
}

// A device may push once in five seconds: a push sent again is repeated
// while it is answered 429, at most the hang guard.
HTTPAnswer pushOnceAllowed(RunningBrain& running, const std::string& body)
{
    const auto deadline = std::chrono::steady_clock::now() + RunningBrain::waitLimit;
    auto answer = running.request("POST", "/v1/sync/messages", body, ownerHeader);
    while (answer.status == 429 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = running.request("POST", "/v1/sync/messages", body, ownerHeader);
    }
    return answer;
}

TEST(SyncWiring, EveryRouteThatWritesConversationDbSaysWhyAHeldFileRefusedItAndTheSameCallLaterStoresItOnce)
{
    RunningBrain running(withPairedPhone());
    const std::string session = "3D8A1C2B-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
    const std::string gone = "4E9B2D3C-6F70-4B8C-9DAE-1F2A3B4C5D6E";
    for (const auto& [id, title] : { std::pair { session, "Garden plans" }, std::pair { gone, "Old shopping list" } })
        ASSERT_EQ(running.request("POST", "/v1/sync/conversation", json { { "id", id }, { "title", title } }.dump(), ownerHeader).status, 200);
    const json push { { "messages",
        json::array({ { { "id", "5FAC3E4D-7081-4C9D-AEBF-2A3B4C5D6E7F" }, { "role", "user" }, { "content", "When should I plant the tulip bulbs?" },
                          { "session_id", session }, { "timestamp", "2027-01-03T09:15:00.000Z" }, { "surface", "phone" } },
            { { "id", "6ABD4F5E-8192-4DAE-BFC0-3B4C5D6E7F80" }, { "role", "assistant" }, { "content", "In October, before the first frost." },
                { "session_id", session }, { "timestamp", "2027-01-03T09:15:04.000Z" }, { "surface", "phone" } } }) } };
    // Every route of the sync router, with a call as the phone makes it: a
    // route added later has no case here and fails the walk until it has one.
    const std::map<std::string, std::pair<bool, json>> cases {
        { "POST /v1/sync/messages", { true, push } },
        { "POST /v1/sync/conversation", { true, json { { "id", "7BCE5061-92A3-4EBF-C0D1-4C5D6E7F8091" }, { "title", "Bike repair" } } } },
        { "POST /v1/sync/full", { true, json { { "deletedConversations", json::array({ gone }) } } } },
        { "GET /v1/sync/poll", { false, json() } },
        { "PUT /v1/sync/settings", { false, json::object() } },
        { "GET /v1/sync/services", { false, json() } },
    };
    const auto database = running.data.path() + "/conversation.db";
    const auto rows = [&] { return kiv::test::readWithSQLiteShell(database, "SELECT id, title FROM conversations ORDER BY id; SELECT id, content FROM turns ORDER BY id;"); };
    const auto before = rows();

    kiv::test::SQLiteShellLock shell(database);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    std::size_t writes = 0;
    for (const auto& route : sync::SyncRouter::routeSignatures()) {
        const auto key = route.method + " " + route.path;
        const auto found = cases.find(key);
        if (found == cases.end()) {
            ADD_FAILURE() << key << " has no case: say how it meets a held conversation.db";
            continue;
        }
        const auto& [writesFile, body] = found->second;
        auto answer = running.request(route.method, route.path, body.is_null() ? std::string() : body.dump(), ownerHeader);
        if (!writesFile) {
            EXPECT_EQ(answer.status, 200) << key << ": " << answer.raw;
            continue;
        }
        ++writes;
        EXPECT_EQ(answer.status, 503) << key << ": " << answer.raw;
        const auto refused = json::parse(answer.body, nullptr, false);
        EXPECT_THAT(refused.value("error", ""),
            testing::AllOf(testing::HasSubstr("database is locked"), testing::EndsWith("; another program holds …/conversation.db; close it there and try again.")))
            << key << ": " << answer.raw;
        EXPECT_EQ(refused.value("fix", ""), "close it there and try again") << key << ": " << answer.raw;
        EXPECT_FALSE(refused.contains("accepted")) << key << ": a refusal is no count of what was stored";
    }
    ASSERT_TRUE(shell.release());
    EXPECT_EQ(writes, 3u) << "the sync router lost a route that writes conversation.db";
    EXPECT_EQ(rows(), before) << "a refused call changed conversation.db";

    // The same calls once the file is free: each is done, and the push
    // stores its turns once however often the phone sends it.
    auto pushed = pushOnceAllowed(running, push.dump());
    ASSERT_EQ(pushed.status, 200) << pushed.raw;
    EXPECT_EQ(json::parse(pushed.body).value("accepted", -1), 2) << pushed.body;
    auto again = pushOnceAllowed(running, push.dump());
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(json::parse(again.body).value("duplicates", -1), 2) << again.body;
    EXPECT_EQ(json::parse(again.body).value("accepted", -1), 0) << again.body;
    EXPECT_EQ(kiv::test::readWithSQLiteShell(database, "SELECT role, content FROM turns WHERE conversation_id = '" + session + "' ORDER BY created_at;"),
        "user|When should I plant the tulip bulbs?\nassistant|In October, before the first frost.\n");
    auto made = running.request("POST", "/v1/sync/conversation", cases.at("POST /v1/sync/conversation").second.dump(), ownerHeader);
    EXPECT_EQ(json::parse(made.body).value("status", ""), "created") << made.raw;
    auto synced = running.request("POST", "/v1/sync/full", cases.at("POST /v1/sync/full").second.dump(), ownerHeader);
    EXPECT_EQ(synced.status, 200) << synced.raw;
    EXPECT_EQ(kiv::test::readWithSQLiteShell(database, "SELECT COUNT(*) FROM conversations WHERE id = '" + gone + "';"), "0\n");
}

} // namespace
} // namespace kiv::brain::test
