// Memory over HTTP on the running program: retrieve and snapshot, the
// "/v1/memory/" family, the engine's "/memory/" routes and signed federation
// pushes, each judged by the caller's access level.

#include "KivBase/Hash.h"
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivBrain/Routes/MemoryFederationRoutes.h"
#include "KivBrain/ZuZ/ZuZCursor.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/MemoryStores.h"
#include "KivMemory/VectorMemory.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"
#include "FakeOllamaChat.h"
#include "MemoryHealthWait.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

namespace kiv::brain::test {
namespace {

// The memory routes' 403: the error peers compare, with the token the route
// takes and where it is set.
MATCHER(IsAccessRefusal, "the memory routes' 403 naming KIV_GATEWAY_TOKEN")
{
    // Parsing without exceptions turns a body that isn't JSON into a discarded value, which is no
    // object, so the matcher reports a mismatch instead of throwing.
    auto body = nlohmann::json::parse(std::string(arg), nullptr, false);
    return body.is_object() && body.value("error", "") == "Insufficient access level" && body.value("fix", "").find("KIV_GATEWAY_TOKEN") != std::string::npos
        && !body.value("token", "").empty();
}

RunningBrain::Setup ownerSetup()
{
    // Just the one token counts as the owner's. A request sent without the owner header therefore
    // runs with whatever access a caller without credentials has.
    return { .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; } };
}

memory::MemoryIndex& memoryIndexOf(RunningBrain& running)
{
    // The reference is borrowed from the brain's own context, so it must not be used after that
    // brain is gone.
    return *running.brain->context().memory->vectorMemory->index;
}

std::int64_t remember(RunningBrain& running, const std::string& text, std::string_view category = "fact")
{
    // Writes straight into the index, past the routes and their access checks, so a test can set
    // up memories without depending on what it is testing. The importance is fixed at 0.8.
    auto id = memoryIndexOf(running).add(text, category, "test", 0.8, time::Clock::now());
    // An ASSERT can't be used in a function that returns a value, so a failed add is recorded here
    // and the caller goes on with id 0.
    EXPECT_TRUE(id) << text;
    return id.value_or(0);
}

// The army seeds an empty library at start; tests that count memories or
// page the feed begin once it has.
void waitForSeeds(RunningBrain& running)
{
    // A fatal assertion leaves only this helper. The calling test still runs its remaining lines
    // after a timeout, with the failure recorded.
    ASSERT_TRUE(running.waitForSeededLibrary());
}

HTTPAnswer asOwner(RunningBrain& running, std::string_view method, std::string_view target, std::string_view body = {})
{
    return running.request(method, target, body, ownerHeader);
}

TEST(MemoryRoutesWiring, ACallerWithoutCredentialsCannotWriteOrPage)
{
    RunningBrain running(ownerSetup());
    struct Case {
        std::string_view method;
        std::string_view target;
        std::string_view body;
    };
    // Access is judged before the content: the push body "{}" is no valid envelope, yet the answer
    // is still the access refusal and not a complaint about the envelope.
    const Case refused[] = {
        { "POST", "/v1/memory/add", R"({"text":"x"})" },
        { "POST", "/v1/memory/exchange", R"({"user":"hi"})" },
        { "PUT", "/v1/memory/12", R"({"importance":1})" },
        { "DELETE", "/v1/memory/12", "" },
        { "POST", "/v1/memory/forget", R"({"query":"x"})" },
        { "GET", "/v1/memory/list", "" },
        { "GET", "/v1/zuz/snapshot", "" },
        { "POST", "/v1/retrieve", R"({"query":"x","topK":1})" },
        { "POST", "/v1/zuz/federation/push", "{}" },
        { "GET", "/v1/zuz/federation/digest", "" },
        { "POST", "/memory/fact", R"({"category":"c","key":"k","value":"v"})" },
    };
    for (const auto& c : refused) {
        auto answer = running.request(c.method, c.target, c.body);
        EXPECT_EQ(answer.status, 403) << c.method << " " << c.target;
        // The status alone would not be enough, since the push route has another 403 of its own
        // for a trust store that isn't wired.
        EXPECT_THAT(answer.body, IsAccessRefusal()) << c.method << " " << c.target;
    }
    // The statistics are open to a caller without credentials. The path is matched exactly, so the
    // same path with a trailing slash is a 404.
    auto stats = running.get("/v1/memory/stats");
    EXPECT_EQ(stats.status, 200);
    EXPECT_TRUE(nlohmann::json::parse(stats.body).contains("army"));
    EXPECT_EQ(running.get("/v1/memory/stats/").status, 404);
    EXPECT_EQ(running.request("GET", "/v1/zuz/federation/push").status, 404) << "a GET of push matches no route";
}

TEST(MemoryRoutesWiring, RetrieveClampsTopKAndRejectsEmptyQueries)
{
    RunningBrain running(ownerSetup());
    // Two more than the cap, so the clamp has something to cut: 12 memories match, a topK of 50 is
    // lowered to 10, and 10 come back. With fewer matches the test could not tell a clamp from a
    // short library.
    for (int i = 1; i <= 12; ++i)
        remember(running, "the bees in hive " + std::to_string(i) + " make honey");

    // The spaces around the query must not matter, and "kinds" limits the search to facts.
    auto answer = asOwner(running, "POST", "/v1/retrieve", R"({"query":"  bees hive honey ","topK":50,"kinds":["fact"]})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    auto context = nlohmann::json::parse(answer.body);
    EXPECT_EQ(context["wireVersion"], "hybrid_v1");
    EXPECT_EQ(context["retrieved"], 10) << "topK 50 searches 10 per store";
    EXPECT_EQ(context["injected"], 10);
    EXPECT_EQ(context["entries"][0]["kind"], "fact");

    // All twelve memories about bees were stored as facts, so asking for patterns alone finds
    // none. An empty result is not reported as truncated.
    auto patterns = nlohmann::json::parse(asOwner(running, "POST", "/v1/retrieve", R"({"query":"bees","topK":3,"kinds":["pattern"]})").body);
    EXPECT_EQ(patterns["retrieved"], 0);
    EXPECT_EQ(patterns["truncated"], false);

    // A query of one space is not empty as sent, but counts as empty once trimmed.
    auto blank = asOwner(running, "POST", "/v1/retrieve", R"({"query":" ","topK":3})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(nlohmann::json::parse(blank.body)["error"], "query must be non-empty");
    // topK has no default: leaving it out is an invalid body. Only the start of the message is
    // compared, leaving the detail after it free to change.
    auto noTopK = asOwner(running, "POST", "/v1/retrieve", R"({"query":"bees"})");
    EXPECT_EQ(noTopK.status, 400);
    EXPECT_TRUE(nlohmann::json::parse(noTopK.body)["error"].get<std::string>().starts_with("Invalid ZuZRetrieveRequest body: "));
}

TEST(MemoryRoutesWiring, SnapshotPagesForwardWithItsCursor)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    auto health = nlohmann::json::parse(running.get("/v1/health").body);
    auto present = zuzcursor::parse(health["latest_zuz_cursor"].get<std::string>());
    ASSERT_TRUE(present);
    // Nothing in this test writes a number here, so a 7 in the returned cursor can only have come
    // from the cursor sent in.
    present->reservedSeq = 7;
    auto since = zuzcursor::encode(*present);
    // Both memories are written after the cursor was taken, and the first is then removed. The
    // page must show the second as an entry and the first only as a deletion.
    auto first = remember(running, "the spare key is under the mat");
    auto second = remember(running, "lunch with Dana on friday");
    ASSERT_TRUE(memoryIndexOf(running).remove(first));

    std::string encoded;
    // The colons are sent as %3A, so this request also shows that the value is decoded. The
    // follow-up request sends the cursor with plain colons, and both forms are accepted.
    for (char c : since)
        encoded += c == ':' ? std::string("%3A") : std::string(1, c);
    auto page = nlohmann::json::parse(asOwner(running, "GET", "/v1/zuz/snapshot?since=" + encoded + "&limit=1").body);
    ASSERT_EQ(page["entries"].size(), 1u) << page.dump();
    EXPECT_EQ(page["entries"][0]["id"], "fact:" + std::to_string(second));
    EXPECT_EQ(page["deletions"], nlohmann::json::array({ "fact:" + std::to_string(first) }));
    // A page filled to its limit reports more, even though the next one turns out empty. A reader
    // therefore has to go on until "more" is false, not until the entries run out.
    EXPECT_EQ(page["more"], true);
    auto cursor = page["cursor"].get<std::string>();
    EXPECT_TRUE(cursor.starts_with("hybrid_v1:" + std::to_string(second) + ":7:")) << cursor << ": the reserved number is carried through";

    auto next = nlohmann::json::parse(asOwner(running, "GET", "/v1/zuz/snapshot?since=" + cursor).body);
    EXPECT_TRUE(next["entries"].empty());
    EXPECT_EQ(next["more"], false);
    // An empty page hands back the cursor it was given, so a reader that has caught up keeps its
    // place and can ask again with the same value.
    EXPECT_EQ(next["cursor"], cursor);
}

// The health answer reads the change-feed heads from memory; they must move
// with every write and come back from the files after a restart.
TEST(MemoryRoutesWiring, TheHealthCursorFollowsWritesAndSurvivesARestart)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    const auto healthCursor = [&] {
        auto health = nlohmann::json::parse(running.get("/v1/health").body);
        auto cursor = zuzcursor::parse(health["latest_zuz_cursor"].get<std::string>());
        EXPECT_TRUE(cursor) << health.dump();
        // A cursor that doesn't parse is recorded as a failure and replaced by an empty one, so
        // the comparisons below fail plainly instead of reading an absent value.
        return cursor.value_or(zuzcursor::Components {});
    };
    const auto before = healthCursor();
    auto first = remember(running, "the boat is moored at pier four");
    auto second = remember(running, "the sails are in the loft");
    ASSERT_TRUE(memoryIndexOf(running).remove(first));
    // A stream event has a counter of its own in the cursor, so it takes a push as well as the
    // memory writes to move every head this test checks.
    auto pushed = asOwner(running, "POST", "/v1/zuz/stream/push",
        R"({"kind":"message","channelKey":"desktop:chat","agentID":"vello","content":"we talked about the boat"})");
    ASSERT_EQ(pushed.status, 200) << pushed.body;
    const auto eventID = nlohmann::json::parse(pushed.body)["eventID"].get<std::int64_t>();

    const auto after = healthCursor();
    // The memory head is the id of the second add, and removing the first does not lower it. The
    // reserved number stays 0, the event head is the id just returned, and one removal raises the
    // tombstone head by one.
    EXPECT_EQ(after, (zuzcursor::Components { "hybrid_v1", second, 0, eventID, before.tombSeq + 1 }));
    running.restart();
    // Nothing is written between the two readings, so the heads must come back exactly, the
    // tombstone head included.
    EXPECT_EQ(healthCursor(), after);
}

TEST(MemoryRoutesWiring, TheMemoryFamilyReadsAndChangesTheIndex)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    auto id = remember(running, "the boat is moored at pier four");
    remember(running, "the boat needs new sails");
    // Taken after both adds and before any forgetting, as the base for the two counts at the end.
    auto stored = memoryIndexOf(running).count();

