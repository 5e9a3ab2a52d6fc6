// The agent record and the agent registry client against a test gateway on
// 127.0.0.1: what decodes, which agent is selected and recorded as active,
// the model update's URL, and the one refresh when the gateway comes online.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Workbench/BarCluster.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kiv::desktop::test {
namespace {

// Holds exactly the five required members, so tests can erase or add one at a time. The model is a
// parameter so that a test can serve a changed record under the same id.
nlohmann::json agentJson(std::string id, std::string model = "qwen3:8b")
{
    return { { "id", std::move(id) }, { "displayName", "Name" }, { "description", "d" }, { "voice", "v" }, { "preferredModel", std::move(model) } };
}

TEST(AgentRecordTest, RequiredMembersMustBeTextsAndOptionalOnesMayBeMissing)
{
    auto bare = agentFromJson(agentJson("a"));
    ASSERT_TRUE(bare) << bare.error().message;
    EXPECT_FALSE(bare->modelSwitchPolicy || bare->voiceEngine || bare->piperVoiceID);
    EXPECT_EQ(toJson(*bare), agentJson("a")) << "absent optional members are not written";

    // Each member is tried once missing and once as a number, on a fresh copy each time, so a
    // refusal can come only from that one member.
    for (const auto* required : { "id", "displayName", "description", "voice", "preferredModel" }) {
        auto missing = agentJson("a");
        missing.erase(required);
        EXPECT_FALSE(agentFromJson(missing)) << required;
        auto wrongType = agentJson("a");
        wrongType[required] = 7;
        EXPECT_FALSE(agentFromJson(wrongType)) << required;
    }
    // Optional means that the member may be absent, not that it may have another type.
    auto withNumberEngine = agentJson("a");
    withNumberEngine["voiceEngine"] = 1;
    EXPECT_FALSE(agentFromJson(withNumberEngine));

    auto noVoice = agentJson("b");
    noVoice.erase("voice");
    EXPECT_FALSE(agentListFromJson(nlohmann::json::array({ agentJson("a"), noVoice }).dump())) << "one bad record fails the list";
}

// The two fallbacks differ. The engine falls back to "kiv" only when it is absent, while the Piper
// voice falls back to the agent's id when it is absent or empty.
TEST(AgentRecordTest, VoiceConfigFallsBackToTheBuiltInEngineAndTheAgentID)
{
    auto agent = *agentFromJson(agentJson("ada"));
    EXPECT_EQ(voiceConfigOf(agent, "ada"), (AgentVoiceConfig { "kiv", "ada", "", "" }));
    agent.voiceEngine = "";
    agent.piperVoiceID = "";
    agent.elevenLabsVoiceID = "el";
    EXPECT_EQ(voiceConfigOf(agent, "ada"), (AgentVoiceConfig { "", "ada", "el", "" })) << "an empty engine is kept, an empty Piper id is not";
}

// Runs a real client against a local test gateway, with the settings in a temporary directory.
// Tests script the gateway's answers, trigger the client, then check its list and selection, the
// stored active agent and the requests the gateway received.
class AgentRegistryClientTest : public ::testing::Test {
protected:
    AgentRegistryClientTest()
        : settings(home.path() + "/settings.json")
    {
        // The first start seeds the default agent id; the tests start after it.
        active.setSelectedAgentID("none");
    }

    // Replaces the answer for the list route. The client sees the new list only at its next read,
    // so a refresh has to follow.
    void serveAgents(nlohmann::json list)
    {
        gateway.reply("GET", "/v1/agents", { .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = list.dump() });
    }

    // Compares method and exact target, so model updates and health polls, which reach the same
    // gateway, are not counted.
    int agentListRequests() const
    {
        int count = 0;
        for (const auto& request : gateway.requests())
            count += request.method == "GET" && request.target == "/v1/agents" ? 1 : 0;
        return count;
    }

