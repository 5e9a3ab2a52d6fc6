/*
 * Sends agent requests through the gateway's request handling without opening a socket and checks
 * the answer together with its effect on the registry and on the files in a temporary folder. A
 * request is built as a loopback one, turned into raw response bytes and parsed back, so status,
 * headers and body are checked as a client would receive them. Tests of refused changes also read
 * the agent back, because an error status alone does not show that nothing was stored.
 */
#include "KivBrain/Routes/AgentRoutes.h"

#include "AgentTestSupport.h"
#include "LoopbackRequest.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <string>

using namespace kiv::brain;
using kiv::brain::test::loopbackHeaders;

namespace {

// The folder is declared before the services, so it is destroyed after them and is still there
// while the registry goes away.
struct Gateway {
    kiv::brain::test::AgentsFolder agents;
    GatewayServices services;

    explicit Gateway(bool withRegistry = true)
    {
        // Leaves the services without a registry. A test can then see how the routes answer in
        // that state, or write files first and attach a registry of its own.
        if (!withRegistry)
            return;
        services.agentRegistry = agents.registry();
        EXPECT_TRUE(services.agentRegistry->loadAll().has_value());
    }

    RawHTTPResponse send(std::string method, std::string target, std::string body = {})
    {
        return parseRawHTTPResponse(makeResponse(
            makeRouteRequest(std::move(method), std::move(target), std::move(body), std::string(loopbackHeaders), std::nullopt, true), services));
    }
};

std::string agentBody(const std::string& id, const std::string& kind = "foreground", const std::string& model = "gemma4:26b")
{
    return nlohmann::json {
        { "id", id },
        { "displayName", "Agent " + id },
        { "description", "" },
        { "voice", "vadi" },
        { "preferredModel", model },
        { "personaPrompt", "p" },
        { "createdAt", "2026-01-01T00:00:00Z" },
        { "kind", kind },
    }.dump();
}

// Gives an empty string when the answer has no "error" member. A body that is not JSON makes the
// parse throw, which fails the test.
std::string errorOf(const RawHTTPResponse& response)
{
    return nlohmann::json::parse(response.body).value("error", "");
}

// The 404 of the lookup route has no body, unlike the 404 of the change routes, which carries a
// JSON error. Tests compare the whole response with this one.
const RawHTTPResponse bareNotFound { 404, { { "Content-Length", "0" }, { "Connection", "close" } }, "" };

} // namespace

TEST(AgentRoutesTests, WithoutARegistryListsAreEmptyLookupsMissAndChangesAreUnavailable)
{
    Gateway gateway(false);
    for (auto target : { "/v1/agents", "/v1/agents/background" }) {
        auto response = gateway.send("GET", target);
        EXPECT_EQ(response.statusCode, 200) << target;
        EXPECT_EQ(response.body, "[]") << target;
    }
    EXPECT_EQ(gateway.send("GET", "/v1/agents/vello"), bareNotFound);
    // Each of the routes that change an agent reports the missing registry as 503, while reading
    // goes on as if there were no agents.
    for (auto [method, target] : { std::pair { "POST", "/v1/agents" }, { "PUT", "/v1/agents/a" }, { "DELETE", "/v1/agents/a" }, { "POST", "/v1/agents/a/reset" } }) {
        auto response = gateway.send(method, target, agentBody("a"));
        EXPECT_EQ(response.statusCode, 503) << method << " " << target;
        EXPECT_EQ(errorOf(response), "registry unavailable");
    }
    // Asking for advice changes nothing, so without a registry it answers like a lookup that
    // missed, with 404 and not 503.
    auto recommend = gateway.send("POST", "/v1/agents/vello/recommend-model", R"({"task":"x"})");
    EXPECT_EQ(recommend.statusCode, 404);
    EXPECT_EQ(errorOf(recommend), "agent not found");
}