    // The importance sent is above the range. It is accepted and held at 1.0, as the loop below
    // checks, and not refused.
    auto update = asOwner(running, "PUT", "/v1/memory/" + std::to_string(id), R"({"importance":3})");
    EXPECT_EQ(nlohmann::json::parse(update.body), (nlohmann::json { { "id", id }, { "updated", true } }));
    // The entries are walked in memory, so the index is made to load them first.
    memoryIndexOf(running).ensureLoaded();
    for (const auto& entry : memoryIndexOf(running).allEntries()) {
        if (entry.id == id) {
            EXPECT_EQ(entry.importance, 1.0);
        }
    }
    EXPECT_EQ(nlohmann::json::parse(asOwner(running, "PUT", "/v1/memory/abc", "{}").body)["error"], "Invalid memory ID");

    // With one memory to a page there are as many pages as memories: 5 memories would make 5
    // pages. At least two are needed for page 2 to hold one.
    auto list = nlohmann::json::parse(asOwner(running, "GET", "/v1/memory/list?limit=1&page=2").body);
    EXPECT_GE(list["total"].get<std::int64_t>(), 2);
    EXPECT_EQ(list["pages"], list["total"]);
    EXPECT_EQ(list["memories"].size(), 1u);
    // A page past the end is no error. It answers with an empty list and leaves out the "pages"
    // field.
    auto beyond = nlohmann::json::parse(asOwner(running, "GET", "/v1/memory/list?page=99").body);
    EXPECT_TRUE(beyond["memories"].empty());
    EXPECT_FALSE(beyond.contains("pages"));