    // Relies on the client calling back after a failed read too; the tests use it with a bad list
    // and with a 500. A failed assertion here returns from this helper only, not from the calling
    // test.
    void refresh()
    {
        bool done = false;
        client.refresh([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    // Members are built in this order and destroyed in reverse. The settings path needs `home`,
    // and the client uses the gateway's URL, the queue and the active agent state, so it must stay
    // last.
    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    kiv::test::TempDir home;
    kiv::test::TestHttpServer gateway;
    defaults::UserDefaults settings;
    agents::ActiveAgentState active { settings };
    AgentRegistryClient client { gateway.url("/v1/agents"), mainQueue, active };
};

TEST_F(AgentRegistryClientTest, RefreshSelectsTheFirstAgentKeepsASelectionAndIgnoresABadList)
{
    serveAgents(nlohmann::json::array({ agentJson("ada"), agentJson("bo") }));
    refresh();
    ASSERT_TRUE(client.selected());
    EXPECT_EQ(client.selected()->id, "ada");
    EXPECT_EQ(active.selectedAgentID(), "ada");
    EXPECT_EQ(settings.stringForKey("kiv.activeAgent.selectedID"), "ada");

    client.select(client.agents()[1]);
    EXPECT_EQ(active.selectedAgentID(), "bo");
    // Still has the id "ada", but its model differs from the listed record. Matching by id alone
    // would move the selection from "bo" to "ada".
    auto stale = client.agents()[0];
    stale.preferredModel = "old";
    client.select(stale);
    EXPECT_EQ(client.selected()->id, "bo") << "a record that differs in any member is not selected";

    // The selected agent's new record replaces the old one.
    serveAgents(nlohmann::json::array({ agentJson("ada"), agentJson("bo", "gemma3:4b") }));
    // Here the id decides: "bo" stays selected although its record changed, and the selection
    // takes over the new model.
    refresh();
    EXPECT_EQ(client.selected()->preferredModel, "gemma3:4b");

    // A list that does not decode changes nothing.
    auto noVoice = agentJson("cy");
    noVoice.erase("voice");
    serveAgents(nlohmann::json::array({ noVoice }));
    refresh();
    EXPECT_EQ(client.agents().size(), 2u);
    EXPECT_EQ(client.selected()->id, "bo");
    // The body is a valid empty list, so only the status marks this as a failure. A client that
    // ignored the status would clear its two agents.
    gateway.reply("GET", "/v1/agents", { .status = 500, .headers = {}, .body = "[]" });
    refresh();
    EXPECT_EQ(client.agents().size(), 2u);

    // Without the selected id the first agent is chosen; an empty list clears
    // the selection but not the active agent.
    serveAgents(nlohmann::json::array({ agentJson("cy") }));
    refresh();
    EXPECT_EQ(client.selected()->id, "cy");
    EXPECT_EQ(active.selectedAgentID(), "cy");
    // Unlike the two failures above, this is a good answer that lists nobody, so the client's
    // selection does go.
    serveAgents(nlohmann::json::array());
    refresh();
    EXPECT_FALSE(client.selected());
    EXPECT_EQ(active.selectedAgentID(), "cy");
}

TEST_F(AgentRegistryClientTest, TheFirstListKeepsTheStoredChoiceWhenItIsListed)
{
    // Set before the first read. The fixture's "none" matches no listed agent, which is why the
    // first agent wins in the other tests; here "bo" is listed and wins over "ada", which comes
    // first.
    active.setSelectedAgentID("bo");
    serveAgents(nlohmann::json::array({ agentJson("ada"), agentJson("bo") }));
    refresh();
    ASSERT_TRUE(client.selected());
    EXPECT_EQ(client.selected()->id, "bo");
    EXPECT_EQ(settings.stringForKey("kiv.activeAgent.selectedID"), "bo");
}

// Agents made one after another elsewhere (a script over POST /v1/agents)
// read the list once more after the read in flight, not once per change;
// the pickers show a bounded number of them, the active one among them, and
// count the rest.
TEST_F(AgentRegistryClientTest, ABurstOfChangesReadsTheListOnceMoreAndThePickersShowABoundedNumber)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 40; ++i)
        list.push_back(agentJson("a" + std::to_string(i)));
    // The first read is held until the burst is over.
    auto held = std::make_shared<std::atomic<bool>>(true);
    // The handler belongs to the gateway, which outlives the locals of this test, so it holds its
    // own copy of the body and a share of the flag. The flag is atomic because the test clears it
    // while the handler is polling it.
    gateway.handle("GET", "/v1/agents", [body = list.dump(), held](const kiv::test::ReceivedRequest&) {
        while (held->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return kiv::test::ScriptedReply { .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body };
    });
    for (int change = 0; change < 200; ++change)
        client.changedElsewhere();
    // Makes sure the first read has reached the gateway and is held there before it is released.
    // The other changes of the burst then collapse into one further read.
    ASSERT_TRUE(waitFor([&] { return agentListRequests() == 1; }));
    held->store(false);
    ASSERT_TRUE(waitFor([&] { return agentListRequests() >= 2 && client.agents().size() == 40; }));
    // Adds exactly one read to the two of the burst. If the burst had queued more, the count would
    // go past 3.
    refresh();
    EXPECT_EQ(agentListRequests(), 3) << "the burst read the list once more, then a refresh of its own";

    AgentPicker picker(client);
    // The picker has 12 rows. With a30 active they are a0 to a10 and then a30 in the last row,
    // leaving 28 of the 40 agents uncounted in the rows.
    client.select(client.agents()[30]);
    const auto items = picker.agentItems();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(AgentPicker::kShownAgents));
    EXPECT_EQ(picker.unshownAgents(), 40 - static_cast<int>(AgentPicker::kShownAgents));
    EXPECT_EQ(items.front().toMap().value("id").toString(), "a0");
    const auto last = items.back().toMap();
    EXPECT_EQ(last.value("id").toString(), "a30") << "the active agent is shown though it lies past the first rows";
    EXPECT_TRUE(last.value("checked").toBool());
    picker.selectAgent(items[1].toMap().value("index").toInt());
    EXPECT_EQ(client.selected()->id, "a1");
    EXPECT_EQ(picker.agentItems().back().toMap().value("id").toString(), "a11") << "with the active agent among the first, no row stands in";
}

TEST_F(AgentRegistryClientTest, AnAgentSwitchElsewhereReselectsTheListedAgent)
{
    serveAgents(nlohmann::json::array({ agentJson("ada"), agentJson("bo") }));
    refresh();
    client.followActiveAgent("bo");
    EXPECT_EQ(client.selected()->id, "bo");
    // An id that is not in the list leaves the selection where it was instead of clearing it.
    client.followActiveAgent("unknown");
    EXPECT_EQ(client.selected()->id, "bo");
}

TEST_F(AgentRegistryClientTest, UpdateModelEncodesTheIDAsOneSegmentAndRefetchesOnlyOnSuccess)
{
    // Nothing has been read yet, so the client's list is empty. The update needs only the id, and
    // the first request the gateway sees is the PUT.
    serveAgents(nlohmann::json::array({ agentJson("a b") }));
    gateway.reply("PUT", "/v1/agents/a%20b", { .status = 200, .headers = {}, .body = "{}" });
    bool done = false;
    client.updateModel("a b", "gemma3:4b", [&] { done = true; });
    // The callback comes after the re-fetch is answered, not after the PUT: both requests and the
    // new list are checked right away.
    ASSERT_TRUE(waitFor([&] { return done; }));
    auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/v1/agents/a%20b");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json { { "preferredModel", "gemma3:4b" } }));
    EXPECT_EQ(requests[1].target, "/v1/agents") << "a stored model is re-fetched";
    EXPECT_EQ(client.agents().size(), 1u);

    done = false;
    // The slash has to be encoded, or the id would become two path segments and the request would
    // go to another route. The callback runs although the update fails.
    client.updateModel("../x", "m", [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(gateway.requests().back().target, "/v1/agents/..%2Fx") << "unanswered (404): no re-fetch";
    EXPECT_EQ(agentListRequests(), 1);
}

TEST_F(AgentRegistryClientTest, VoiceConfigRefetchesOnceForAnUnlistedAgent)
{
    serveAgents(nlohmann::json::array({ agentJson("ada") }));
    // The outer optional tells whether the callback has run, the inner one whether the agent was
    // found. With a single level, "not found" would look like "not answered yet".
    std::optional<std::optional<AgentVoiceConfig>> answer;
    client.voiceConfig("ada", [&](auto config) { answer = config; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (AgentVoiceConfig { "kiv", "ada", "", "" }));
    answer.reset();
    client.voiceConfig("ghost", [&](auto config) { answer = config; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    // One read per lookup: "ada" was missing because nothing had been loaded yet, and "ghost" was
    // still missing after a second read, so the client gave up.
    EXPECT_EQ(agentListRequests(), 2);
}

TEST_F(AgentRegistryClientTest, AGatewayOfflineAtStartIsRefetchedOnceWhenItComesOnline)
{
    serveAgents(nlohmann::json::array({ agentJson("ada") }));
    // Time moves only when the test advances it, so each health poll happens at a known step.
    ManualScheduler scheduler;
    BrainStatusMonitor monitor(gateway.url("/v1/health"), std::chrono::seconds(2), scheduler, mainQueue);
    monitor.start();
    client.start(monitor);
    // The client reads the list once at start, whatever the monitor says; the health route has no
    // answer yet.
    ASSERT_TRUE(waitFor([&] { return agentListRequests() == 1 && client.selected(); }));

    // Waits for the poll to reach the gateway and for the next one to be scheduled. Without the
    // second condition, the next advance could come before a timer exists and no poll would
    // follow.
    auto poll = [&](std::chrono::milliseconds step) {
        auto before = gateway.requests().size();
        scheduler.advance(step);
        ASSERT_TRUE(waitFor([&] { return gateway.requests().size() > before && scheduler.pending() == 1; }));
    };
    poll(BrainStatusMonitor::kFirstPollDelay); // unanswered: still offline
    EXPECT_EQ(agentListRequests(), 1);

    gateway.reply("GET", "/v1/health", { .status = 200, .headers = {}, .body = R"({"status":"online","version":"1","brain":"kiv"})" });
    poll(std::chrono::seconds(2));
    ASSERT_EQ(monitor.status().kind, BrainStatus::Kind::online);
    // The second read is caused by the change from offline to online, not by the poll itself.
    ASSERT_TRUE(waitFor([&] { return agentListRequests() == 2; }));
    poll(std::chrono::seconds(2));
    poll(std::chrono::seconds(2));
    // Runs events that are still queued, so that a read they start has a chance to be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(agentListRequests(), 2) << "staying online fetches nothing more";
}

} // namespace
} // namespace kiv::desktop::test