TEST(AgentRoutesTests, ListsAreDecoratedAndOrderedByID)
{
    Gateway gateway;
    auto* registry = gateway.services.agentRegistry.get();
    ASSERT_TRUE(registry->save("zed", agentBody("zed")).has_value());
    // Saved without a kind, so the "foreground" seen in the list below can only have been added
    // when the answer was made.
    nlohmann::json kindless = nlohmann::json::parse(agentBody("abe"));
    kindless.erase("kind");
    ASSERT_TRUE(registry->save("abe", kindless.dump()).has_value());
    ASSERT_TRUE(registry->save("night", agentBody("night", "background")).has_value());

    // zed was saved before abe, so the order abe, vello, zed comes from sorting by id. The
    // isBuiltIn member is present on built-in agents and left out of the others, not set to false.
    auto list = nlohmann::json::parse(gateway.send("GET", "/v1/agents").body);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].at("id"), "abe");
    EXPECT_EQ(list[0].at("kind"), "foreground");
    EXPECT_FALSE(list[0].contains("isBuiltIn"));
    EXPECT_EQ(list[1].at("id"), "vello");
    EXPECT_EQ(list[1].at("isBuiltIn"), true);
    EXPECT_EQ(list[2].at("id"), "zed");

    auto background = nlohmann::json::parse(gateway.send("GET", "/v1/agents/background").body);
    ASSERT_EQ(background.size(), 2u);
    EXPECT_EQ(background[0].at("id"), "drevn");
    EXPECT_EQ(background[0].at("isBuiltIn"), true);
    EXPECT_EQ(background[1].at("id"), "night");

    EXPECT_EQ(gateway.send("GET", "/v1/agents/night"), bareNotFound) << "background agents are only listed";
    EXPECT_EQ(gateway.send("GET", "/v1/agents/abe/self"), bareNotFound) << "the id is abe/self";
    EXPECT_EQ(gateway.send("GET", "/v1/agents/abe/reset"), bareNotFound) << "the id is abe/reset";
    EXPECT_EQ(gateway.send("GET", "/v1/agents?x=1").statusCode, 404) << "the list's target is compared whole";
    // A query string is ignored when one agent is looked up, although the same query on the list
    // gives 404.
    auto one = gateway.send("GET", "/v1/agents/abe?x=1");
    EXPECT_EQ(one.statusCode, 200);
    EXPECT_EQ(nlohmann::json::parse(one.body).at("kind"), "foreground");
    // A text that is not a JSON object has nowhere to put the added members and comes back
    // unchanged.
    EXPECT_EQ(decorateAgentBlob("[1,2]"), "[1,2]");
}

TEST(AgentRoutesTests, CreateStoresTheBodyAndRefusesBadIDs)
{
    Gateway gateway;
    const std::string body = agentBody("scout");
    auto created = gateway.send("POST", "/v1/agents", body);
    EXPECT_EQ(created.statusCode, 200);
    const auto model = nlohmann::json::parse(body).at("preferredModel");
    // The body named its model, so the preferred and the answering model in the answer are both
    // that one.
    EXPECT_EQ(nlohmann::json::parse(created.body), (nlohmann::json { { "ok", true }, { "preferredModel", model }, { "answeringModel", model } }));
    EXPECT_EQ(gateway.agents.read("scout.json"), body);

    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    // A missing, unparsable or non-string id gives the same 400. An id that is a string but no
    // usable file name is also 400, with a text of its own. A good id on a body that does not
    // decode to a persona gets as far as the save and gives 500.
    const Case cases[] = {
        { "", 400, "body must contain 'id'" },
        { "not json", 400, "body must contain 'id'" },
        { R"({"id":7})", 400, "body must contain 'id'" },
        { agentBody("../x"), 400, "" },
        { agentBody(".."), 400, "" },
        { R"({"id":"junk","kind":"loud"})", 500, "" },
    };
    for (const auto& c : cases) {
        auto response = gateway.send("POST", "/v1/agents", c.body);
        EXPECT_EQ(response.statusCode, c.status) << c.body;
        // An empty error in the table means the wording is not fixed, only that there has to be
        // some.
        if (!c.error.empty())
            EXPECT_EQ(errorOf(response), c.error);
        else
            EXPECT_FALSE(errorOf(response).empty());
    }
    EXPECT_FALSE(kiv::base::fileExists(gateway.agents.temp.file("x.json")));
    EXPECT_FALSE(gateway.agents.exists("junk.json"));
}