    // Without "confirm" the route only lists what it would remove. The same query is then sent
    // with it, and the first id removed must be the first one previewed.
    auto preview = nlohmann::json::parse(asOwner(running, "POST", "/v1/memory/forget", R"({"query":"boat sails"})").body);
    EXPECT_EQ(preview["preview"], true);
    EXPECT_EQ(memoryIndexOf(running).count(), stored) << "a preview deletes nothing";
    auto confirmed = nlohmann::json::parse(asOwner(running, "POST", "/v1/memory/forget", R"({"query":"boat sails","confirm":true})").body);
    EXPECT_EQ(confirmed["deleted"], true);
    EXPECT_EQ(confirmed["ids"][0], preview["matches"][0]["id"]);
    // The reported count must be the number really gone: with 12 stored and a count of 2, 10
    // remain.
    EXPECT_EQ(memoryIndexOf(running).count(), stored - confirmed["count"].get<std::int64_t>());
}

TEST(MemoryRoutesWiring, TheStatisticsCountTheDaysWritesThePinnedFactsAndRelationships)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    auto stats = [&] { return nlohmann::json::parse(running.get("/v1/memory/stats").body); };
    // The seeded library is already counted in these figures, so the test compares differences and
    // not totals.
    const auto before = stats();
    auto& index = memoryIndexOf(running);
    // Dated two days back, so it adds to the total but not to the last day's writes.
    ASSERT_TRUE(index.add("the shed roof leaked in March", "episode", "test", 0.8, time::Clock::now() - std::chrono::hours(48)));
    remember(running, "the shed key hangs by the back door");
    // The third memory is written and then pinned. Together the three adds raise the total by 3,
    // the last day's writes by 2 and the pinned count by 1.
    ASSERT_TRUE(index.pin(remember(running, "the neighbour waters the plants on Fridays"), "test"));
    // A fact written through the engine's route is counted apart from the memories: it raises
    // "facts_total" by one and leaves the rise in "total_memories" at 3.
    ASSERT_EQ(asOwner(running, "POST", "/memory/fact", R"({"category":"home","key":"shed","value":"green","confidence":"high"})").status, 200);

    const auto after = stats();
    EXPECT_EQ(after["added_last_24h"].get<std::int64_t>(), before["added_last_24h"].get<std::int64_t>() + 2);
    EXPECT_EQ(after["pinned"].get<std::int64_t>(), before["pinned"].get<std::int64_t>() + 1);
    EXPECT_EQ(after["total_memories"].get<std::int64_t>(), before["total_memories"].get<std::int64_t>() + 3);
    EXPECT_EQ(after["facts_total"].get<std::int64_t>(), before["facts_total"].get<std::int64_t>() + 1);
    auto& stores = *running.brain->context().memory->stores;
    // Compared with the entity store itself and not with the earlier figure, since nothing here
    // sets how many relationships there should be.
    EXPECT_EQ(after["relationships"].get<std::int64_t>(), stores.entities->count());
    EXPECT_TRUE(after["army"].contains("searchesPerformed"));
    // No exchange was dropped, and the health says so as a count.
    EXPECT_EQ(nlohmann::json::parse(running.get("/v1/memory/health").body).value("dropped_exchanges", -1), 0);
}

