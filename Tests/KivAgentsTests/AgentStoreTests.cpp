/*
 * Tests AgentStore over real HTTP, mostly against a running brain and, where the exact requests or
 * chosen answers matter, against a scripted server. StoreFixture turns each asynchronous call into
 * a blocking one: it starts the call, then drains the main queue until the completion has run. The
 * tests can therefore compare the store's list with the brain's own registry straight after a
 * call. A created agent appears in the list only after a further load, which is why create is
 * followed by load.
 */
#include "KivAgents/AgentStore.h"

#include "RunningBrain.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainContext.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::agents;
using kiv::brain::test::RunningBrain;

namespace {

// The store of one desktop owner against a gateway, with a main queue the
// test drains itself.
struct StoreFixture {
    // The callbacks capture this and read store, so the fixture must stay at one address for as
    // long as the store lives.
    explicit StoreFixture(std::uint16_t port, AgentStore::Bearer bearer = {})
        : store("127.0.0.1", port, mainQueue, session,
              { [this] { ++agentsChanges; }, [this] { loadingSeen.push_back(store.isLoading()); } }, std::move(bearer))
    {
    }

    // Runs main-queue tasks until `finished` holds.
    template <typename Predicate>
    void runUntil(Predicate finished)
    {
        // The predicate is checked first, so a call that completes at once needs no task to run.
        while (!finished())
            mainQueue.runOne();
    }

    void load()
    {
        // The completion writes to this local by reference; staying here until it is set keeps the
        // reference valid.
        bool done = false;
        store.loadAgents([&] { done = true; });
        runUntil([&] { return done; });
    }

    Expected<SaveAnswer> save(AgentConfig config)
    {
        // The outer optional tells whether an answer has come, the inner Expected how the call
        // ended; a failed save therefore ends the wait as well.
        std::optional<Expected<SaveAnswer>> outcome;
        store.saveAgent(std::move(config), [&](Expected<SaveAnswer> result) { outcome = std::move(result); });
        runUntil([&] { return outcome.has_value(); });
        return *outcome;
    }

    Expected<std::string> create(AgentConfig config)
    {
        std::optional<Expected<std::string>> outcome;
        store.createAgent(std::move(config), [&](Expected<std::string> result) { outcome = std::move(result); });
        runUntil([&] { return outcome.has_value(); });
        return *outcome;
    }

    Expected<void> remove(const std::string& id)
    {
        std::optional<Expected<void>> outcome;
        store.deleteAgent(id, [&](Expected<void> result) { outcome = std::move(result); });
        runUntil([&] { return outcome.has_value(); });
        return *outcome;
    }

    // Points into the store's own list and is null for an unknown id. Copy the record before a
    // load or save, as the tests that edit do.
    const AgentConfig* find(const std::string& id) const
    {
        for (const auto& agent : store.agents())
            if (agent.id == id)
                return &agent;
        return nullptr;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& agent : store.agents())
            all.push_back(agent.name);
        return all;
    }

    // Members are built in this order and destroyed in reverse: the store takes the queue and
    // session, and its callbacks write to the counters, so it must stay last.
    ManualMainQueue mainQueue;
    net::FetchSession session;
    int agentsChanges { 0 };
    std::vector<bool> loadingSeen;
    AgentStore store;
};

// Joins raw text without escaping, so id and name must need none, and extra has to begin with its
// own comma.
std::string profileBody(const std::string& id, const std::string& name, const std::string& extra = {})
{
    return R"({"id":")" + id + R"(","name":")" + name + R"(","createdAt":"2026-04-15T11:00:00Z")" + extra + "}";
}

} // namespace