// An agent made without a model starts on the local one the set-up runs:
// the lead agent's when that is local, else the desktop's local model; a
// model the body names is kept.
TEST(AgentRoutesTests, AnAgentMadeWithoutAModelStartsOnTheLocalModelInUse)
{
    Gateway gateway;
    DesktopModeBridge desktop;
    // The fallback model, different from the lead's, so a test can tell which of the two an agent
    // was started on.
    desktop.setCurrentLocalModelMirror("mistral:7b");
    gateway.services.desktopMode = &desktop;
    auto storedModel = [&](const std::string& id) { return nlohmann::json::parse(gateway.agents.read(id + ".json")).value("preferredModel", "<none>"); };
    auto bodyWithout = [](const std::string& id) {
        auto body = nlohmann::json::parse(agentBody(id));
        body.erase("preferredModel");
        return body;
    };
    ASSERT_EQ(gateway.send("PUT", "/v1/agents/vello", R"({"preferredModel":"qwen2.5:7b"})").statusCode, 200);

    struct Case {
        std::string label;
        std::string leadModel;
        nlohmann::json body;
        std::string started;
    };
    auto blank = bodyWithout("blank");
    blank["preferredModel"] = " ";
    auto named = bodyWithout("named");
    named["preferredModel"] = "llama3.2:3b";
    // The first two take the lead's qwen2.5:7b, since a blank name counts as none. The third keeps
    // the model it names. In the last the lead is on a cloud model, so birch gets the desktop's
    // mistral:7b.
    const Case cases[] = {
        { "no model member", "qwen2.5:7b", bodyWithout("maple"), "qwen2.5:7b" },
        { "a blank model", "qwen2.5:7b", blank, "qwen2.5:7b" },
        { "a model of its own", "qwen2.5:7b", named, "llama3.2:3b" },
        { "a lead agent on a cloud model", "claude-sonnet-4-6", bodyWithout("birch"), "mistral:7b" },
    };
    for (const auto& c : cases) {
        // The lead's model is set before each creation because it is read at that moment. Agents
        // made earlier keep the model they were given.
        ASSERT_EQ(gateway.send("PUT", "/v1/agents/vello", nlohmann::json { { "preferredModel", c.leadModel } }.dump()).statusCode, 200) << c.label;
        ASSERT_EQ(gateway.send("POST", "/v1/agents", c.body.dump()).statusCode, 200) << c.label;
        const auto id = c.body.at("id").get<std::string>();
        EXPECT_EQ(storedModel(id), c.started) << c.label;
        EXPECT_EQ(gateway.services.agentRegistry->get(id)->preferredModel, c.started) << c.label;
    }
    EXPECT_EQ(gateway.agents.read("named.json"), named.dump()) << "a body that names its model is stored as it came";

    // A blank model in a later update is no pick either: the local model in use.
    EXPECT_EQ(gateway.send("PUT", "/v1/agents/maple", R"({"preferredModel":"","displayName":"Maple"})").statusCode, 200);
    // The loop left the lead on the cloud model, so the local model in use is now mistral:7b and
    // no longer the qwen2.5:7b maple was made with.
    EXPECT_EQ(storedModel("maple"), "mistral:7b");
    // Gives maple a model of its own first; otherwise the agent would already be on mistral:7b and
    // the blank update would show nothing.
    ASSERT_EQ(gateway.send("PUT", "/v1/agents/maple", R"({"preferredModel":"llama3.2:3b"})").statusCode, 200);
    EXPECT_EQ(gateway.send("PUT", "/v1/agents/maple", R"({"preferredModel":"  "})").statusCode, 200);
    EXPECT_EQ(storedModel("maple"), "mistral:7b") << "blanks clear the pick, as the empty name does";

    // Its profile names it "name" and "role"; the list gives every agent the
    // persona's members too, so a client reading them takes the whole list.
    ASSERT_EQ(gateway.send("POST", "/v1/agents", R"({"id":"oak","name":"Oak","role":"Helper"})").statusCode, 200);
    const auto listed = nlohmann::json::parse(gateway.send("GET", "/v1/agents").body);
    // Looked up by id, since the place in the list depends on which other agents exist.
    auto oak = std::find_if(listed.begin(), listed.end(), [](const nlohmann::json& agent) { return agent.value("id", "") == "oak"; });
    ASSERT_NE(oak, listed.end());
    EXPECT_EQ(oak->value("displayName", ""), "Oak");
    EXPECT_EQ(oak->value("description", ""), "Helper");
    EXPECT_TRUE(oak->contains("voice") && oak->at("voice").is_string());
    EXPECT_EQ(oak->value("preferredModel", ""), "mistral:7b");
    EXPECT_EQ(oak->value("name", ""), "Oak") << "the profile's own members stay";
}