TEST(MemoryRoutesWiring, EngineRoutesWriteFactsForTheOwnerOnly)
{
    RunningBrain running(ownerSetup());
    auto fact = asOwner(running, "POST", "/memory/fact", R"({"category":"home","key":"door","value":"blue","confidence":"high"})");
    ASSERT_EQ(fact.status, 200) << fact.body;
    auto written = nlohmann::json::parse(fact.body);
    EXPECT_EQ(written["status"], "ok");
    // This fact has no expiry, and the answer then leaves the field out altogether.
    EXPECT_FALSE(written.contains("expires_at"));
    EXPECT_EQ(nlohmann::json::parse(asOwner(running, "POST", "/memory/fact", R"({"key":"door"})").body)["error"],
        "Missing required fields: category, key, value");
    EXPECT_EQ(nlohmann::json::parse(asOwner(running, "POST", "/memory/open-loop/x/resolve").body)["error"], "Invalid loop ID");
    // A query string after the path makes the target match no engine route. A known path asked
    // with the wrong method is likewise a 404.
    EXPECT_EQ(asOwner(running, "GET", "/memory/health?verbose=1").status, 404);
    EXPECT_EQ(asOwner(running, "PUT", "/memory/fact").status, 404);
}

TEST(MemoryRoutesWiring, APullLimitBeyondSixtyFourBitsIsHeldAtTheLargestPage)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    remember(running, "the north hive swarmed in may");
    remember(running, "the south hive is queenless");
    auto all = nlohmann::json::parse(asOwner(running, "POST", "/v1/zuz/federation/pull", "{}").body);
    // At least two memories are needed, or a page of one would look the same as a page of all. The
    // next check makes sure that this count is the whole library and not its first page.
    ASSERT_GE(all["count"].get<std::int64_t>(), 2);
    ASSERT_EQ(all["has_more"], false);
    // Read as a signed number it would be -1, a page of one.
    auto huge = nlohmann::json::parse(asOwner(running, "POST", "/v1/zuz/federation/pull", R"({"limit":18446744073709551615})").body);
    EXPECT_EQ(huge["count"], all["count"]);
    EXPECT_EQ(huge["has_more"], false);
    // A "since" that names no moment this program can hold is refused, not read as "since ever".
    for (const auto* since : { R"("yesterday")", R"("1013-01-01T00:00:00Z")", R"("9999-12-31T00:00:00Z")", "7" }) {
        // Each value is a piece of JSON put into the body as it stands. Three bring their own
        // quotes, while the last gives {"since":7}, a number where a string is expected.
        auto refused = asOwner(running, "POST", "/v1/zuz/federation/pull", std::string(R"({"since":)") + since + "}");
        EXPECT_EQ(refused.status, 400) << since;
        EXPECT_EQ(refused.body, R"json({"error":"Invalid 'since' (ISO-8601 time)"})json") << since;
    }
    // A moment far ahead that can still be held is a valid "since". It is answered with no
    // memories and not refused like the ones above.
    auto later = nlohmann::json::parse(asOwner(running, "POST", "/v1/zuz/federation/pull", R"({"since":"2200-01-01T00:00:00Z"})").body);
    EXPECT_EQ(later["count"], 0);
}

TEST(MemoryRoutesWiring, AMeshPeerReadsOnlyWhatMayBeShared)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    // Taken before the two adds, so the page read from here holds nothing from the seeded library.
    auto since = nlohmann::json::parse(running.get("/v1/health").body)["latest_zuz_cursor"].get<std::string>();
    auto shared = remember(running, "the garden gate code is blue", "fact");
    auto personal = remember(running, "the garden gate is where I cried last spring", "note");
    const auto* services = running.brain->routeServices();
    // The services are dereferenced by the lambda below, so the test must stop here if there are
    // none.
    ASSERT_TRUE(services);
    // As long as a real node ID, which is the first 32 hex characters of the key's hash.
    const std::string peer(32, 'a');
    // Calls the mesh dispatcher directly with a peer's ID and no headers, so the access given can
    // come only from the request having arrived over the mesh.
    auto overMesh = [&](std::string method, std::string target, std::string body = {}) {
        return dispatchUnaryOverMesh({ std::move(method), std::move(target), {}, std::move(body) }, peer, *services);
    };

    auto page = nlohmann::json::parse(overMesh("GET", "/v1/zuz/snapshot?since=" + since).body);
    std::vector<std::string> ids;
    for (const auto& entry : page["entries"])
        ids.push_back(entry["id"]);
    // The whole list is compared, so an extra entry fails as well as a missing one. Both ids would
    // start with "fact:", since that prefix does not follow the category: the withheld memory was
    // stored as a "note".
    EXPECT_EQ(ids, std::vector<std::string> { "fact:" + std::to_string(shared) }) << "fact:" << personal << " is not the peer's to read";

    // The body names a role, which a mesh peer may send but which must not change what it gets to
    // read.
    auto recalled = nlohmann::json::parse(overMesh("POST", "/v1/retrieve", R"({"query":"garden gate","topK":5,"role":"vello"})").body);
    for (const auto& entry : recalled["entries"])
        EXPECT_NE(entry["id"], "fact:" + std::to_string(personal)) << "a peer cannot widen its role";

    auto write = overMesh("POST", "/v1/memory/add", R"({"text":"planted"})");
    EXPECT_EQ(write.statusCode, 403);
    EXPECT_THAT(write.body, IsAccessRefusal());
    // The mesh level can read the digest, as the next line shows, but neither add a memory nor
    // pull the memories themselves.
    EXPECT_EQ(overMesh("POST", "/v1/zuz/federation/pull", "{}").statusCode, 403);
    EXPECT_EQ(overMesh("GET", "/v1/zuz/federation/digest").statusCode, 200);
}