TEST(AgentStoreTests, LoadSortsByNameIgnoringCaseAndSkipsARecordThatDoesNotDecode)
{
    RunningBrain running;
    // The brain accepts the fourth body with 200 although its toolMode does not decode; the
    // refusal happens later, in the store.
    for (const auto& body : { profileBody("a1", "gamma"), profileBody("b1", "alpha"), profileBody("c1", "Beta"),
             profileBody("bad", "zed", R"(,"toolMode":"other")") })
        ASSERT_EQ(running.request("POST", "/v1/agents", body).status, 200) << body;

    StoreFixture fixture(running.port);
    std::string printed;
    {
        kiv::test::LoggedLines logged;
        fixture.load();
        printed = logged.text();
    }

    // The brain brings agents of its own, so the list is cut down to the names under test. Byte
    // order would put Beta first; alpha, Beta, gamma shows that case is ignored.
    std::vector<std::string> ours;
    for (const auto& name : fixture.names())
        if (name == "alpha" || name == "Beta" || name == "gamma" || name == "zed")
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string> { "alpha", "Beta", "gamma" }));
    EXPECT_NE(printed.find("[Brain.WARN] [AgentStore] skipped agent 'bad'"), std::string::npos) << printed;
    // The seeded lead agent's file names it "displayName" only.
    ASSERT_NE(fixture.find("vello"), nullptr);
    EXPECT_EQ(fixture.find("vello")->name, "Vello");
    EXPECT_TRUE(fixture.find("vello")->isBuiltIn);
    EXPECT_EQ(fixture.loadingSeen, (std::vector<bool> { true, false }));
    EXPECT_EQ(fixture.agentsChanges, 1);
    EXPECT_FALSE(fixture.store.isLoading());

    // A reload of the same list changes nothing observable.
    fixture.load();
    EXPECT_EQ(fixture.agentsChanges, 1);
}

TEST(AgentStoreTests, FailedWritesNameTheAgentAndLeaveTheList)
{
    RunningBrain running;
    StoreFixture fixture(running.port);
    fixture.load();
    // A copy, so it still holds the earlier list when the failed save is checked.
    const auto before = fixture.store.agents();

    // Saving does not create: the brain has no agent x, so the call fails.
    auto unknown = fixture.save(newAgent("x", "X", ""));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "Failed to save agent 'x'");
    EXPECT_EQ(fixture.store.agents(), before);

    auto builtIn = fixture.remove("vello");
    ASSERT_FALSE(builtIn.has_value());
    EXPECT_EQ(builtIn.error().message, "Failed to delete agent 'vello'");
    EXPECT_EQ(running.get("/v1/agents/vello").status, 200);
}

TEST(AgentStoreTests, CreateNeverOverwritesAndTakesTheNextFreeID)
{
    RunningBrain running;
    StoreFixture fixture(running.port);
    // The id asked for is a wish: a taken one gets a suffix starting at 2, and the caller must use
    // the id that comes back. The seeded lead agent takes up its id in the same way.
    auto first = fixture.create(newAgent("ada", "Ada", "Writes"));
    auto second = fixture.create(newAgent("ada", "Ada", "Copies"));
    auto lead = fixture.create(newAgent("vello", "Vello", ""));
    ASSERT_TRUE(first && second && lead);
    EXPECT_EQ(*first, "ada");
    EXPECT_EQ(*second, "ada-2");
    EXPECT_EQ(*lead, "vello-2");
    EXPECT_TRUE(fixture.store.agents().empty()) << "creating changes nothing until the next load";

    fixture.load();
    ASSERT_NE(fixture.find("ada"), nullptr);
    EXPECT_EQ(fixture.find("ada")->role, "Writes");
    EXPECT_EQ(fixture.find("ada-2")->role, "Copies");
    EXPECT_EQ(fixture.find("vello")->name, "Vello");
    EXPECT_TRUE(fixture.remove("ada-2").has_value());
    fixture.load();
    EXPECT_EQ(fixture.find("ada-2"), nullptr);
}