TEST(AgentRoutesTests, UpdateMergesTopLevelMembersAndKeepsThePathID)
{
    Gateway gateway;
    ASSERT_EQ(gateway.send("POST", "/v1/agents", agentBody("scout")).statusCode, 200);

    // The id in the body loses to the one in the path, so an update cannot rename an agent.
    // Members not named in the body, such as voice, stay as they were.
    EXPECT_EQ(gateway.send("PUT", "/v1/agents/scout", R"({"id":"other","displayName":"New","accessLevel":1})").statusCode, 200);
    auto stored = nlohmann::json::parse(gateway.agents.read("scout.json"));
    EXPECT_EQ(stored.at("id"), "scout");
    EXPECT_EQ(stored.at("displayName"), "New");
    EXPECT_EQ(stored.at("voice"), "vadi");
    EXPECT_EQ(gateway.services.agentRegistry->flags("scout").accessLevel, 1);

    const std::string before = gateway.agents.read("scout.json");
    EXPECT_EQ(gateway.send("PUT", "/v1/agents/scout", "not json").statusCode, 400);
    // Compared as JSON, so only the content has to be unchanged, not the bytes.
    EXPECT_EQ(nlohmann::json::parse(gateway.agents.read("scout.json")), nlohmann::json::parse(before));

    // The body is good JSON, but the merged agent would have a kind that does not decode. It is
    // refused as a whole, and the stored agent keeps its old kind.
    auto breaking = gateway.send("PUT", "/v1/agents/scout", R"({"kind":"sideways"})");
    EXPECT_EQ(breaking.statusCode, 500);
    EXPECT_EQ(nlohmann::json::parse(gateway.agents.read("scout.json")), nlohmann::json::parse(before));

    // An id that could exist but does not gives 404; "a/b" below can never be an id and gives 400.
    auto missing = gateway.send("PUT", "/v1/agents/ghost", "{}");
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(errorOf(missing), "agent not found");
    EXPECT_EQ(gateway.send("PUT", "/v1/agents/a/b", "{}").statusCode, 400);
}

TEST(AgentRoutesTests, CreateRefusesAnExistingIDAndKeepsTheAgent)
{
    Gateway gateway;
    ASSERT_EQ(gateway.send("POST", "/v1/agents", agentBody("scout")).statusCode, 200);
    const std::string before = gateway.agents.read("scout.json");
    // Covers one agent made by a request and one that is built in. The new body carries another
    // model and the prompt "p", so an overwrite would show in the checks that follow.
    for (auto id : { "scout", "vello" }) {
        auto again = gateway.send("POST", "/v1/agents", agentBody(id, "foreground", "other-model"));
        EXPECT_EQ(again.statusCode, 409) << id;
        EXPECT_EQ(errorOf(again), "agent '" + std::string(id) + "' already exists");
    }
    EXPECT_EQ(gateway.agents.read("scout.json"), before);
    EXPECT_EQ(gateway.services.agentRegistry->get("vello")->personaPrompt, builtinagents::leadPrompt);
}

