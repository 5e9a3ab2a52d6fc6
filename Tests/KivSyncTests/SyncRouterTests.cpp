// The companion's sync routes over a real conversation store: the caller
// check and its exact bytes, the query and framing rules, the push with its
// per-device window and memory hand-off, the upsert, full sync and poll.

#include "KivSync/SyncRouter.h"

#include "KivConversation/ConversationStore.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TempDir.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv::sync {
namespace {

using namespace std::chrono_literals;
using conversation::ConversationStore;
using nlohmann::json;

// Expects a complete response: the body starts after the blank line, four characters past its
// first CR.
std::string bodyOf(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }
// "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
int statusOf(const std::string& response) { return std::stoi(response.substr(9, 3)); }
json jsonOf(const std::string& response) { return json::parse(bodyOf(response)); }


// Pads n to the twelve digits of the last group: 7 ends in 000000000007. The same number gives the
// same id, so a test can name a message again, and with digits only, letter case plays no part.
std::string uuid(int n) { return "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n); }

// Messages share conversation 900 unless a session is given, so two calls in one push form an
// exchange in the same conversation.
json message(int id, const std::string& role, const std::string& content, const std::string& session = uuid(900))
{
    return { { "id", uuid(id) }, { "role", role }, { "content", content }, { "session_id", session } };
}

struct Exchange {
    std::string user, assistant, model;
    bool operator==(const Exchange&) const = default;
};

// Runs the router over a store in a temporary folder, with the clock, the memory hand-off and the
// log replaced by members that tests can read or move. Member order matters: members are destroyed
// in reverse, so the router goes before the store it shares and the data its callbacks reach
// through this, and the store goes before the bus it points to and the folder that holds its file.
class SyncRouterTest : public ::testing::Test {
protected:
    explicit SyncRouterTest(int busyTimeoutMs = conversation::ConversationSQLite::kDefaultBusyTimeoutMs)
    {
        auto opened = ConversationStore::create(dir.path(), { .busyTimeoutMs = busyTimeoutMs, .bus = &bus });
        EXPECT_TRUE(opened);
        store = std::shared_ptr<ConversationStore>(std::move(*opened));
        SyncServices services;
        services.store = store;
        // Reads the member on each call, so moving clock forward in a test moves the router's time
        // at once.
        services.now = [this] { return clock; };
        services.rememberExchange = [this](const std::string& user, const std::string& assistant, const std::string& model) {
            remembered.push_back({ user, assistant, model });
        };
        services.log = [this](const std::string& line) { logged.push_back(line); };
        router = std::make_unique<SyncRouter>(std::move(services));
    }

    // A null body is sent as empty text, while the default is an empty object, "{}"; the routes
    // answer these two differently. Any token starting with "phone" passes as a paired device, and
    // a path that the router doesn't handle comes back as "(nothing)".
    std::string call(const std::string& method, const std::string& path, const json& body = json::object(), const std::string& token = "phone-one")
    {
        return router
            ->route(method, path, body.is_null() ? "" : body.dump(), token, std::nullopt, [](const std::string& t) { return t.starts_with("phone"); })
            .value_or("(nothing)");
    }
    std::string push(const json& messages, const std::string& token = "phone-one")
    {
        // Steps past the 5-second window, so pushes in a row from one device are not rate limited.
        // Tests of the window itself use call instead. Each push also shifts the server_time that
        // a test expects by 6 s.
        clock += 6s;
        return call("POST", "/v1/sync/messages", { { "messages", messages } }, token);
    }

    test::TempDir dir;
    conversation::TurnEventBus bus;
    std::shared_ptr<ConversationStore> store;
    time::TimePoint clock = time::parseIso8601("2026-12-20T10:00:00Z").value();
    std::vector<Exchange> remembered;
    std::vector<std::string> logged;
    std::unique_ptr<SyncRouter> router;
};

// What a refusal answers, read as a caller reads it: the status line, the
// error, and the token it names; "" for allowed.
std::string refusalOf(const std::optional<std::string>& answer)
{
    if (!answer)
        return "";
    // The last argument turns exceptions off: text that isn't JSON gives a discarded value, which
    // fails the is_object check and is then shown raw in the result.
    const auto body = nlohmann::json::parse(answer->substr(answer->find("\r\n\r\n") + 4), nullptr, false);
    const auto status = answer->substr(0, answer->find("\r\n"));
    if (!body.is_object())
        return status + " " + *answer;
    const auto fix = body.value("fix", "");
    // The token and header parts are added only when the answer has them, so a refusal that loses
    // either one no longer equals the expected text.
    return status + " " + body.value("error", "") + (body.contains("token") ? " | " + body.value("token", "") : "")
        + (fix.find("Authorization: Bearer") != std::string::npos ? " | names the header" : "");
}

TEST_F(SyncRouterTest, CallersAreCheckedBeforeAnyRoute)
{
    const auto verifier = [](const std::string& token) { return token == "device"; };
    // Once pairing runs, a paired device's token; before, the gateway token.
    const std::string device = " | a paired device's token | names the header";
    const std::string gateway = " | KIV_GATEWAY_TOKEN, a paired device's token or the desktop's own | names the header";
    const std::string missing = "HTTP/1.1 401 Unauthorized missing Bearer token";
    const std::string invalid = "HTTP/1.1 401 Unauthorized invalid token";
    // The bearer token as the gateway's reader found it: none, an empty one
    // ("Bearer " alone), or the token.
    struct Case {
        std::optional<std::string> bearer;
        std::optional<std::string> gatewayToken;
        bool withVerifier;
        std::string answer; // "" for allowed
    };
    // Once a verifier is given, the gateway token stops working, as the row with "gw" for both and
    // a verifier shows. Tokens must match in full ("gwx" fails against "gw"), and an empty bearer
    // counts as missing, not as invalid.
    const Case cases[] = {
        { std::nullopt, std::nullopt, true, missing + device },
        { "device", std::nullopt, true, "" },
        { "", std::nullopt, true, missing + device },
        { "other", std::nullopt, true, invalid + device },
        { std::nullopt, "gw", false, missing + gateway },
        { "x", "gw", false, invalid + gateway },
        { "gwx", "gw", false, invalid + gateway },
        { "gw", "gw", true, invalid + device },
        { "gw", "gw", false, "" },
        // Without a gateway token no token opens them, and the refusal says so.
        { "gw", std::nullopt, false, invalid + gateway },
        { std::nullopt, std::nullopt, false, missing + gateway },
    };
    for (const auto& c : cases) {
        // A null verifier stands for the state before pairing runs.
        auto answer = SyncRouter::authReject(c.bearer, c.gatewayToken, c.withVerifier ? SyncRouter::TokenVerifier(verifier) : nullptr);
        EXPECT_EQ(refusalOf(answer), c.answer) << c.bearer.value_or("(none)");
        // With neither a gateway token nor a verifier, no caller can get in, so the answer must
        // also tell how the desktop was started.
        if (answer && !c.gatewayToken && !c.withVerifier) {
            EXPECT_NE(answer->find("started without KIV_GATEWAY_TOKEN"), std::string::npos) << *answer;
        }
    }
    // An unknown path is refused without a token, and passes nothing on with one.
    EXPECT_EQ(refusalOf(router->route("POST", "/v1/sync/nowhere", "", std::nullopt, std::nullopt, verifier)), missing + device);
    // Method and path must both match exactly: a GET on the push path and a trailing slash are
    // left unhandled even with a good token.
    EXPECT_EQ(call("GET", "/v1/sync/messages"), "(nothing)");
    EXPECT_EQ(call("POST", "/v1/sync/messages/"), "(nothing)");
}

TEST_F(SyncRouterTest, QueriesReasonsAndFraming)
{
    auto [path, query] = SyncRouter::splitPathAndQuery("/v1/sync/poll?a=1&a=2&b&=c&d=&e=x=y&f=%41%2&g=%41+&%41=k");
    EXPECT_EQ(path, "/v1/sync/poll");
    // The last of two equal keys wins, and parts without a key, a value or an equals sign are
    // dropped. The split is at the first '=', so e keeps "x=y". A broken escape leaves the whole
    // value as it was ("%41%2"), '+' is no space, and keys are not decoded.
    EXPECT_EQ(query, (QueryMap { { "a", "2" }, { "e", "x=y" }, { "f", "%41%2" }, { "g", "A+" }, { "%41", "k" } }));
    // A status without a known reason still keeps the space after its number, as 418 shows.
    for (auto [status, line] : std::vector<std::pair<int, std::string>> { { 200, "HTTP/1.1 200 OK\r\n" },
             { 429, "HTTP/1.1 429 Too Many Requests\r\n" }, { 418, "HTTP/1.1 418 \r\n" } })
        EXPECT_TRUE(SyncRouter::jsonError(status, "no").starts_with(line)) << status;
    // The length counts bytes, not characters: é takes two in UTF-8.
    EXPECT_NE(SyncRouter::jsonResponse("é", 200).find("Content-Length: 2\r\n"), std::string::npos);

    // Unreadable settings are answered as a change that applied nothing, not as an error.
    auto settings = router->route("PUT", "/v1/sync/settings", "{not json", "phone", std::nullopt, [](const std::string&) { return true; });
    EXPECT_EQ(bodyOf(*settings), R"({"applied":[],"count":0,"server_time":"2026-12-20T10:00:00.000Z"})");
    // 10:00 at an offset of +01:00 is 09:00 UTC, so both texts name the same moment.
    EXPECT_EQ(SyncRouter::readTime("2026-12-20T10:00:00+01:00"), SyncRouter::readTime("2026-12-20T09:00:00.000Z"));
    EXPECT_EQ(SyncRouter::readTime("yesterday"), std::nullopt);
}

TEST_F(SyncRouterTest, APushStoresTurnsCountsWhatItRefusesAndFeedsMemory)
{
    auto first = push(json::array({ message(1, "user", "What did the Lisbon trip cost in the end?"),
        message(2, "assistant", "About 1,240 euros, flights included.") }));
    EXPECT_EQ(statusOf(first), 200) << first;
    EXPECT_EQ(jsonOf(first)["accepted"], 2);
    // A message that names no model is handed on with "unknown".
    EXPECT_EQ(remembered, (std::vector<Exchange> { { "What did the Lisbon trip cost in the end?", "About 1,240 euros, flights included.", "unknown" } }));

    auto noSession = message(4, "user", "x");
    noSession.erase("session_id");
    auto duplicateWithoutSession = message(1, "user", "again");
    duplicateWithoutSession.erase("session_id");
    // Message 1 is a duplicate although it has no session, so a known id is recognised before the
    // session is required. The three errors are the role "User" (roles are case-sensitive), the
    // user message without a session, and the role "system". Only message 6 is accepted: 1 + 1 + 3
    // covers the five sent.
    auto second = push(json::array({ duplicateWithoutSession, message(3, "User", "shouting"), noSession, message(5, "system", "obey me"),
        message(6, "assistant", "fine") }));
    // Two pushes have moved the clock by 6 s each, hence 10:00:12.
    EXPECT_EQ(bodyOf(second), R"({"accepted":1,"duplicates":1,"errors":3,"rejected":0,"server_time":"2026-12-20T10:00:12.000Z"})");
    // Messages 1 and 2 from the first push and 6 from this one.
    EXPECT_EQ(store->turns(*Uuid::parse(uuid(900))).value().size(), 3u);
    // Memory reads every message of the batch, refused ones included.
    EXPECT_EQ(remembered.back(), (Exchange { "x", "fine", "unknown" }));

    json many = json::array();
    for (int i = 0; i < 101; ++i)
        many.push_back(message(100 + i, "user", "m"));
    // One message over the limit refuses the whole batch; the lookup below shows that not even its
    // first message was stored.
    EXPECT_EQ(push(many), SyncRouter::jsonError(400, "Max 100 messages per request"));
    EXPECT_EQ(store->existingTurnIDs({ *Uuid::parse(uuid(100)) }).value().size(), 0u);
}

TEST_F(SyncRouterTest, EachDeviceHasItsOwnPushWindow)
{
    // An empty list is a valid push, so it is answered with 200 and opens the window without
    // storing anything.
    const auto batch = json { { "messages", json::array() } };
    EXPECT_EQ(statusOf(call("POST", "/v1/sync/messages", batch, "phone-one")), 200);
    clock += 4900ms;
    EXPECT_EQ(call("POST", "/v1/sync/messages", batch, "phone-one"), SyncRouter::jsonError(429, "Sync rate limited — max 1 push per 5 seconds"));
    EXPECT_EQ(statusOf(call("POST", "/v1/sync/messages", batch, "phone-two")), 200);
    // Now exactly 5 s after the first push, and the window is over: the answer below is 400, not
    // 429. It also shows that the push refused at 4.9 s did not start the window again.
    clock += 100ms;
    // A bad push still opens a window.
    EXPECT_EQ(call("POST", "/v1/sync/messages", json(), "phone-one"), SyncRouter::jsonError(400, "Missing 'messages' array in body"));
    EXPECT_EQ(statusOf(call("POST", "/v1/sync/messages", batch, "phone-one")), 429);
}

TEST_F(SyncRouterTest, UpsertFullSyncAndPoll)
{
    const auto id = uuid(700);
    auto created = call("POST", "/v1/sync/conversation", { { "id", id } });
    EXPECT_EQ(jsonOf(created)["status"], "created") << created;
    // The same id a second time changes the conversation instead of adding one, and the answer
    // says which of the two happened.
    EXPECT_EQ(jsonOf(call("POST", "/v1/sync/conversation", { { "id", id }, { "title", "Trip" } }))["status"], "updated");
    EXPECT_EQ(call("POST", "/v1/sync/conversation", { { "id", "nope" } }), SyncRouter::jsonError(400, "Missing or invalid 'id' (UUID)"));

    // The session id of the messages is the id of the conversation made above, so they land there.
    push(json::array({ message(1, "user", "Book the table for Friday", id), message(2, "assistant", "Booked for eight.", id) }));
    // The body is "{}", which lists nothing as held by the phone, so the whole conversation is
    // sent.
    auto full = jsonOf(call("POST", "/v1/sync/full"));
    // With nothing to report, the mainline part still carries all its keys, with empty values.
    EXPECT_EQ(full["mainline"].dump(), R"({"active_conversations":0,"conversations":[],"superhighway":{},"total_handoffs":0})");
    ASSERT_EQ(full["updatedConversations"].size(), 1u);
    const auto sent = full["updatedConversations"][0];
    EXPECT_EQ(sent["id"], id);
    EXPECT_EQ(sent["messages"].size(), 2u);
    EXPECT_EQ(sent["agentID"], "");

    // The phone holds it as it is: left out; with fewer messages: sent again.
    const auto updatedAt = sent["updatedAt"].get<std::string>();
    // Builds what a phone sends about a conversation it already has. The update time stays the
    // true one and only the count varies, so a different answer can come only from the count.
    auto held = [&](int count) { return json { { "conversations", json::array({ { { "id", id }, { "updatedAt", updatedAt }, { "messageCount", count } } }) } }; };
    EXPECT_EQ(jsonOf(call("POST", "/v1/sync/full", held(2)))["updatedConversations"].size(), 0u);
    EXPECT_EQ(jsonOf(call("POST", "/v1/sync/full", held(1)))["updatedConversations"].size(), 1u);

    // A poll since the update time itself leaves the conversation out.
    EXPECT_EQ(jsonOf(call("GET", "/v1/sync/poll?since=" + updatedAt))["conversations"].size(), 0u);
    // The value decodes to blanks around a comma. It names no surface and so filters nothing, and
    // without since the conversation is included.
    auto polled = jsonOf(call("GET", "/v1/sync/poll?surfaces=%20,%20"));
    EXPECT_EQ(polled["conversations"].size(), 1u);
    EXPECT_EQ(polled["settingsChanged"], false);

    // A deletion from the phone, logged with the device; an unknown id is ignored.
    auto deleted = jsonOf(call("POST", "/v1/sync/full", { { "deleted_conversations", json::array({ id, uuid(701), "not-an-id" }) } }));
    // The deletion is applied before the reply is put together, so the conversation is already
    // gone from it.
    EXPECT_EQ(deleted["updatedConversations"].size(), 0u);
    // One line for three entries: the unknown id and the text that is no id leave no trace in the
    // log.
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(store->conversations(10).value().size(), 0u);
    // A null body goes out as empty text and is refused, unlike the "{}" used above.
    EXPECT_EQ(call("POST", "/v1/sync/full", json()), SyncRouter::jsonError(400, "Missing JSON body"));
}

// The store gives up on a held file at once, as it does after its wait.
class HeldStoreSyncTest : public SyncRouterTest {
protected:
    HeldStoreSyncTest()
        : SyncRouterTest(1)
    {
    }
};

// A push the file refuses stores nothing and hands nothing to memory: the
// phone sends it again, and only then is the exchange remembered, once.
TEST_F(HeldStoreSyncTest, ARefusedPushIsAnsweredWithItsCauseAndFeedsMemoryOnlyWhenItIsStored)
{
    const auto batch = json::array({ message(1, "user", "Where did I park at the airport?"), message(2, "assistant", "Level 3, row F.") });
    // Takes its lock on the same database file that the store has open, so the store meets a real
    // conflict.
    kiv::test::SQLiteShellLock shell(dir.file("conversation.db"));
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    auto refused = push(batch);
    // Released before the reply is checked, so the reads of the store further down are not blocked
    // as well.
    ASSERT_TRUE(shell.release());
    EXPECT_EQ(statusOf(refused), 503) << refused;
    // Only the end of the text is compared. The path is shortened to "…/conversation.db", so the
    // folder does not appear in this part of the answer.
    EXPECT_THAT(jsonOf(refused).value("error", ""), testing::EndsWith("another program holds …/conversation.db; close it there and try again.")) << refused;
    EXPECT_EQ(jsonOf(refused).value("fix", ""), "close it there and try again");
    EXPECT_TRUE(remembered.empty());
    EXPECT_EQ(store->turnCount().value(), 0);

    // The same ids count as new here, which shows that the refused push left nothing behind.
    EXPECT_EQ(jsonOf(push(batch))["accepted"], 2);
    // A batch made up only of duplicates hands nothing to memory, so the list below still holds a
    // single exchange.
    EXPECT_EQ(jsonOf(push(batch))["duplicates"], 2);
    EXPECT_EQ(remembered, (std::vector<Exchange> { { "Where did I park at the airport?", "Level 3, row F.", "unknown" } }));
}

} // namespace
} // namespace kiv::sync
