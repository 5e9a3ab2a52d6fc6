/*
 * Tests the client that downloads the catalogue, caches it and answers lookups from it. A local
 * TLS server plays scripted replies, and refresh() runs the main queue until the fetch has been
 * applied, so assertions see a settled store. A store loads its cache file when it is opened, and
 * a fetch replaces both catalogue and cache only if it succeeds. The tests therefore compare the
 * store in memory and the file on disk after each outcome.
 */
#include "KivVirUrodo/RemoteCatalogStore.h"

#include "KivBase/Ascii.h"
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivHttp/HttpClient.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

namespace kiv::virurodo {
namespace {

using test::ScriptedReply;
using test::TestHttpServer;
using test::Transport;

// The key of kiv.a differs from the one bound to its handle in letter case alone, and kiv.b names
// a handle but gives no key. The binding test depends on both.
const std::string kCatalogue = R"({
  "version": 2,
  "curation": ["kiv.a"],
  "mods": {
    "kiv.a": {"displayName": "Alpha", "icon": "star", "status": "public", "description": "First",
              "creatorHandle": "@maker", "creatorPubkey": "ABCDEF"},
    "kiv.b": {"displayName": "Beta", "icon": "moon", "status": "comingSoon", "description": "Second", "creatorHandle": "@maker"}
  },
  "handles": {"maker": {"pubkey": "abcdef"}}
})";

class RemoteCatalogStoreTest : public ::testing::Test {
protected:
    // Stores opened in one test share a cache file, so opening a second one acts as a restart.
    std::unique_ptr<RemoteCatalogStore> open(std::string address, bool allowHttp = false)
    {
        return std::make_unique<RemoteCatalogStore>(RemoteCatalogStore::Options { .remoteURL = std::move(address),
                                                        .caFile = server.caFile(),
                                                        .allowPlainHttp = allowHttp,
                                                        .cacheFile = home.file("Kiv/mod-catalog-cache.json"),
                                                        .clock = {} },
            http, queue);
    }
    // Starts a fetch and waits for its result to be applied.
    void refresh(RemoteCatalogStore& store)
    {
        bool done = false;
        store.refresh([&] { done = true; });
        // Runs queued work one piece at a time on the test's thread. A refresh that never called
        // back would keep this loop from ending.
        while (!done)
            queue.runOne();
    }

    test::TempDir home;
    TestHttpServer server { Transport::tls };
    http::HttpClient http;
    // The stores are locals of the test bodies, so they are gone before the client and the queue
    // they were given.
    ManualMainQueue queue;
};

TEST_F(RemoteCatalogStoreTest, FetchesWithOnlyTheCacheBreakerAndCachesTheBytesUnchanged)
{
    server.reply("GET", "/catalog.json", ScriptedReply { .body = kCatalogue });
    // The address has a query of its own, which must not reach the server: the target has to start
    // directly with the _cb parameter.
    auto store = open(server.url("/catalog.json?a=1"));
    refresh(*store);
    ASSERT_FALSE(store->lastFetchError()) << *store->lastFetchError();
    auto target = server.requests().at(0).target;
    ASSERT_TRUE(target.starts_with("/catalog.json?_cb=")) << target;
    // Digits up to the end of the target show that no other parameter follows.
    EXPECT_TRUE(base::isAsciiDigits(target.substr(std::string("/catalog.json?_cb=").size()))) << target;
    EXPECT_TRUE(store->lastFetchedAt());
    EXPECT_EQ(store->displayName("kiv.a"), "Alpha");
    EXPECT_EQ(base::readFile(store->cacheFile()).value_or(""), kCatalogue);

    // The next start has the cached catalogue before any fetch.
    store.reset();
    auto again = open(server.url("/catalog.json"));
    ASSERT_TRUE(again->catalog());
    // A catalogue read from the cache does not count as fetched, so there is no fetch time yet.
    EXPECT_FALSE(again->lastFetchedAt());
    EXPECT_EQ(again->curation(), std::vector<std::string> { "kiv.a" });
}

