// The brain as the Kiv program builds it, seen from outside: what start-up
// wires together is shown over HTTP and through the fake model servers.

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/TurnRunner.h"
#include "KivImmune/ImmuneBus.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"
#include "FakeOllamaChat.h"
#include "MessagesAPIWire.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

namespace kiv::brain::test {

using namespace chat;
namespace {

using testing::HasSubstr;
using testing::Not;
namespace wire = messages;

// The fake model server lists this one too, but the health answer must leave it out of the models
// to chat with.
constexpr std::string_view embeddingModel = "nomic-embed-text";
constexpr std::string_view cloudModel = "claude-sonnet-4-6";

nlohmann::json userTurn(std::string_view model, std::string_view text)
{
    return { { "model", model }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
}

// The local model server's /api/chat: one NDJSON line per piece when
// streamed, one object otherwise.
kiv::test::ScriptedReply ollamaSaysHelloThere(const kiv::test::ReceivedRequest& request)
{
    // Without exceptions: a body that does not parse becomes a discarded value, which is not an
    // object and so does not count as streamed.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    bool streamed = body.is_object() && body.value("stream", false);
    // Ends a streamed reply as its "done" line with empty content. For a request that is not
    // streamed the same object gets the text "ok" and is the entire reply.
    nlohmann::json last = { { "model", body.value("model", "") }, { "message", { { "role", "assistant" }, { "content", "" } } }, { "done", true },
        { "eval_count", 2 } };
    if (!streamed) {
        last["message"]["content"] = "ok";
        return { 200, { { "Content-Type", "application/json" } }, last.dump() };
    }
    nlohmann::json piece = { { "model", body.value("model", "") }, { "message", { { "role", "assistant" }, { "content", "Hello there" } } }, { "done", false } };
    return { 200, { { "Content-Type", "application/x-ndjson" } }, piece.dump() + "\n" + last.dump() + "\n" };
}

// Leaves out the other calls the brain makes to the model server, such as listing its models.
std::vector<nlohmann::json> chatRequests(const kiv::test::TestHttpServer& server)
{
    std::vector<nlohmann::json> bodies;
    for (const auto& request : server.requests()) {
        if (request.method == "POST" && request.target == "/api/chat")
            bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
    }
    return bodies;
}

// Gives -1 when the database cannot be opened or read, so a test that expects 0 also proves that
// the table exists.
std::int64_t usageRows(const std::string& dataDirectory)
{
    auto database = sqlite::Database::open(dataDirectory + "/usage/usage.db");
    if (!database)
        return -1;
    auto statement = (*database)->prepare("SELECT COUNT(*) FROM api_calls");
    if (!statement || !statement->step())
        return -1;
    return statement->columnInt64(0);
}

TEST(BrainWiringTest, LocalModelsAreListedCountedPrewarmedAndKeptLoaded)
{
    // The warm-up's line is a debug line: a verbose brain shows it.
    RunningBrain running({ .localModels = { std::string(chatModel), std::string(embeddingModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaSaysHelloThere); },
        .verbosity = Verbosity::verbose });

    // Waiting for this line puts the warm-up before the chat below, so the turn's own request is
    // the last one the server sees.
    ASSERT_TRUE(running.waitForLog("[Prewarm] active-model lock: " + std::string(chatModel)));
    // Health reports what start-up learnt of the model server, never waiting on it.
    auto health = nlohmann::json::parse(running.get("/v1/health").body);
    // One entry for two installed models: the embedding model is dropped, and the chat model
    // carries a display name and a tier.
    EXPECT_EQ(health["availableLocalModels"], nlohmann::json::array({ { { "id", chatModel }, { "name", "Llama 3B" }, { "tier", "fast" } } }))
        << health.dump();

    auto events = running.chat(userTurn(chatModel, "hi"));
    ASSERT_FALSE(events.empty());
    auto requests = chatRequests(running.ollama);
    ASSERT_FALSE(requests.empty());
    const auto& turn = requests.back();
    // The memory tools are always offered, so the turn goes through the
    // local tool loop, which streams every hop.
    EXPECT_TRUE(turn.value("stream", false)) << turn.dump();
    EXPECT_TRUE(turn.contains("tools")) << turn.dump();
    // 168 hours is seven days. The turn has to repeat the value, because Ollama takes keep_alive
    // from each request.
    EXPECT_EQ(turn.value("keep_alive", ""), "168h");
}

// The desktop's Activity app reads the status of the gateway, the local
// model server, the stream store and the router from the wording of these
// lines in the brain's event feed; rewording one breaks this test first.
TEST(BrainWiringTest, TheFeedCarriesTheLinesTheActivityStatusesRead)
{
    // Default verbosity on purpose: these lines have to appear without the verbose setting.
    RunningBrain running({ .localModels = { std::string(chatModel), std::string(embeddingModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaSaysHelloThere); } });
    ASSERT_FALSE(running.chat(userTurn(chatModel, "What is on my list for today?")).empty());
    for (const auto* prefix :
        { "[Gateway] Brain online \u2014 gateway listening on ", "[Ollama] detected at ", "[ChatStream] turn " }) {
        // The line may come after the chat has ended, so the test waits for it before taking the
        // snapshot of the feed.
        ASSERT_TRUE(running.waitForLog(prefix)) << prefix;
        auto events = running.log.feed().snapshot();
        // Matched from the start of the message, so the wording after the prefix, such as an
        // address, may change freely.
        auto found = std::ranges::find_if(events, [&](const BrainEvent& event) { return event.message.starts_with(prefix); });
        ASSERT_NE(found, events.end()) << prefix;
        EXPECT_EQ(found->severity, Severity::info) << prefix;
    }
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

// Serves as the agent's id, as the agentId of cloud turns and as the source of a learned lesson;
// the agent file's name below follows it too.
constexpr std::string_view cloudAgent = "scout";

// A brain with a cloud key in its environment (read once, when it is made)
// and an agent whose preferred model is a cloud one.
struct CloudBrain {
    // Declared before the brain because members are made in order: the variable must be set when
    // the brain reads it. It is also put back only after the brain is gone.
    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-test-key" };
    RunningBrain running { { .script = [](RunningBrain& brain) {
        std::filesystem::create_directories(brain.data.path() + "/agents");
        nlohmann::json agent { { "id", cloudAgent }, { "displayName", "Scout" }, { "description", "" }, { "voice", "v" }, { "preferredModel", cloudModel },
            { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
        EXPECT_TRUE(kiv::base::writeFileAtomically(brain.data.path() + "/agents/scout.json", agent.dump()));
    } } };
};

// Naming the agent ties the turn to the one written by CloudBrain, whose persona text later tests
// look for in the system prompt.
nlohmann::json cloudTurn(std::string_view text)
{
    nlohmann::json body = userTurn(cloudModel, text);
    body["agentId"] = cloudAgent;
    body["client"] = "desktop";
    return body;
}

// A complete one-hop reply with both token counts given by the caller, for tests in which the
// amount billed matters.
std::string textReply(int inputTokens, int outputTokens, const std::string& text)
{
    return wire::messageStart(inputTokens) + wire::textBlock(0, { text }) + wire::messageEnd("end_turn", outputTokens);
}

// Returns the first event of that type, or null. The pointer goes into the caller's vector, so it
// can be kept only as long as that vector lives.
const nlohmann::json* findEvent(const std::vector<nlohmann::json>& events, std::string_view type)
{
    for (const auto& event : events) {
        if (event.value("type", "") == type)
            return &event;
    }
    return nullptr;
}

TEST(BrainWiringTest, CloudTurnsAreRecordedAndTheDailyBudgetRefusesOnceSpent)
{
    // Read once, when the brain is made: the first turn spends the budget.
    kiv::test::ScopedEnv budget("KIV_DAILY_CHAT_BUDGET_USD", "0.000001");
    CloudBrain brain;
    // One reply is scripted for two turns, since the second turn must not reach the cloud.
    brain.running.scriptMessages({ textReply(1000, 500, "Hello from the cloud") });

    // The paid call is counted under the conversation the client named.
    auto opening = cloudTurn("hi");
    opening["conversationId"] = "8D0E2F64-3C1B-4A5E-9F7D-6B2A1C0E4D3F";
    auto first = brain.running.chat(opening);
    ASSERT_NE(findEvent(first, "cost"), nullptr) << nlohmann::json(first).dump();
    EXPECT_EQ(usageRows(brain.running.data.path()), 1);
    {
        auto database = sqlite::Database::open(brain.running.data.path() + "/usage/usage.db");
        ASSERT_TRUE(database);
        auto row = (*database)->prepare("SELECT chat_id FROM api_calls");
        ASSERT_TRUE(row);
        auto step = row->step();
        ASSERT_TRUE(step && *step == sqlite::Statement::Step::row);
        // The id is stored exactly as the client sent it, capitals included.
        EXPECT_EQ(row->columnOptionalText(0), "8D0E2F64-3C1B-4A5E-9F7D-6B2A1C0E4D3F");
    }

    // The refusal comes as an error event within the turn's stream. The row count and the request
    // count below both stay at 1, so the refused turn is neither billed nor sent.
    auto refused = brain.running.chat(cloudTurn("again"));
    const nlohmann::json* error = findEvent(refused, "error");
    ASSERT_NE(error, nullptr) << nlohmann::json(refused).dump();
    EXPECT_THAT(error->dump(), HasSubstr("budget"));
    // The turn's one line goes to this brain's own log and names the budget.
    EXPECT_TRUE(brain.running.waitForLog("(cloud) failed after "));
    EXPECT_TRUE(brain.running.log.contains("Daily chat budget reached")) << brain.running.log.output();
    // The refusal is told once, in the turn's own line; this separate line must not appear as
    // well.
    EXPECT_FALSE(brain.running.log.contains("BUDGET CAP HIT")) << brain.running.log.output();
    EXPECT_EQ(usageRows(brain.running.data.path()), 1);
    EXPECT_EQ(brain.running.messages.requests().size(), 1u);
}

// A fix names the place the setting came from: a key the cloud refuses that
// came from the environment is to be checked there, and a turn refused
// before it reaches a model still tells where it was going.
TEST(BrainWiringTest, ARefusedEnvironmentKeyIsNamedAsTheVariableAndAKeylessTurnStillTellsItsRouting)
{
    {
        // The inner block ends this brain and puts its key variable back before the keyless part
        // sets its own environment.
        CloudBrain brain;
        brain.running.scriptMessageReplies({ { 401, { { "Content-Type", "application/json" } },
            R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})" } });
        const auto events = brain.running.chat(cloudTurn("hello"));
        const nlohmann::json* error = findEvent(events, "error");
        ASSERT_NE(error, nullptr) << nlohmann::json(events).dump();
        EXPECT_THAT(error->value("message", ""), HasSubstr("check the key in the ANTHROPIC_API_KEY variable of Kiv's environment"));
        // The advice must not send the user to the settings screen for a key that came from the
        // environment.
        EXPECT_THAT(error->value("message", ""), Not(HasSubstr("Cloud API Keys")));
    }
    kiv::test::ScopedEnv noKey { "ANTHROPIC_API_KEY", "" };
    // CloudBrain would set a key of its own, so the same agent is written here by hand into a
    // plain RunningBrain.
    RunningBrain running { { .script = [](RunningBrain& brain) {
        std::filesystem::create_directories(brain.data.path() + "/agents");
        nlohmann::json agent { { "id", cloudAgent }, { "displayName", "Scout" }, { "description", "" }, { "voice", "v" }, { "preferredModel", cloudModel },
            { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
        EXPECT_TRUE(kiv::base::writeFileAtomically(brain.data.path() + "/agents/scout.json", agent.dump()));
    } } };
    const auto events = running.chat(cloudTurn("hello"));
    std::vector<std::string> types;
    for (const auto& event : events)
        types.push_back(event.value("type", ""));
    ASSERT_FALSE(types.empty());
    // The order is the point: routing comes first even though no model is reached, the error
    // follows, and the stream is still closed with "done".
    EXPECT_EQ(types.front(), "routing") << nlohmann::json(events).dump();
    EXPECT_EQ(types.back(), "done") << nlohmann::json(events).dump();
    ASSERT_NE(findEvent(events, "routing"), nullptr);
    EXPECT_EQ(findEvent(events, "routing")->value("model", ""), cloudModel);
    EXPECT_NE(findEvent(events, "error"), nullptr) << nlohmann::json(events).dump();
    EXPECT_TRUE(running.messages.requests().empty());
}

TEST(BrainWiringTest, AToolTurnThatBreaksAfterABilledHopRecordsThatHop)
{
    CloudBrain brain;
    // Hop one asks for a tool the brain does not have, so the loop answers it
    // and asks again; hop two's stream breaks off.
    auto toolHop = wire::messageStart(120) + wire::toolUseBlock(0, "toolu_1", "lookup", { "{}" }) + wire::messageEnd("tool_use", 30);
    // The second reply starts, sends some text and then drops the connection, so it never gets as
    // far as its final usage.
    brain.running.scriptMessageReplies({ { 200, { { "Content-Type", "text/event-stream" } }, toolHop },
        { 200, { { "Content-Type", "text/event-stream" } }, wire::messageStart(200) + wire::textBlock(0, { "Partly" }), {},
            kiv::test::ReplyEnding::hangUp } });
    nlohmann::json body = cloudTurn("look it up");
    // The tool offered is not the one the model asks for. A call of get_weather would hand the
    // turn back to the client, and there would be no second hop to break.
    body["client_tools"] = nlohmann::json::array({ { { "name", "get_weather" }, { "description", "Weather now" },
        { "input_schema", { { "type", "object" }, { "properties", nlohmann::json::object() } } } } });

    auto events = brain.running.chat(body);
    ASSERT_NE(findEvent(events, "error"), nullptr) << nlohmann::json(events).dump();
    EXPECT_EQ(brain.running.messages.requests().size(), 2u);
    auto database = sqlite::Database::open(brain.running.data.path() + "/usage/usage.db");
    ASSERT_TRUE(database);
    auto row = (*database)->prepare("SELECT input_tokens, output_tokens FROM api_calls");
    ASSERT_TRUE(row);
    auto step = row->step();
    ASSERT_TRUE(step && *step == sqlite::Statement::Step::row);
    // Only the finished hop is recorded. The 200 input tokens that the broken hop announced are
    // not added to the 120.
    EXPECT_EQ(row->columnInt64(0), 120);
    EXPECT_EQ(row->columnInt64(1), 30);
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

// Collects the paths of regular files at any depth. Errors end the walk instead of throwing, so a
// folder that does not exist gives an empty set, and new empty folders do not show.
std::set<std::string> filesUnder(const std::string& folder)
{
    std::set<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error); !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file())
            files.insert(it->path().string());
    }
    return files;
}

TEST(BrainWiringTest, TwoBrainsInOneProcessShareNoFile)
{
    // These are the folders a brain uses by default. Their file lists are taken before and after,
    // so a file that appears there because one brain missed its own folder is caught.
    auto before = filesUnder(kiv::base::kivDataDirectory());
    auto configBefore = filesUnder(kiv::base::kivConfigDirectory());
    {
        // Both brains live in an inner block, so what they write while shutting down is done
        // before the lists are compared.
        CloudBrain first;
        CloudBrain second;
        first.running.scriptMessages({ textReply(10, 5, "one") });
        EXPECT_NE(findEvent(first.running.chat(cloudTurn("hi")), "done"), nullptr);
        EXPECT_EQ(usageRows(first.running.data.path()), 1);
        // Both are alive at once, and the paid call of the first must not show in the second's
        // database.
        EXPECT_EQ(usageRows(second.running.data.path()), 0);

        for (auto* running : { &first.running, &second.running }) {
            const auto& paths = running->brain->context().shared->layout;
            EXPECT_EQ(paths.data, running->data.path());
            EXPECT_EQ(paths.config, running->settings.path());
            // The coding agent is sent to this brain's published bundles.
            const auto& lane = running->brain->routeServices()->chat.codingAgent;
            EXPECT_THAT(chat::codingAgentPrompt(chat::reasonModifyMod, "make the keys blue", {}, "kiv.draft.piano",
                            lane.publishedModulesDirectory, running->log.log()),
                HasSubstr(running->data.path() + "/published-modules/kiv.draft.piano/<latest-iso-stamp>/"));
        }
    }
    EXPECT_EQ(filesUnder(kiv::base::kivDataDirectory()), before);
    EXPECT_EQ(filesUnder(kiv::base::kivConfigDirectory()), configBefore);
}

TEST(BrainWiringTest, ARunWithItsOwnDataFolderWritesNothingOutsideIt)
{
    kiv::test::TempDir root;
    // Every usual root points into the temporary folder, HOME included, so a file written by some
    // default path lands where the check below can see it.
    kiv::test::ScopedEnv dataDirectory("KIV_DATA_DIR", root.file("data"));
    kiv::test::ScopedEnv dataHome("XDG_DATA_HOME", root.file("share"));
    kiv::test::ScopedEnv configHome("XDG_CONFIG_HOME", root.file("config"));
    kiv::test::ScopedEnv stateHome("XDG_STATE_HOME", root.file("state"));
    kiv::test::ScopedEnv home("HOME", root.file("home"));
    {
        RunningBrain running({ .adjust = [](BrainOptions& options) {
            // RunningBrain normally hands the brain folders of its own. Clearing them makes the
            // brain work out its paths from the environment, as the program does.
            options.directory.reset();
            options.settingsDirectory.reset();
            options.continuityDirectory.reset();
        },
            .verbosity = Verbosity::verbose });
        // Start-up has to get this far before the block ends; a brain stopped earlier might not
        // yet have written everything it writes.
        ASSERT_TRUE(running.waitForLog("[MemoryHealthMonitor] polling every"));
        EXPECT_EQ(running.brain->context().shared->layout.data, root.file("data"));
    }
    std::set<std::string> made;
    // Looks at the top level only: each name stands for one of the roots set above.
    for (const auto& entry : std::filesystem::directory_iterator(root.path()))
        made.insert(entry.path().filename().string());
    // These two may exist but need not, and erasing a missing name does nothing. A "share" or
    // "home" folder would fail the comparison.
    made.erase("config");
    made.erase("state");
    EXPECT_EQ(made, std::set<std::string> { "data" });
}

TEST(BrainWiringTest, StoppingTheBrainEndsAStreamingTurnAndWaitsForIt)
{
    RunningBrain running({ .localModels = { std::string(chatModel) }, .script = [](RunningBrain& brain) {
        brain.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) {
            auto reply = ollamaSaysHelloThere(request);
            // Only streamed requests stall. Others are answered in full, so the warm-up can finish
            // and the test gets past its wait.
            if (nlohmann::json::parse(request.body, nullptr, false).value("stream", false)) {
                // One piece, then the model goes quiet for good.
                reply.chunks = { { std::chrono::milliseconds(0), nlohmann::json { { "message", { { "role", "assistant" }, { "content", "Hello" } } }, { "done", false } }.dump() + "\n" } };
                reply.ending = kiv::test::ReplyEnding::stall;
            }
            return reply;
        });
    },
        .verbosity = Verbosity::verbose });
    // The warm-up's line is a debug line: a verbose brain shows it.
    ASSERT_TRUE(running.waitForLog("[Prewarm] active-model lock"));

    // A raw connection, because a helper that reads the reply to its end would wait on a stream
    // that never finishes.
    kiv::test::GatewayTestClient client(running.port);
    auto body = userTurn(chatModel, "hi").dump();
    client.send("POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body);
    // Reading as far as the routing event proves that the turn has begun, so the count of 1 below
    // does not race with its start.
    EXPECT_THAT(client.readUntil("\"routing\""), HasSubstr("200 OK"));
    ASSERT_EQ(running.brain->context().chat->turns->running(), 1u);

    running.brain->stop();
    // Checked at once, without waiting: stop() may return only after the stalled turn has ended.
    EXPECT_EQ(running.brain->context().chat->turns->running(), 0u);
    EXPECT_TRUE(running.waitForLog("Graceful shutdown complete in "));
    // Destroys the brain while the client's connection and the fake model server still exist.
    running.brain.reset();
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

TEST(BrainWiringTest, StartUpOpensTheMemoryStoresAndWiresTheFailureBus)
{
    // The wiring lines are debug lines: a verbose brain shows them.
    RunningBrain running(RunningBrain::Setup { .verbosity = Verbosity::verbose });
    // EXPECT rather than ASSERT in the loop, so one run names every line that is absent and not
    // just the first.
    for (auto line : { "[RoDIzuduzUverur] 0 facts loaded", "[EntityGraph] 0 entities loaded", "[Drevn] harness dispatcher registered",
             "[TurnEventBus] ChannelRegistry bridge: chats.turn channel live",
             "[ModelPricing] miss-publisher → ImmuneBus wired" })
        EXPECT_TRUE(running.waitForLog(line)) << line;
    EXPECT_TRUE(std::filesystem::exists(running.data.path() + "/memory.db"));
    // The first start already leaves a backup, even though the store holds no facts yet.
    EXPECT_FALSE(filesUnder(running.data.path() + "/backups/memory").empty());

    // A chat body that does not decode is a failure event on the bus.
    EXPECT_EQ(running.request("POST", "/v1/chat/stream", "{not json").status, 400);
    auto events = running.brain->context().shared->immuneBus->recent();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "chat_decode_failed");
}

TEST(BrainWiringTest, ForemanRoutesAnswerFromTheForemanTheBrainOpened)
{
    // Declared before the brain, which holds a launcher that refers to it, so it outlives the
    // brain. It is atomic because the launcher may be called from another thread than the test's.
    std::atomic<int> launched { 0 };
    // Task creation and reads take a bearer token even from this machine.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    RunningBrain running({ .adjust = [&launched](BrainOptions& options) {
        // Stands in for starting a real process. The number it returns comes back as the task's
        // ccPID, which shows that the route used this launcher.
        options.foremanLauncher = [&launched](const foreman::Task&) -> Expected<std::optional<std::int32_t>> {
            ++launched;
            return std::optional<std::int32_t>(4242);
        };
    } });
    auto created = running.request("POST", "/v1/foreman/tasks", R"({"module":"ui","description":"x"})", bearer);
    ASSERT_EQ(created.status, 200) << created.raw;
    auto task = nlohmann::json::parse(created.body);
    EXPECT_EQ(task["status"], "in_progress");
    EXPECT_EQ(task["ccPID"], 4242);
    EXPECT_EQ(launched.load(), 1);

    // A module of spaces alone counts as blank. The total below stays at 1, so the refused task
    // was not stored.
    auto blank = running.request("POST", "/v1/foreman/tasks", R"({"module":"  ","description":"x"})", bearer);
    EXPECT_EQ(blank.status, 400) << blank.raw;
    auto stats = nlohmann::json::parse(running.get("/v1/foreman/stats").body);
    EXPECT_EQ(stats["total"], 1);
    auto read = running.request("GET", "/v1/foreman/tasks/" + task["id"].get<std::string>(), {}, bearer);
    EXPECT_EQ(nlohmann::json::parse(read.body)["module"], "ui") << read.raw;
}

TEST(BrainWiringTest, CloudRepliesPassTheHallucinationFilterAsTheyStream)
{
    CloudBrain brain;
    // The opening phrase is a piece of its own. The filter has to drop it and let the following
    // pieces through unchanged, spaces included.
    brain.running.scriptMessages({ wire::messageStart(10) + wire::textBlock(0, { "Certainly! ", "Here is ", "the list." })
        + wire::messageEnd("end_turn", 5) });
    std::string shown;
    for (const auto& event : brain.running.chat(cloudTurn("list it"))) {
        // Only token events carry text shown to the user; the others, such as routing and cost,
        // are passed over.
        if (event.value("type", "") == "token")
            shown += event.value("text", "");
    }
    EXPECT_EQ(shown, "Here is the list.");
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

// The Messages API takes the system prompt as a string or as a list of text blocks, so both are
// read, the blocks joined with nothing between them. No request, or one without a system prompt,
// gives an empty string.
std::string systemOfLastMessagesRequest(const kiv::test::TestHttpServer& server)
{
    auto requests = server.requests();
    if (requests.empty())
        return {};
    auto body = nlohmann::json::parse(requests.back().body, nullptr, false);
    if (!body.is_object() || !body.contains("system"))
        return {};
    const auto& system = body["system"];
    if (system.is_string())
        return system.get<std::string>();
    std::string text;
    for (const auto& block : system)
        text += block.value("text", "");
    return text;
}

// The local prompt is read from what the Ollama server received and the cloud one from the
// Messages server, so each road is checked by what was really sent.
TEST(BrainWiringTest, BothRoadsTellTheModelWhatItsToolsCanDo)
{
    RunningBrain local({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaSaysHelloThere); } });
    local.chat(userTurn(chatModel, "hi"));
    auto localSystem = systemPromptSent(local.ollama);
    ASSERT_TRUE(localSystem);
    EXPECT_THAT(*localSystem, HasSubstr("<capability_boundary>\nYOUR TOOLS — USE THEM:\n- Memory: recall, teach"));

    CloudBrain cloud;
    cloud.running.scriptMessages({ textReply(10, 5, "Hello") });
    cloud.running.chat(cloudTurn("hi"));
    EXPECT_THAT(systemOfLastMessagesRequest(cloud.running.messages), HasSubstr("<capability_boundary>\nYOUR TOOLS — USE THEM:"));
}

TEST(BrainWiringTest, TheCloudRoadCarriesTheStandingInstructionsAfterThePersonaOnlyWhileSwitchedOn)
{
    CloudBrain cloud;
    auto& settings = cloud.running.brain->context().shared->settings;
    // The opening words are 18 characters long, so the stored text is 18 over the limit and has to
    // be cut.
    ASSERT_TRUE(settings.setString(chat::standingInstructionsKey, "Answer in French. " + std::string(chat::standingInstructionsLimit, 'z')));
    cloud.running.scriptMessages({ textReply(10, 5, "Bonjour"), textReply(10, 5, "Hello") });

    // Stored but switched off: nothing is added.
    cloud.running.chat(cloudTurn("hi"));
    EXPECT_THAT(systemOfLastMessagesRequest(cloud.running.messages), Not(HasSubstr("Answer in French.")));

    // Switched on while the brain runs: the very next turn must carry the instructions, without a
    // restart.
    ASSERT_TRUE(settings.setBool(chat::standingInstructionsEnabledKey, true));
    cloud.running.chat(cloudTurn("hi again"));
    auto system = systemOfLastMessagesRequest(cloud.running.messages);
    // Persona, blank line, then exactly as many characters as the limit allows: the 18 of the
    // opening words and limit - 18 of the filler. One more "z" would mean the cut came too late.
    const auto cut = "You help.\n\nAnswer in French. " + std::string(chat::standingInstructionsLimit - 18, 'z');
    EXPECT_THAT(system, HasSubstr(cut));
    EXPECT_THAT(system, Not(HasSubstr(cut + "z"))) << "cut at the limit";
}

TEST(BrainWiringTest, AConfabulatedCloudReplyIsRememberedAsALesson)
{
    CloudBrain brain;
    // The reply claims a change to a file although no tool ran in the turn, which is what the
    // guard calls "phantom".
    brain.running.scriptMessages({ textReply(10, 5, "I've updated the file.") });
    auto events = brain.running.chat(cloudTurn("please fix the typo"));
    const nlohmann::json* finding = findEvent(events, "confabulation");
    ASSERT_NE(finding, nullptr) << nlohmann::json(events).dump();
    EXPECT_EQ(finding->value("severity", ""), "phantom");

    auto& index = *brain.running.brain->context().memory->vectorMemory->index;
    // The entries are read straight from the index, so it has to be loaded first.
    index.ensureLoaded();
    auto entries = index.allEntries();
    auto lesson = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.category == "confabulation"; });
    ASSERT_NE(lesson, entries.end()) << "the guard's lesson is a memory";
    // The lesson is filed under the agent that gave the reply.
    EXPECT_EQ(lesson->source, cloudAgent);
    EXPECT_DOUBLE_EQ(lesson->importance, 0.6);
}