TEST(AgentStoreTests, SavedEditsReachThePersonaAndClearedOptionalsStayCleared)
{
    RunningBrain running;
    StoreFixture fixture(running.port);
    auto agent = newAgent("ada", "Ada", "Writes");
    agent.greeting = "Hello there";
    ASSERT_TRUE(fixture.create(agent).has_value());
    fixture.load();

    // A copy, because the save replaces the record in the list.
    auto edited = *fixture.find("ada");
    edited.greeting.reset();
    edited.name = "Ada Lovelace";
    const int changesBefore = fixture.agentsChanges;
    ASSERT_TRUE(fixture.save(edited).has_value());
    // The save itself updates the list, with one change signal and no reload.
    EXPECT_EQ(*fixture.find("ada"), edited);
    EXPECT_EQ(fixture.agentsChanges, changesBefore + 1);

    // Loading again reads the brain's copy, which shows that the greeting was cleared there too
    // and not just in the store's list.
    fixture.load();
    EXPECT_FALSE(fixture.find("ada")->greeting.has_value());
    EXPECT_EQ(fixture.find("ada")->name, "Ada Lovelace");
    auto persona = running.brain->context().chat->agentRegistry->get("ada");
    ASSERT_TRUE(persona.has_value());
    EXPECT_EQ(persona->displayName, "Ada Lovelace");
}

// A save reads the brain's verdict on the model it names: the model that
// answers, a warning, or a refusal with its reason that stores nothing.
TEST(AgentStoreTests, ASaveReadsTheBrainsVerdictOnItsModelAndARefusalStoresNothing)
{
    RunningBrain running;
    StoreFixture fixture(running.port);
    ASSERT_TRUE(fixture.create(newAgent("ada", "Ada", "Writes")).has_value());
    fixture.load();
    const auto loaded = *fixture.find("ada");

    auto renamed = loaded;
    renamed.name = "Ada L";
    auto same = fixture.save(renamed);
    ASSERT_TRUE(same.has_value());
    EXPECT_FALSE(same->model.has_value()) << "the model was left as it was";

    auto embedding = renamed;
    embedding.name = "Ada Embedded";
    embedding.preferredModel = "nomic-embed-text:latest";
    // A refusal is an answer, not a failure: the Expected holds a value and the verdict inside
    // carries the reason. The new name sent along is dropped too, so the refusal covers the whole
    // save and not just the model.
    auto refused = fixture.save(embedding);
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    ASSERT_TRUE(refused->model.has_value());
    EXPECT_EQ(refused->model->kind, ModelVerdict::Kind::refused);
    EXPECT_TRUE(refused->model->reason.starts_with("nomic-embed-text:latest is an embedding model")) << refused->model->reason;
    EXPECT_FALSE(refused->stored());
    EXPECT_EQ(fixture.find("ada")->name, "Ada L") << "the list keeps what the brain kept";
    EXPECT_EQ(running.brain->context().chat->agentRegistry->get("ada")->displayName, "Ada L");

    auto unknownClaude = renamed;
    unknownClaude.preferredModel = "claude-fake-9";
    auto warned = fixture.save(unknownClaude);
    ASSERT_TRUE(warned.has_value() && warned->model.has_value());
    // A warning does not stop the save; the unknown model is stored.
    EXPECT_TRUE(warned->stored());
    EXPECT_EQ(warned->model->kind, ModelVerdict::Kind::warned);
    EXPECT_TRUE(warned->model->reason.contains("is not a Claude model Kiv knows")) << warned->model->reason;
    EXPECT_EQ(fixture.find("ada")->preferredModel, "claude-fake-9");
}