// A peer's Ed25519 key, made with OpenSSL.
class PeerKey {
public:
    PeerKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        // OpenSSL hands the new key back through this raw pointer. The member takes it over at
        // once and frees it with the object.
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &key);
        m_key.reset(key);
    }

    std::string publicKey() const
    {
        // A raw Ed25519 public key is always 32 bytes. The length goes in as the room available
        // and comes back as the bytes written.
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }

    std::string sign(std::string_view message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Ed25519 does its own hashing, so no digest may be named here, and the message has to be
        // signed in one call and not fed in parts. The signature is always 64 bytes.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }

    std::string envelope(const nlohmann::json& payload) const
    {
        // The payload is dumped once, and that same text is both signed and sent as a string. If
        // it were nested as an object, the receiver would have to serialise it again, and any
        // difference in the bytes would break the signature.
        auto text = payload.dump();
        return nlohmann::json { { "envelope_version", 1 }, { "payload", text }, { "signature_hex", base::hexEncode(sign(text)) },
            { "pub_hex", base::hexEncode(publicKey()) } }
            .dump();
    }

private:
    // The deleter is a function pointer, so it must be given here even while the key is still
    // null.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key { nullptr, EVP_PKEY_free };
};

double now()
{
    // Seconds since the epoch as a fraction, so that the tests can place a payload between whole
    // seconds.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

nlohmann::json payload(double iat, std::string text)
{
    return { { "iat", iat }, { "text", std::move(text) }, { "category", "fact" }, { "origin_node", "mac.local" } };
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned first.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(MemoryFederationPush, PayloadChecksAnswerBeforeAnythingIsStored)
{
    // A fixed clock makes the limits exact: "sixty ahead" stays sixty ahead however long the test
    // takes.
    constexpr double clock = 1'700'000'000;
    FederationTrustStore trust([] { return clock; });
    // Every key counts as paired here, so none of the refusals below can come from the allowlist.
    trust.registerChecker([](const std::string&) { return true; });
    // Both stores are null. A payload that passes every check therefore ends in a 503 "store
    // unavailable", which is how the table marks the accepted cases.
    MemoryFederationRouteServices services { nullptr, nullptr, &trust };
    PeerKey key;
    auto push = [&](const std::string& envelope) {
        return memoryfederationroutes::respond({ "POST", "/v1/zuz/federation/push", {}, envelope }, config::AccessLevel::owner, services);
    };
    auto errorOf = [](const HTTPResponse& response) { return nlohmann::json::parse(response.body)["error"].get<std::string>(); };

    struct Case {
        nlohmann::json payload;
        int status;
        std::string error;
    };
    // Takes the payload by value, changes the copy and returns it, so a row can alter one field in
    // place.
    auto with = [](nlohmann::json payload, const char* key, nlohmann::json value) {
        payload[key] = std::move(value);
        return payload;
    };
    // The rows sit on both sides of each limit. Sixty seconds ahead passes, and an age of 300.5 is
    // refused though its message cuts it to 300. A text of 32768 bytes passes and 32769 does not,
    // and that answer comes before any complaint about the node name "a". A node name has two
    // bounding characters and up to 62 between, so 64 at most, and 65 fails.
    const Case cases[] = {
        { payload(clock + 60, "exactly sixty ahead"), 503, "store unavailable" },
        { payload(clock - 300.5, "stale"), 401, "federation push rejected: iat is 300s in the past (max 300s)" },
        { with(payload(clock, std::string(32769, 'x')), "origin_node", "a"), 400, "payload.text exceeds 32768-byte cap (got 32769)" },
        { payload(clock, std::string(32768, 'y')), 503, "store unavailable" },
        { payload(clock, " \n "), 400, "payload.text is empty after trimming whitespace" },
        { with(payload(clock, "node"), "origin_node", "node-1"), 503, "store unavailable" },
        { with(payload(clock, "dash"), "origin_node", "-a"), 400,
            "payload.origin_node must match alphanumeric-bounded [A-Za-z0-9][A-Za-z0-9.\\-]{0,62}[A-Za-z0-9]" },
        { with(payload(clock, "long"), "origin_node", std::string(65, 'n')), 400,
            "payload.origin_node must match alphanumeric-bounded [A-Za-z0-9][A-Za-z0-9.\\-]{0,62}[A-Za-z0-9]" },
    };
    // Each text is different, so each envelope has its own signature and no row can be taken for a
    // repeat of an earlier one.
    for (const auto& c : cases) {
        auto answer = push(key.envelope(c.payload));
        EXPECT_EQ(answer.statusCode, c.status) << c.payload.dump().substr(0, 80);
        EXPECT_EQ(errorOf(answer), c.error);
    }

    // A fresh envelope takes its place in the replay cache even when its
    // payload is refused; the same envelope in capitals is the same envelope.
    auto noCategory = payload(clock, "no category");
    noCategory.erase("category");
    // Kept parsed so that the very same signature can be sent again. Sealing the payload anew
    // would test a second envelope and not the first one resent.
    auto envelope = nlohmann::json::parse(key.envelope(noCategory));
    EXPECT_EQ(push(envelope.dump()).statusCode, 400);
    // Only the hex fields change case. The payload string must stay as it is, since the signature
    // covers its bytes.
    envelope["signature_hex"] = upper(envelope["signature_hex"]);
    envelope["pub_hex"] = upper(envelope["pub_hex"]);
    auto resent = push(envelope.dump());
    EXPECT_EQ(resent.statusCode, 409);
    EXPECT_EQ(errorOf(resent), "federation push rejected: duplicate envelope (replay cache hit)");

    // The envelope version is checked before its other fields, all missing here. A body that is
    // JSON but no object is answered as if there were none.
    EXPECT_EQ(errorOf(push(R"({"envelope_version":2})")), "envelope_version must be 1; un-enveloped federation push is no longer accepted");
    EXPECT_EQ(errorOf(push("[1]")), "Missing request body");
}

TEST(MemoryRoutesWiring, FederationAcceptsSignedPushesFromPairedPeersOnce)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    PeerKey paired;
    PeerKey stranger;
    // A node ID is the first 32 hex characters of the SHA-256 of the raw public key, that is its
    // first 16 bytes.
    auto pairedNode = base::sha256Hex(paired.publicKey()).substr(0, 32);
    EXPECT_EQ(memoryfederationroutes::meshNodeIDForPublicKey(paired.publicKey()), pairedNode);

    // The owner's credentials do not stand in for trust in the peer: until a checker is
    // registered, even a properly signed push is refused.
    auto unwired = asOwner(running, "POST", "/v1/zuz/federation/push", paired.envelope(payload(now(), "the hives are on the north field")));
    EXPECT_EQ(unwired.status, 403);
    EXPECT_NE(unwired.body.find("no trust store wired"), std::string::npos);
    // The ID is captured by value, so the checker has its own copy and doesn't depend on this
    // test's local.
    running.brain->context().memory->federationTrust->registerChecker([pairedNode](const std::string& nodeID) { return nodeID == pairedNode; });

    // The message cuts the fraction off, so 61.9 reads as 61. It still does if up to 0.9 seconds
    // pass before the brain looks at its clock, where an even 61 would soon read as 60.
    auto early = asOwner(running, "POST", "/v1/zuz/federation/push", paired.envelope(payload(now() + 61.9, "early")));
    EXPECT_EQ(early.status, 401);
    EXPECT_EQ(nlohmann::json::parse(early.body)["error"], "federation push rejected: iat is 61s in the future (max 60s)");

    // The signature is valid, so the refusal comes from the key not being paired: a 403, where a
    // bad signature gives a 401.
    auto untrusted = asOwner(running, "POST", "/v1/zuz/federation/push", stranger.envelope(payload(now(), "from a stranger")));
    EXPECT_EQ(untrusted.status, 403);
    EXPECT_EQ(nlohmann::json::parse(untrusted.body)["error"], "federation push pub_hex is not on the paired-peer allowlist");

    // The payload is exchanged after signing while the key and signature stay, so the signature no
    // longer covers the text that arrives.
    auto forged = nlohmann::json::parse(paired.envelope(payload(now(), "original")));
    forged["payload"] = payload(now(), "altered").dump();
    EXPECT_EQ(asOwner(running, "POST", "/v1/zuz/federation/push", forged.dump()).status, 401);

    // The text is that of the very first push, but it carries a later time, so it is a new
    // envelope. It is kept in a variable to be sent a second time below.
    auto envelope = paired.envelope(payload(now(), "the hives are on the north field"));
    auto accepted = asOwner(running, "POST", "/v1/zuz/federation/push", envelope);
    ASSERT_EQ(accepted.status, 200) << accepted.body;
    auto stored = nlohmann::json::parse(accepted.body);
    EXPECT_EQ(stored["status"], "accepted");
    ASSERT_TRUE(stored["id"].is_number_integer());
    memoryIndexOf(running).ensureLoaded();
    bool found = false;
    for (const auto& entry : memoryIndexOf(running).allEntries()) {
        if (entry.id == stored["id"].get<std::int64_t>()) {
            found = true;
            // The source names who vouched for the memory: the first 16 hex characters of the
            // signing key, then the node name the payload gave.
            EXPECT_EQ(entry.source, "federation:" + base::hexEncode(paired.publicKey()).substr(0, 16) + ":mac.local");
        }
    }
    // Without this check a missing entry would pass, since the expectation on the source runs only
    // when the id is found.
    EXPECT_TRUE(found);

    auto resent = asOwner(running, "POST", "/v1/zuz/federation/push", envelope);
    EXPECT_EQ(resent.status, 409);
    EXPECT_EQ(nlohmann::json::parse(resent.body)["error"], "federation push rejected: duplicate envelope (replay cache hit)");

    auto digest = nlohmann::json::parse(asOwner(running, "GET", "/v1/zuz/federation/digest").body);
    // The digest counts the whole library, the seeded memories and the accepted push together.
    EXPECT_EQ(digest["total_count"], memoryIndexOf(running).count());
    EXPECT_TRUE(digest["categories"].is_object());
}

const kiv::test::ReplyHandler ollamaSaysPierFour = ollamaChatAnswering("At pier four.");

TEST(MemoryRoutesWiring, AChatTurnAnnouncesTheMemoryItRecalled)
{
    RunningBrain running({ .localModels = { "llama3.2:3b" },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaSaysPierFour); } });
    // Stored as a "note", the category withheld from a mesh peer, and recalled here for a desktop
    // client. Its id still starts with "fact:".
    auto id = remember(running, "the boat is moored at pier four", "note");

    auto events = running.chat({ { "model", "llama3.2:3b" }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "remember that the boat is moored at pier four?" } } }) } });

    // The recalled memories are announced as an event of the turn itself, so they are looked for
    // among the events and not in a separate answer.
    auto manifest = std::find_if(events.begin(), events.end(), [](const nlohmann::json& event) { return event.value("type", "") == "zuz_context"; });
    ASSERT_NE(manifest, events.end());
    EXPECT_EQ((*manifest)["wireVersion"], "hybrid_v1");
    // Copied into one local array, so that the search's begin and end belong to the same object.
    auto entries = (*manifest)["entries"];
    auto named = std::find_if(entries.begin(), entries.end(), [&](const nlohmann::json& entry) { return entry["id"] == "fact:" + std::to_string(id); });
    ASSERT_NE(named, entries.end()) << manifest->dump();
    EXPECT_EQ((*named)["text"], "the boat is moored at pier four");
    EXPECT_TRUE((*named)["timestamp"].is_string());
}