TEST_F(RemoteCatalogStoreTest, AFailedFetchKeepsTheCatalogueAndTheCache)
{
    server.reply("GET", "/catalog.json", ScriptedReply { .body = kCatalogue });
    auto store = open(server.url("/catalog.json"));
    // A good fetch comes first, so that the failures below have a catalogue and a cache to lose.
    refresh(*store);
    ASSERT_TRUE(store->catalog());
    auto before = *store->catalog();

    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string expected;
    };
    // The 404 reply carries a valid catalogue, so its status alone must cause the refusal. The
    // last body is exactly 5 * 1024 * 1024 = 5242880 blanks and is refused for its size, not as
    // bad JSON.
    const Case cases[] = {
        { "not found", ScriptedReply { .status = 404, .body = kCatalogue }, "the server at " + server.url("/catalog.json") + " answered HTTP 404 Not Found" },
        { "no curation", ScriptedReply { .body = R"({"version":1,"mods":{}})" }, "The catalogue is missing \"curation\"." },
        { "entry without description",
            ScriptedReply { .body = R"({"version":1,"curation":[],"mods":{"m":{"displayName":"M","icon":"i","status":"public"}}})" },
            "The catalogue is missing \"mods.m.description\"." },
        { "five MiB", ScriptedReply { .body = std::string(5 * 1024 * 1024, ' ') }, "catalogue too large" },
    };
    // One store goes through these failures in turn, so the error must be replaced each time while
    // the first catalogue stays.
    for (const auto& c : cases) {
        server.reply("GET", "/catalog.json", c.reply);
        refresh(*store);
        EXPECT_EQ(store->lastFetchError(), c.expected) << c.name;
        EXPECT_EQ(store->catalog(), before) << c.name;
        EXPECT_EQ(base::readFile(store->cacheFile()).value_or(""), kCatalogue) << c.name;
    }
}

TEST_F(RemoteCatalogStoreTest, RefusesAPlainAddressUnlessTheRootAllowsIt)
{
    TestHttpServer plain;
    plain.reply("GET", "/catalog.json", ScriptedReply { .body = kCatalogue });
    auto refused = open(plain.url("/catalog.json"));
    refresh(*refused);
    EXPECT_EQ(refused->lastFetchError(), "The catalogue address must be an https address.");
    // The refusal comes before a connection is used: the server has seen no request.
    EXPECT_TRUE(plain.requests().empty());

    auto allowed = open(plain.url("/catalog.json"), true);
    refresh(*allowed);
    EXPECT_FALSE(allowed->lastFetchError());
    EXPECT_TRUE(allowed->catalog());
}

TEST_F(RemoteCatalogStoreTest, LeavesAnOversizedOrUndecodableCacheUnusedInPlace)
{
    ASSERT_TRUE(base::createDirectories(home.file("Kiv")));
    // One cache cannot be decoded, the other is a single byte over the limit.
    for (const auto& bytes : { std::string("{ not json"), std::string(RemoteCatalogStore::kMaxCatalogueBytes + 1, ' ') }) {
        ASSERT_TRUE(base::writeFileAtomically(home.file("Kiv/mod-catalog-cache.json"), bytes));
        auto store = open(server.url("/catalog.json"));
        EXPECT_FALSE(store->catalog());
        // An equal size at the same path shows that the file was not moved, removed or cut short.
        EXPECT_EQ(base::readFile(home.file("Kiv/mod-catalog-cache.json"))->size(), bytes.size());
    }
}

TEST_F(RemoteCatalogStoreTest, LooksUpHandlesAndTheirBindings)
{
    auto store = open(server.url("/catalog.json"));
    // Before a catalogue is there, lookups give empty results and do not fail.
    EXPECT_TRUE(store->curation().empty());
    EXPECT_FALSE(store->displayName("kiv.a"));
    EXPECT_FALSE(store->pubkey("maker"));

    server.reply("GET", "/catalog.json", ScriptedReply { .body = kCatalogue });
    refresh(*store);
    EXPECT_TRUE(store->handleBindingMatches("kiv.a")) << "keys that differ only in case match";
    EXPECT_FALSE(store->handleBindingMatches("kiv.b")) << "a handle without a key";
    EXPECT_FALSE(store->handleBindingMatches("kiv.none"));
    // The map key is "maker", but the handle is returned with its "@".
    EXPECT_EQ(store->handle("abcdef"), "@maker");
    EXPECT_FALSE(store->handle("ABCDEF")) << "the reverse lookup is exact";
    // A leading "@" makes no difference when looking up a key by handle.
    EXPECT_EQ(store->pubkey("@maker"), store->pubkey("maker"));
    EXPECT_EQ(store->pubkey("maker"), "abcdef");
    EXPECT_EQ(store->status("kiv.b"), "comingSoon");
    EXPECT_EQ(store->description("kiv.b"), "Second");
    EXPECT_EQ(store->icon("kiv.a"), "star");
}

TEST(RemoteCatalogAddress, ReplacesTheWholeQuery)
{
    auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
    // Both parameters and the fragment are gone, and the new value is the given moment in whole
    // seconds since the epoch.
    EXPECT_EQ(RemoteCatalogStore::cacheBreakingAddress("https://s/catalog.json?a=1&b=2#top", moment), "https://s/catalog.json?_cb=1767000000");
    EXPECT_EQ(RemoteCatalogStore::cacheBreakingAddress("https://s/catalog.json", moment), "https://s/catalog.json?_cb=1767000000");
}

} // namespace
} // namespace kiv::virurodo