TEST(BrainWiringTest, AnExchangeThatRanASensitiveToolIsNotLearned)
{
    CloudBrain brain;
    // One reply is enough: a client tool ends the turn, and its result would come in a later
    // request.
    brain.running.scriptMessages({ wire::messageStart(10) + wire::textBlock(0, { "Let me read your clipboard." })
        + wire::toolUseBlock(1, "toolu_1", "clipboard_read", { "{}" }) + wire::messageEnd("tool_use", 5) });
    nlohmann::json body = cloudTurn("what is on my clipboard right now?");
    // The tool must be offered by the client under the same name. Otherwise the loop would refuse
    // the call, and there would be no tool_use event.
    body["client_tools"] = nlohmann::json::array({ { { "name", "clipboard_read" }, { "description", "The phone's clipboard" },
        { "input_schema", { { "type", "object" }, { "properties", nlohmann::json::object() } } } } });

    auto events = brain.running.chat(body);
    ASSERT_NE(findEvent(events, "tool_use"), nullptr) << nlohmann::json(events).dump();
    // The line may be written after the turn's last event, so the test waits for it; it names the
    // tool that held the learning back.
    EXPECT_TRUE(brain.running.waitForLog("[ZuZ·Librarian] Extraction skipped — sensitive tools: clipboard_read")) << brain.running.log.output();
}

} // namespace
} // namespace kiv::brain::test