TEST(MemoryRoutesWiring, AMemoryTaughtOverTheLibraryIsRecalledIntoAChatTurn)
{
    // Teaching goes over HTTP and needs the owner's token, so this setup extends the owner's one
    // with a model and a scripted reply.
    auto setup = ownerSetup();
    setup.localModels = { "llama3.2:3b" };
    setup.script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaSaysPierFour); };
    RunningBrain running(setup);
    auto taught = asOwner(running, "POST", "/v1/zuz/teach", R"({"text":"the spare key hangs behind the kitchen door"})");
    ASSERT_EQ(taught.status, 200) << taught.raw;
    auto id = nlohmann::json::parse(taught.body)["id"].get<std::int64_t>();

    // The question is not the taught sentence but shares its main words, so the memory has to be
    // found by search and not by an equal text.
    auto events = running.chat({ { "model", "llama3.2:3b" }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "do you remember where the spare key hangs?" } } }) } });

    auto manifest = std::find_if(events.begin(), events.end(), [](const nlohmann::json& event) { return event.value("type", "") == "zuz_context"; });
    ASSERT_NE(manifest, events.end());
    auto entries = (*manifest)["entries"];
    auto named = std::find_if(entries.begin(), entries.end(), [&](const nlohmann::json& entry) { return entry["id"] == "fact:" + std::to_string(id); });
    EXPECT_NE(named, entries.end()) << manifest->dump();
}

