/*
 * Checks the GET route that reports how many conversations are stored, from an empty store through
 * to a broken database. Tests about routing and the token send a built request through
 * makeResponse, while the 503 and 500 cases call conversationCountResponse directly with a store
 * pointer. Each test that needs a store opens its own in a temporary directory, so counts start at
 * 0 and nothing carries over between tests.
 */
#include "KivBrain/Routes/CountRoutes.h"
#include "NoRouteAnswer.h"

#include "KivTestSupport/GatewayTestClient.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivConversation/ConversationStore.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace kiv::brain;
using kiv::test::bodyOf;
using kiv::test::statusLineOf;

namespace {

// Member order matters: the initializer of store runs open(), which reads dir and bus, so both
// must be declared above it. Destruction runs in reverse, releasing this reference to the store
// before the bus and directory go.
struct StoreFixture {
    kiv::test::TempDir dir;
    kiv::conversation::TurnEventBus bus;
    std::shared_ptr<kiv::conversation::ConversationStore> store = open();

    std::shared_ptr<kiv::conversation::ConversationStore> open()
    {
        kiv::conversation::StoreOptions options;
        options.bus = &bus;
        auto opened = kiv::conversation::ConversationStore::create(dir.path(), options);
        EXPECT_TRUE(opened.has_value());
        // EXPECT_TRUE records a failure but does not return, so a failed open still reaches this
        // line and must yield null rather than dereference an empty result.
        return opened ? std::shared_ptr<kiv::conversation::ConversationStore>(std::move(*opened)) : nullptr;
    }
};

ResponseBytes get(std::string target, const GatewayServices& services, bool loopback = true)
{
    // The head text stays the same whatever the target, and it carries no Authorization line, so a
    // call with loopback false presents no token.
    return makeResponse(makeRouteRequest("GET", std::move(target), {}, "GET / HTTP/1.1\r\nHost: 127.0.0.1", std::nullopt, loopback), services);
}

} // namespace

TEST(CountRoutesTests, ConversationCountAnswersTheNumberOfStoredConversations)
{
    StoreFixture fixture;
    GatewayServices services;
    services.conversationStore = fixture.store;
    EXPECT_EQ(bodyOf(get("/v1/conversation/count", services)), R"({"count":0})");

    ASSERT_TRUE(fixture.store->createConversation("one").has_value());
    // A conversation created without a value counts too, taking the total from 0 to 2.
    ASSERT_TRUE(fixture.store->createConversation(std::nullopt).has_value());
    auto response = get("/v1/conversation/count", services);
    EXPECT_EQ(statusLineOf(response), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(response), R"({"count":2})");
}

TEST(CountRoutesTests, MatchingAndGuard)
{
    StoreFixture fixture;
    GatewayServices services;
    services.conversationStore = fixture.store;
    services.gatewayToken = "secret-token";

    // The target is compared whole, so a query string misses the route.
    EXPECT_EQ(get("/v1/conversation/count?x=1", services), kiv::brain::test::noRouteAnswer("GET", "/v1/conversation/count?x=1"));
    EXPECT_EQ(makeResponse(makeRouteRequest("POST", "/v1/conversation/count", {}, "POST / HTTP/1.1", std::nullopt, true), services),
        kiv::brain::test::methodNotAllowedAnswer("POST", "/v1/conversation/count", "GET"));
    // Same target and head as a plain loopback get; only the loopback flag differs, so the 401
    // comes from the token guard.
    EXPECT_EQ(statusLineOf(get("/v1/conversation/count", services, false)), "HTTP/1.1 401 Unauthorized");
    auto withToken = makeRouteRequest("GET", "/v1/conversation/count", {}, "GET / HTTP/1.1\r\nAuthorization: Bearer secret-token", std::nullopt, false);
    EXPECT_EQ(bodyOf(makeResponse(std::move(withToken), services)), R"({"count":0})");
}

TEST(CountRoutesTests, MissingStoreAnswers503AndAFailedCount500)
{
    auto missing = conversationCountResponse(nullptr);
    EXPECT_EQ(statusLineOf(missing), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(bodyOf(missing), R"({"error":"store unavailable"})");

    StoreFixture fixture;
    // Another owner of the file breaks the table the count reads.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(fixture.store->paths().dbPath.c_str(), &db), SQLITE_OK);
    // Dropping the table through a second connection leaves the fixture's store open, so the
    // failure arises in the count itself and not in opening.
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE conversations", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto failed = conversationCountResponse(fixture.store.get());
    EXPECT_EQ(statusLineOf(failed), "HTTP/1.1 500 Internal Server Error");
    // Only the start is compared, leaving whatever follows the table name free to vary. The 1 is
    // SQLite's generic SQLITE_ERROR.
    EXPECT_THAT(bodyOf(failed), testing::StartsWith(R"({"error":"conversation database error 1: no such table: conversations)"));
}
