// The companion's sync routes in the running brain: a paired phone's token
// (the brain's token verifier) pushes turns through the gateway, and full
// sync and poll read them back from the store the chat road writes.

#include "RunningBrain.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(bare.raw.starts_with("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 32\r\nConnection: close\r\n\r\n"
                                     "{\"error\":\"missing Bearer token\"}"))
        << bare.raw;
    EXPECT_EQ(running.request("GET", "/v1/sync/services", {}, bearer).body, R"({"error":"invalid token"})");
    EXPECT_EQ(running.request("POST", "/v1/sync/nowhere", "{}", ownerHeader).status, 404);
}

} // namespace
} // namespace kiv::brain::test