TEST(AgentRoutesTests, UpdateRemovesNullMembersAndMirrorsProfileFieldsIntoThePersona)
{
    Gateway gateway;
    ASSERT_EQ(gateway.send("POST", "/v1/agents", agentBody("scout")).statusCode, 200);
    // name goes into displayName, role into description and customInstructions into personaPrompt.
    // greeting has no counterpart in the persona and is only stored.
    ASSERT_EQ(gateway.send("PUT", "/v1/agents/scout", R"({"greeting":"Hi","name":"Scout","role":"Finds","customInstructions":"Look."})").statusCode, 200);
    auto stored = nlohmann::json::parse(gateway.agents.read("scout.json"));
    EXPECT_EQ(stored.at("greeting"), "Hi");
    EXPECT_EQ(stored.at("displayName"), "Scout");
    EXPECT_EQ(stored.at("description"), "Finds");
    EXPECT_EQ(gateway.services.agentRegistry->get("scout")->personaPrompt, "Look.");

    // Clearing: null removes, an emptied profile field empties the persona
    // field it had been mirrored into.
    ASSERT_EQ(gateway.send("PUT", "/v1/agents/scout", R"({"greeting":null,"customInstructions":""})").statusCode, 200);
    // null took greeting out of the stored JSON. The empty customInstructions emptied
    // personaPrompt instead, because "Look." had been put there from that same field.
    stored = nlohmann::json::parse(gateway.agents.read("scout.json"));
    EXPECT_FALSE(stored.contains("greeting"));
    EXPECT_EQ(stored.at("personaPrompt"), "");

    // A profile without a role never had the seeded description: an empty
    // role leaves the lead agent's description and prompt alone.
    const auto lead = *gateway.services.agentRegistry->get("vello");
    // The same empty instructions that cleared scout's prompt leave the lead's alone: its record
    // had no customInstructions or role before, so the prompt and description were not copied from
    // them.
    ASSERT_EQ(gateway.send("PUT", "/v1/agents/vello", R"({"name":"Vee","role":"","customInstructions":""})").statusCode, 200);
    const auto renamed = *gateway.services.agentRegistry->get("vello");
    EXPECT_EQ(renamed.displayName, "Vee");
    EXPECT_EQ(renamed.description, lead.description);
    EXPECT_EQ(renamed.personaPrompt, lead.personaPrompt);
}

TEST(AgentRoutesTests, DeleteAndResetGuardBuiltInsAndIDs)
{
    Gateway gateway;
    auto refused = gateway.send("DELETE", "/v1/agents/vello");
    EXPECT_EQ(refused.statusCode, 403);
    EXPECT_EQ(errorOf(refused), "agent 'vello' is built-in; disable it (accessLevel=0) or reset, but it cannot be deleted");
    EXPECT_TRUE(gateway.agents.exists("vello.json"));

    // Deleting an agent that is not there is no success.
    auto ghost = gateway.send("DELETE", "/v1/agents/ghost");
    // The registry's own deleteAgent() succeeds for an unknown id, so the 404 has to be decided in
    // the route.
    EXPECT_EQ(ghost.statusCode, 404);
    EXPECT_EQ(errorOf(ghost), "there is no agent 'ghost' to delete; GET /v1/agents lists the agents there are");
    // An id of two path parts, "..", and the same two dots percent-encoded. The encoded form has
    // to be refused just as the plain one is.
    for (auto target : { "/v1/agents/a/b", "/v1/agents/..", "/v1/agents/%2e%2e" }) {
        auto response = gateway.send("DELETE", target);
        EXPECT_EQ(response.statusCode, 400) << target;
    }
    // Here the id between the fixed parts of the path is "..", so the reset route has to check ids
    // as well.
    EXPECT_EQ(gateway.send("POST", "/v1/agents/../reset").statusCode, 400);

    // The edit is in force as soon as the update returns, with no load in between, which gives the
    // reset something to undo.
    ASSERT_EQ(gateway.send("PUT", "/v1/agents/vello", R"({"personaPrompt":"Be a pirate."})").statusCode, 200);
    EXPECT_EQ(gateway.services.agentRegistry->get("vello")->personaPrompt, "Be a pirate.");
    EXPECT_EQ(gateway.send("POST", "/v1/agents/vello/reset").body, R"({"ok":true})");
    EXPECT_EQ(gateway.services.agentRegistry->get("vello")->personaPrompt, builtinagents::leadPrompt);

    // A method that has no route gives 404, even on the path of an agent that exists.
    EXPECT_EQ(gateway.send("PATCH", "/v1/agents/vello").statusCode, 404);
}