TEST(MemoryRoutesWiring, TheMemoryRoutesGoThroughTheRouter)
{
    // Verbose: the router's queue line is a debug line.
    auto setup = ownerSetup();
    setup.verbosity = Verbosity::verbose;
    RunningBrain running(std::move(setup));
    waitForSeeds(running);

    auto added = asOwner(running, "POST", "/v1/memory/add", R"({"text":"the lighthouse keeper is called Maren","category":"person"})");
    ASSERT_EQ(added.status, 200) << added.raw;
    EXPECT_EQ(nlohmann::json::parse(added.body)["status"], "added");

    // This route spells its limit "top_k", where the retrieve route takes "topK".
    auto found = nlohmann::json::parse(asOwner(running, "POST", "/v1/memory/search", R"({"query":"lighthouse keeper","top_k":3})").body);
    ASSERT_GE(found["count"].get<int>(), 1) << found.dump();
    EXPECT_EQ(found["results"][0]["text"], "the lighthouse keeper is called Maren");
    // The add named no source, and a memory added through this route is marked "manual".
    EXPECT_EQ(found["results"][0]["source"], "manual");

    auto exchange = asOwner(running, "POST", "/v1/memory/exchange", R"({"user":"my sister lives in Bergen","assistant":"Noted."})");
    // The answer comes once the exchange is queued, so the log is waited for to see it reach the
    // librarian. Its lengths are those of the two texts: 25 characters for the user's, 6 for
    // "Noted."
    EXPECT_EQ(nlohmann::json::parse(exchange.body)["status"], "queued");
    EXPECT_TRUE(running.waitForLog("processExchange queued: userLen=25 replyLen=6"));

    auto repair = asOwner(running, "POST", "/v1/memory/repair");
    // The answer says only that the repair was started, not how it ended.
    EXPECT_EQ(nlohmann::json::parse(repair.body)["status"], "repair_triggered");

    auto stats = asOwner(running, "GET", "/v1/zuz/stats");
    EXPECT_EQ(stats.status, 200) << stats.raw;
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

std::int64_t tombstoneCount(const std::string& dataDirectory)
{
    // Reads the file through a connection of its own, beside the running brain. Any failure counts
    // as 0, which the polling caller takes as not there yet and tries again.
    auto database = sqlite::Database::open(memory::VectorStore::pathUnder(dataDirectory));
    if (!database)
        return 0;
    auto statement = (*database)->prepare("SELECT COUNT(*) FROM tombstones");
    if (!statement || !statement->step())
        return 0;
    return statement->columnInt64(0);
}

// Waits, at most the fixture's limit, until the health monitor has reported a
// healthy memory with at least `removals` tombstones written: its canary was
// added and removed.
bool canaryCameAndWent(RunningBrain& running, std::int64_t removals)
{
    return memoryHealthSettles(running, [&](const memory::MemoryHealth& health) {
        // Health is tested first, so the database is opened only once the memory reports healthy.
        // The count is a lower bound because the tombstones of earlier starts stay in the file.
        return health.isHealthy() && tombstoneCount(running.brain->context().shared->layout.data) >= removals;
    });
}

TEST(MemoryRoutesWiring, TheHealthCanaryIsNeverADeletionPeersSee)
{
    // Declared outside the loop so that all starts share one library, and the tombstone of each is
    // still there for the next.
    kiv::test::TempDir data;
    constexpr int starts = 3;
    for (int start = 1; start <= starts; ++start) {
        auto setup = ownerSetup();
        setup.localModels = { "nomic-embed-text", "qwen2.5:7b" };
        // The owner's adjust is copied into the lambda before the assignment replaces it. It is
        // called first, so the token verifier is kept and only the directory is added.
        setup.adjust = [&data, owner = setup.adjust](BrainOptions& options) {
            owner(options);
            options.directory = data.path();
        };
        RunningBrain running(setup);
        // The nth start waits for n tombstones: one left by each earlier start and one of its own,
        // so three by the last.
        ASSERT_TRUE(canaryCameAndWent(running, start)) << "start " << start << ": " << running.brain->context().memory->memoryHealth->summary();
        // An earlier start is there only to leave its tombstone. Its brain is destroyed at the end
        // of the pass, before the next one opens the same directory.
        if (start < starts)
            continue;
        // Asked without a cursor, so the feed is not limited to changes since some earlier point
        // and a canary's removal from any of the three starts could show.
        auto snapshot = nlohmann::json::parse(asOwner(running, "GET", "/v1/zuz/snapshot").body);
        EXPECT_EQ(snapshot["deletions"], nlohmann::json::array()) << snapshot.dump();
    }
}

TEST(MemoryRoutesWiring, ForgetOffersOnlyWhatMatchesAndAnEmptyPreviewRemovesNothing)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    auto boat = remember(running, "the boat is moored at pier four");
    const auto stored = memoryIndexOf(running).count();

    struct Route {
        std::string_view path;
        std::string_view previewList;
    };
    // Both routes must behave alike, though each lists its preview under a name of its own.
    for (const auto& route : { Route { "/v1/zuz/forget", "scrolls" }, Route { "/v1/memory/forget", "matches" } }) {
        auto preview = nlohmann::json::parse(asOwner(running, "POST", route.path, R"({"query":"xylophone quantum chromodynamics"})").body);
        EXPECT_EQ(preview["count"], 0) << route.path << ": " << preview.dump();
        // Confirming a query that matches nothing must not fall back on removing something else,
        // so the library's size is checked as well as the reported count.
        auto confirmed = nlohmann::json::parse(asOwner(running, "POST", route.path, R"({"query":"xylophone quantum chromodynamics","confirm":true})").body);
        EXPECT_EQ(confirmed["count"], 0) << route.path << ": " << confirmed.dump();
        EXPECT_EQ(memoryIndexOf(running).count(), stored) << route.path;

        // Sent without "confirm", so the boat memory is still there when the second route is
        // tried. Exactly one match among the seeded memories shows that weak matches are left out.
        auto matching = nlohmann::json::parse(asOwner(running, "POST", route.path, R"({"query":"boat moored at pier four"})").body);
        ASSERT_EQ(matching["count"], 1) << route.path << ": " << matching.dump();
        // The id is the bare number here, without the "fact:" prefix that the snapshot and the
        // recalled entries use.
        EXPECT_EQ(matching[std::string(route.previewList)][0]["id"], boat) << route.path;
    }
}