// Our own gateway lets loopback callers in without a token, so what the
// store puts on the wire is read from a plain server. The token is the one
// its owner hands it at each request (the desktop's in-app token), whatever
// KIV_GATEWAY_TOKEN holds.
TEST(AgentStoreTests, SendsTheTokenItsOwnerGivesAndTheIDAsOnePathSegment)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("GET", "/v1/agents", { 200, { { "Content-Type", "application/json" } }, "[]" });
    std::optional<std::string> token;
    // The lambda captures token by reference, so the assignment between the two loads changes what
    // the next request carries.
    StoreFixture fixture(gateway.port(), [&token] { return token; });

    ::setenv("KIV_GATEWAY_TOKEN", "environment-token", 1);
    fixture.load();
    token = "in-app-token";
    fixture.load();
    ::unsetenv("KIV_GATEWAY_TOKEN");
    // The é becomes its two UTF-8 bytes %C3%A9 and each slash %2F, so the id stays one path
    // segment. Dots inside it are sent as they are, but an id that is just ".." goes out as
    // %2E%2E.
    auto removed = fixture.remove("é/../x");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message, "Failed to delete agent 'é/../x'");
    EXPECT_FALSE(fixture.remove("..").has_value());

    // Each load reads the list, then the health answer's unreadable files.
    auto requests = gateway.requests();
    // Two loads of two requests each, then two deletes: 0 to 3 are the loads, 4 and 5 the deletes.
    ASSERT_EQ(requests.size(), 6U);
    EXPECT_EQ(requests[1].target, "/v1/health");
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
    EXPECT_FALSE(requests[1].header("Authorization").has_value());
    EXPECT_EQ(requests[2].header("Authorization").value_or(""), "Bearer in-app-token");
    EXPECT_EQ(requests[3].header("Authorization").value_or(""), "Bearer in-app-token");
    EXPECT_EQ(requests[4].header("Authorization").value_or(""), "Bearer in-app-token");
    EXPECT_EQ(requests[4].target, "/v1/agents/%C3%A9%2F..%2Fx");
    EXPECT_EQ(requests[5].target, "/v1/agents/%2E%2E");
}

// The health answer's "stores" entries under agents/ name the files the brain
// cannot read; their agents leave the list, and the other stores, a health
// answer without "stores" and one that fails leave it whole.
TEST(AgentStoreTests, AgentsWhoseFilesTheHealthAnswerNamesUnreadableLeaveTheListAndAreNamed)
{
    const std::string list = "[" + profileBody("vello", "Vello") + "," + profileBody("yarrick", "Yarrick") + "]";
    // Needs the json delimiter because the text contains a closing bracket followed by a quote,
    // which would end a plain raw string.
    const std::string vello = R"json({"file":"agents/vello.json","cause":"it holds no agent Kiv can read (bad bytes)","fix":"move the file out","error":"x","state":"unreadable"})json";
    const std::string other = R"({"file":"foreman.db","cause":"it is a directory","fix":"remove it","error":"x","state":"unreadable"})";
    struct Case {
        int status;
        std::string health;
        std::vector<std::string> names;
        std::vector<UnreadableAgentFile> unreadable;
    };
    // In the first case the foreman.db entry comes ahead of vello's, so the store must look past
    // entries outside agents/ instead of stopping there. The agent's id is the file name without
    // its folder and .json.
    const std::vector<Case> cases {
        { 200, R"({"status":"online","stores":[)" + other + "," + vello + "]}", { "Yarrick" },
            { { "vello", "agents/vello.json", "it holds no agent Kiv can read (bad bytes)", "move the file out" } } },
        { 200, R"({"status":"online","stores":[)" + other + "]}", { "Vello", "Yarrick" }, {} },
        { 200, R"({"status":"online"})", { "Vello", "Yarrick" }, {} },
        { 503, R"({"error":"unavailable"})", { "Vello", "Yarrick" }, {} },
    };
    for (const auto& c : cases) {
        kiv::test::TestHttpServer gateway;
        gateway.reply("GET", "/v1/agents", { 200, { { "Content-Type", "application/json" } }, list });
        gateway.reply("GET", "/v1/health", { c.status, { { "Content-Type", "application/json" } }, c.health });
        StoreFixture fixture(gateway.port());
        fixture.load();
        EXPECT_EQ(fixture.names(), c.names) << c.health;
        EXPECT_EQ(fixture.store.unreadableFiles(), c.unreadable) << c.health;
    }
    // The line holds file, cause and fix; the id is not written out on its own.
    EXPECT_EQ((UnreadableAgentFile { "vello", "agents/vello.json", "it is random", "move it" }).line(),
        "agents/vello.json cannot be read: it is random; move it");
}