TEST(AgentRoutesTests, RecommendModelAsksTheAdvisorAboutThePersonasModel)
{
    Gateway gateway;
    ASSERT_EQ(gateway.send("POST", "/v1/agents", agentBody("writer", "foreground", "claude-sonnet-4-6")).statusCode, 200);

    auto advice = gateway.send("POST", "/v1/agents/writer/recommend-model", R"({"task":"design a novel concept"})");
    ASSERT_EQ(advice.statusCode, 200) << advice.body;
    auto answer = nlohmann::json::parse(advice.body);
    EXPECT_EQ(answer.at("decision"), "upgrade");
    // The request names only a task, so the current model in the answer comes from the stored
    // persona.
    EXPECT_EQ(answer.at("currentModelID"), "claude-sonnet-4-6");
    EXPECT_EQ(answer.at("suggestedModelID"), "claude-opus-4-8");
    EXPECT_EQ(answer.at("currentTier"), "Sonnet");
    EXPECT_EQ(answer.at("suggestedTier"), "Opus");
    EXPECT_DOUBLE_EQ(answer.at("costRatio").get<double>(), 5.0);

    struct Case {
        std::string target;
        std::string body;
        int status;
        std::string errorPrefix;
    };
    // spend may be left out, but once given it needs both of its members: with dailyUSD alone the
    // body is rejected. An empty body has its own message showing the expected form, and a good
    // body for an unknown agent gives 404.
    const Case cases[] = {
        { "/v1/agents/writer/recommend-model", "", 400, "body required: { task: String, spend?: { dailyUSD, modelID } }" },
        { "/v1/agents/writer/recommend-model", R"({"task":1})", 400, "invalid JSON: " },
        { "/v1/agents/writer/recommend-model", R"({"task":"x","spend":{"dailyUSD":1}})", 400, "invalid JSON: " },
        { "/v1/agents/ghost/recommend-model", R"({"task":"x"})", 404, "agent not found" },
    };
    for (const auto& c : cases) {
        auto response = gateway.send("POST", c.target, c.body);
        EXPECT_EQ(response.statusCode, c.status) << c.body;
        // Only the start is compared, because what follows "invalid JSON: " describes the
        // particular error.
        EXPECT_TRUE(errorOf(response).starts_with(c.errorPrefix)) << errorOf(response);
    }
}

// An agent's file the load could not read is not written over by the route,
// as the Agents app does not write over it: the answer names the file and
// what to do, and its bytes stay for the person to restore.
TEST(AgentRoutesTests, AnUpdateOverAnUnreadableAgentFileIsRefusedAndTheFileStays)
{
    // Starts without a registry because the unreadable file has to be in the folder before the
    // load. A registry loaded first would have seeded a good vello.json.
    Gateway gateway(false);
    const std::string unreadable = "\x01\x02 no agent here {";
    gateway.agents.write("vello.json", unreadable);
    gateway.services.agentRegistry = gateway.agents.registry();
    // The load succeeds in spite of the file. The lead then runs as it is built in, so the update
    // does find an agent, and only the file behind it stands in the way.
    ASSERT_TRUE(gateway.services.agentRegistry->loadAll().has_value());

    auto response = gateway.send("PUT", "/v1/agents/vello", R"({"displayName":"Mine"})");
    EXPECT_NE(response.statusCode, 200) << response.body;
    // rfind with position 0 can match only at the start, so the error has to begin with the name
    // of the file.
    EXPECT_EQ(errorOf(response).rfind("agents/vello.json cannot be read: ", 0), 0u) << response.body;
    EXPECT_NE(errorOf(response).find("nothing is written over it"), std::string::npos) << response.body;
    // Compared byte for byte, control characters included.
    EXPECT_EQ(gateway.agents.read("vello.json"), unreadable);
}