TEST(MemoryRoutesWiring, QueryValuesArePercentDecodedBeforeTheySearch)
{
    RunningBrain running(ownerSetup());
    waitForSeeds(running);
    remember(running, "the café in Montréal bakes the best bagels");

    struct Case {
        std::string_view target;
        std::string_view query;
    };
    // A plus sign stays a plus and does not become a space, so "1+1%3D2" reads as "1+1=2". When
    // one escape is malformed the whole value is kept as sent: because of "%zz", the valid "%25"
    // beside it is not decoded either.
    for (const auto& row : { Case { "/v1/zuz/recall?q=caf%C3%A9%20Montr%C3%A9al", "café Montréal" },
             Case { "/v1/zuz/recall?q=1+1%3D2", "1+1=2" }, Case { "/v1/zuz/recall?q=100%25%zz", "100%25%zz" } }) {
        auto answer = nlohmann::json::parse(asOwner(running, "GET", row.target).body);
        EXPECT_EQ(answer["query"], row.query) << row.target;
    }
    // The accented words can match the stored text only once their UTF-8 bytes are decoded, so
    // this goes beyond the echoed query and checks what is searched for.
    auto recalled = nlohmann::json::parse(asOwner(running, "GET", "/v1/zuz/recall?q=caf%C3%A9%20Montr%C3%A9al%20bagels").body);
    ASSERT_FALSE(recalled["scrolls"].empty()) << recalled.dump();
    EXPECT_EQ(recalled["scrolls"][0]["text"], "the café in Montréal bakes the best bagels");
    // The same value through the other family's search, which lists its finds under "results" and
    // not "scrolls".
    auto searched = nlohmann::json::parse(asOwner(running, "GET", "/v1/memory/search?q=caf%C3%A9%20Montr%C3%A9al%20bagels").body);
    ASSERT_FALSE(searched["results"].empty()) << searched.dump();
    EXPECT_EQ(searched["results"][0]["text"], "the café in Montréal bakes the best bagels");
}

} // namespace
} // namespace kiv::brain::test
