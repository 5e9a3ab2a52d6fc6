/*
 * Runs an OllamaManager against an in-process HTTP server and checks what it returns, sends and
 * logs. A test scripts the replies per method and path, builds a manager over the fixture's
 * settings, capability store and log, calls it, then compares results with the recorded requests
 * and log lines. The name helpers are static and need no server. The streaming tests share a
 * derived fixture whose helper reads a stream to its end and collects pieces, stats and error.
 * Replies have to be scripted before the call that needs them, since even a model switch sends
 * requests.
 */
#include "KivBase/Files.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaManager.h"

#include "CapturedBrainLog.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

using namespace kiv::brain;
using kiv::test::HttpChunk;
using kiv::test::ReceivedRequest;
using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TempDir;
using kiv::test::TestHttpServer;

namespace {

// Builds the model list answer of /api/tags: tags({ "a" }) has the body
// {"models":[{"name":"a","size":1}]}.
ScriptedReply tags(std::vector<std::string> names)
{
    // Started as an explicit array so that an empty name list is written as [] and not as null. A
    // server without models then still sends a well-formed list, which the cache test relies on.
    nlohmann::json models = nlohmann::json::array();
    for (const auto& name : names)
        models.push_back({ { "name", name }, { "size", 1 } });
    return ScriptedReply { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", models } }.dump() };
}

// Picks the recorded requests whose whole target equals the path, in the order the server lists
// them. A target with a query string would not match, so a count from here covers the bare path.
std::vector<ReceivedRequest> requestsTo(const TestHttpServer& server, std::string_view path)
{
    std::vector<ReceivedRequest> matching;
    for (auto& request : server.requests()) {
        if (request.target == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

// The member order carries meaning: the settings file lies in the folder, and the capability store
// is built from the settings and the log. Members are destroyed in reverse, so the server goes
// first and the folder last.
class OllamaManagerTest : public ::testing::Test {
protected:
    OllamaManagerTest()
        : m_settings(m_folder.file("settings.json"))
    {
    }

    // The options hold plain pointers to the fixture's log and capability store, and the publisher
    // captures the fixture itself. A manager built from them must therefore end before the fixture
    // does; the tests keep theirs as locals.
    OllamaManagerOptions options()
    {
        OllamaManagerOptions options;
        options.settings = m_settings;
        options.log = &m_log.log();
        options.capabilities = &m_capabilities;
        options.diagnosticsDirectory = m_folder.file("data");
        // Reports are kept in the order they are published, so a test can check both their number
        // and their content.
        options.immunePublisher = [this](ImmuneEventReport report) { m_reports.push_back(std::move(report)); };
        return options;
    }

    // Each call makes a new manager with no model list and no liveness history of its own, while
    // settings, capabilities, log and server stay shared. Calling it twice in one test thus
    // compares a fresh start with what was stored.
    std::unique_ptr<OllamaManager> manager() { return std::make_unique<OllamaManager>(m_server.baseUrl(), options()); }

    TempDir m_folder;
    kiv::defaults::UserDefaults m_settings;
    // Verbose: the switch's own lines are debug lines.
    kiv::brain::test::CapturedBrainLog m_log { kiv::brain::Verbosity::verbose };
    OllamaCapability m_capabilities { m_settings, m_log.log() };
    std::vector<ImmuneEventReport> m_reports;
    TestHttpServer m_server;
};

} // namespace

// The tier follows the size in the tag. The cases pin the borders: 30b is already flagship, 10b
// already standard, and 7b, 3.8b and 0.5b are fast. A name without a size is standard.
TEST(OllamaManagerNames, TierHints)
{
    // The 8x7b case guards the size reader: taking the 7 alone would give fast and multiplying to
    // 56 would give flagship, but standard is expected. The upper-case 70B shows that case does
    // not matter.
    const std::pair<const char*, const char*> cases[] = {
        { "llama3.1:70b", "flagship" }, { "qwen2.5:32b-instruct", "flagship" }, { "m:30b", "flagship" },
        { "qwen2.5:14b", "standard" }, { "m:10b", "standard" }, { "qwen2.5:7b", "fast" }, { "phi3:3.8b", "fast" },
        { "qwen2.5:0.5b", "fast" }, { "mixtral:8x7b", "standard" }, { "llama3.2", "standard" },
        { "llama3.2:latest", "standard" }, { "Llama3.1:70B", "flagship" },
    };
    for (const auto& [name, tier] : cases)
        EXPECT_EQ(OllamaManager::tierHint(name), tier) << name;
}

// A display name joins a family name and the upper-cased tag. Known families lose their version,
// so qwen2.5 becomes Qwen and codellama becomes Llama; an unknown name just gets a capital letter.
TEST(OllamaManagerNames, DisplayNames)
{
    // The split is at the first colon, so a:b:c keeps B:C as its tag. A latest tag is left out
    // whatever its case, which is why gemma3:LATEST is plain Gemma.
    const std::pair<const char*, const char*> cases[] = {
        { "qwen2.5:7b", "Qwen 7B" }, { "llama3.2:latest", "Llama" }, { "codellama:13b", "Llama 13B" },
        { "deepseek-r1:8b", "DeepSeek 8B" }, { "gpt-oss:20b", "GPT-OSS 20B" }, { "phi4", "Phi" },
        { "mymodel:q4_k_m", "Mymodel Q4_K_M" }, { "gemma3:LATEST", "Gemma" }, { "a:b:c", "A B:C" }, { "mymodel", "Mymodel" },
    };
    for (const auto& [name, display] : cases)
        EXPECT_EQ(OllamaManager::displayName(name), display) << name;
}

// Both checks go by the name alone and ignore case. bge-m3 is in the list because it contains no
// "embed", so a search for that word would miss it and offer the model for chat.
TEST(OllamaManagerNames, EmbeddingAndThinkingModels)
{
    for (const char* name : { "nomic-embed-text", "mxbai-embed-large", "bge-m3", "Qwen3-Embedding:0.6b" })
        EXPECT_TRUE(OllamaManager::isEmbeddingModel(name)) << name;
    EXPECT_FALSE(OllamaManager::isEmbeddingModel("qwen3:8b"));
    for (const char* name : { "qwen3:8b", "GPT-OSS:20b", "deepseek-r1:8b", "gemma4:12b" })
        EXPECT_TRUE(OllamaManager::supportsThinking(name)) << name;
    EXPECT_FALSE(OllamaManager::supportsThinking("llama3.2"));
}

// The context size is held between 2048 and 32768: 1000 becomes 2048 and 100000 becomes 32768. A
// number stored as text is not converted, so "8192" gives the default of 16384. A reply limit of 0
// or -5 adds no num_predict at all.
TEST_F(OllamaManagerTest, ChatOptionsClampTheContextAndAddAPositiveReplyLimit)
{
    struct Case {
        std::optional<nlohmann::json> numCtx;
        std::optional<std::int64_t> maxTokens;
        nlohmann::json expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, { { "num_ctx", 16384 } } },
        { 100000, std::nullopt, { { "num_ctx", 32768 } } },
        { 1000, 0, { { "num_ctx", 2048 } } },
        { "8192", -5, { { "num_ctx", 16384 } } },
        { 8192, 256, { { "num_ctx", 8192 }, { "num_predict", 256 } } },
    };
    for (const auto& c : cases) {
        // The setting is written in each round, as JSON null where the case has none, because the
        // file keeps its value between rounds. Without that, a case could read the size its
        // predecessor stored.
        ASSERT_TRUE(m_settings.setObject("kiv.ollama.numCtx", c.numCtx.value_or(nlohmann::json())).has_value());
        EXPECT_EQ(OllamaManager::chatOptions(c.maxTokens, m_settings), c.expected) << c.expected;
    }
}

// models() answers from the cache once it holds names, while fetchModels() asks the server on each
// call here. A failed fetch returns an empty list but leaves the cached names in place.
TEST_F(OllamaManagerTest, ModelListIsCachedAndAFailedFetchKeepsTheCache)
{
    m_server.reply("GET", "/api/tags", tags({ "qwen3:8b", "nomic-embed-text" }));
    auto ollama = manager();
    EXPECT_EQ(ollama->models(), (std::vector<std::string> { "qwen3:8b", "nomic-embed-text" }));
    EXPECT_EQ(ollama->models().size(), 2u);
    // Two calls to models() have led to one request, so the second came from the cache.
    EXPECT_EQ(requestsTo(m_server, "/api/tags").size(), 1u);

    // Three ways a fetch fails: an error status, a body without a models key, and a list with an
    // entry that is not an object. In the last one the valid entry "x" is not taken either; the
    // whole list is refused.
    for (const auto& bad : { ScriptedReply { 500, {}, "oops" }, ScriptedReply { 200, {}, R"({"other":[]})" },
             ScriptedReply { 200, {}, R"({"models":[{"name":"x"},5]})" } }) {
        m_server.reply("GET", "/api/tags", bad);
        EXPECT_TRUE(ollama->fetchModels().empty());
        EXPECT_EQ(ollama->models().size(), 2u);
    }

    // A well-formed empty list is a success, so unlike the bad replies above it replaces the two
    // cached names.
    m_server.reply("GET", "/api/tags", tags({}));
    const auto before = requestsTo(m_server, "/api/tags").size();
    EXPECT_TRUE(ollama->fetchModels().empty());
    EXPECT_TRUE(ollama->models().empty());
    EXPECT_TRUE(ollama->models().empty());
    // Three more requests: one from fetchModels() and one from each models() call, because an
    // empty cache does not count as filled. A server that gains its first model is thus noticed at
    // the next call.
    EXPECT_EQ(requestsTo(m_server, "/api/tags").size(), before + 3);
}

// Entries keep the server's order with the embedding model taken out, and each carries the id for
// requests next to the display name and tier for people.
TEST_F(OllamaManagerTest, AvailableModelsLeaveOutEmbeddingModels)
{
    m_server.reply("GET", "/api/tags", tags({ "qwen2.5:7b", "bge-m3", "llama3.1:70b" }));
    const auto payload = manager()->availableModelsPayload();
    const std::vector<nlohmann::json> expected {
        { { "id", "qwen2.5:7b" }, { "name", "Qwen 7B" }, { "tier", "fast" } },
        { { "id", "llama3.1:70b" }, { "name", "Llama 70B" }, { "tier", "flagship" } },
    };
    EXPECT_EQ(payload, expected);

    // This call goes through a second manager, whose cache is empty. The first one would have gone
    // on serving the names it had fetched.
    m_server.reply("GET", "/api/tags", ScriptedReply { 503, {}, "" });
    EXPECT_TRUE(manager()->availableModelsPayload().empty());
}

// Walks one manager through outages and returns, then compares the whole log. A 503 counts as a
// miss here, and the lines must come from changes of state, not from single probes.
TEST_F(OllamaManagerTest, LivenessChangesAfterTwoMissedProbesAndIsLoggedOnChangeWithOneEventPerLoss)
{
    // Atomic because the server's handler reads it while answering, as the test thread waits
    // inside isRunning().
    std::atomic<bool> up { false };
    m_server.handle("GET", "/api/tags", [&](const ReceivedRequest&) { return up ? tags({}) : ScriptedReply { 503, {}, "" }; });
    auto ollama = manager();
    struct Probe {
        bool answers;
        bool running;
    };
    // A server never seen is down at once; one that answered stays up
    // through one miss, and goes down at the second in a row.
    const Probe probes[] = { { false, false }, { false, false }, { true, true }, { false, true }, { true, true }, { false, true },
        { false, false }, { false, false }, { true, true } };
    // Probe 4 is a single miss and probe 5 resets the count, so probe 6 is again a first miss;
    // probe 7 is the second in a row and takes the server down. Probe 8 repeats a known state and
    // adds no line.
    for (const auto& [answers, running] : probes) {
        up = answers;
        EXPECT_EQ(ollama->isRunning(), running);
    }
    const std::string base = m_server.baseUrl();
    // The log names the server without its scheme: find gives the position of "://" and 3 skips
    // those characters. The report checked below carries the full base URL instead.
    const std::string server = "[Ollama] the model server at " + base.substr(base.find("://") + 3);
    const std::string waiting = ": local chat, embeddings, memory extraction and reflection wait for it; start it with `ollama serve` (or "
                                "`systemctl start ollama` where it is installed as a service)";
    const std::string resumed = ": local chat, embeddings, memory extraction and reflection run on it again";
    // A server that had not answered in this run answers now; after an outage, again.
    const std::vector<std::string> expected {
        "WARN " + server + " does not answer (the probe: it answered HTTP 503)" + waiting,
        "INFO " + server + " answers now (the probe found it; 1 failed calls before it did)" + resumed,
        "WARN " + server + " does not answer (the probe: it answered HTTP 503)" + waiting,
        "INFO " + server + " answers again (the probe found it; 1 failed calls while it was away)" + resumed,
    };
    EXPECT_EQ(m_log.lines(), expected);
    // Two warnings were logged but one report was published, so reports do not simply follow the
    // warnings.
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].source, ImmuneSource::agent);
    EXPECT_EQ(m_reports[0].severity, ImmuneSeverity::warn);
    EXPECT_EQ(m_reports[0].kind, "ollama_unreachable");
    EXPECT_EQ(m_reports[0].message, "Ollama unreachable at " + base);
    // The maps are compared whole, so an added, dropped or changed entry fails here, the site text
    // included.
    EXPECT_EQ(m_reports[0].context, (std::map<std::string, std::string> { { "site", "OllamaManager:71" }, { "base_url", base } }));
}

// With a base URL that cannot be parsed, each call still returns a plain result: not running, no
// models, and a stream that ends at once. Callers need no check of their own for this setting.
TEST_F(OllamaManagerTest, AnUnusableBaseUrlAsksNothingAndLogsNothing)
{
    OllamaManager ollama("not a url", options());
    EXPECT_FALSE(ollama.isRunning());
    EXPECT_TRUE(ollama.models().empty());
    ollama.setActiveModel("qwen3:8b");
    EXPECT_TRUE(m_log.lines().size() == 2u); // the switch itself is still logged
    auto stream = ollama.streamChat("qwen3:8b", {}, std::nullopt, std::nullopt);
    // next() returns a result around an optional. value() would throw on an error, so this checks
    // that the stream ended normally, with an empty optional, and did not fail.
    EXPECT_FALSE(stream.next().value());
}

// One model is kept loaded at a time: the previous one is told to unload before the next is
// loaded, so that the two need not share memory. The requests are compared as one sequence to pin
// that order.
TEST_F(OllamaManagerTest, SwitchingModelsUnloadsThePreviousBeforePrewarmingTheNext)
{
    m_server.reply("POST", "/api/generate", ScriptedReply { 200, {}, "{}" });
    m_server.reply("POST", "/api/chat", ScriptedReply { 200, {}, R"({"message":{"role":"assistant","content":"ok"},"done":true})" });
    auto ollama = manager();
    EXPECT_EQ(ollama->keepAliveFor("qwen3:8b"), "0");
    // The name is trimmed before use. The same name again and a blank name change nothing: the
    // sequence below has a single prewarm for this model, and the active model stays.
    ollama->setActiveModel("  qwen3:8b\t");
    ollama->setActiveModel("qwen3:8b");
    ollama->setActiveModel("  ");
    EXPECT_EQ(ollama->activeModel(), "qwen3:8b");
    EXPECT_EQ(ollama->keepAliveFor("qwen3:8b"), "168h");
    // keepAliveFor compares the name as given, so a leading blank makes it a different model and
    // yields "0". A caller has to pass the trimmed name.
    EXPECT_EQ(ollama->keepAliveFor(" qwen3:8b"), "0");
    ollama->setActiveModel("llama3.2");

    const auto requests = m_server.requests();
    std::vector<std::string> sequence;
    for (const auto& request : requests) {
        const nlohmann::json body = nlohmann::json::parse(request.body);
        // dump() keeps the JSON type visible: the prewarm sends keep_alive as the string "168h",
        // the unload as the number 0.
        sequence.push_back(request.target + " " + body["model"].get<std::string>() + " " + body["keep_alive"].dump());
    }
    const std::vector<std::string> expected {
        R"(/api/chat qwen3:8b "168h")",
        "/api/generate qwen3:8b 0",
        R"(/api/chat llama3.2 "168h")",
    };
    EXPECT_EQ(sequence, expected);
    // The last request is the prewarm of the new model. It uses the same 16384 context as a chat
    // without settings would, and asks for one whole answer instead of a stream.
    const nlohmann::json prewarm = nlohmann::json::parse(requests.back().body);
    EXPECT_EQ(prewarm["stream"], false);
    EXPECT_EQ(prewarm["messages"], nlohmann::json::parse(R"([{"role":"user","content":"ok"}])"));
    EXPECT_EQ(prewarm["options"], nlohmann::json::parse(R"({"num_ctx":16384})"));
    EXPECT_TRUE(m_log.contains("DEBUG [Ollama] unload signal sent for qwen3:8b"));
    // The generation is 2 although setActiveModel ran four times: the repeated and the blank name
    // did not count as switches.
    EXPECT_TRUE(m_log.contains("DEBUG [Ollama] prewarming llama3.2 — awaiting cold load (gen=2)"));
    EXPECT_TRUE(m_log.contains("DEBUG [Ollama] active model switched to llama3.2"));
    // setActiveModel returns after its prewarm is over, so nothing is warming by now.
    EXPECT_FALSE(ollama->isWarming("llama3.2"));
}

// Two switches overlap on two threads. Each takes a generation number, and a prewarm that finishes
// under an older number than the current one is logged as stale and dropped.
TEST_F(OllamaManagerTest, APrewarmOvertakenByANewerSwitchIsStale)
{
    m_server.reply("POST", "/api/generate", ScriptedReply { 200, {}, "{}" });
    m_server.handle("POST", "/api/chat", [](const ReceivedRequest& request) {
        const bool first = nlohmann::json::parse(request.body)["model"] == "b";
        // The pauses create the overlap: b takes 600 ms, long enough for the switch to c to start
        // meanwhile, and c takes 1500 ms, so it is still loading when b returns.
        const auto pause = std::chrono::milliseconds(first ? 600 : 1500);
        return ScriptedReply { 200, {}, {}, { HttpChunk { pause, R"({"message":{"content":"ok"},"done":true})" } } };
    });
    auto ollama = manager();
    std::jthread switchToB([&] { ollama->setActiveModel("b"); });
    // Waits until the request for b has reached the server. Starting the second thread sooner
    // could let c take generation 1 and turn the expected order round.
    while (requestsTo(m_server, "/api/chat").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ollama->isWarming(" b "));
    std::jthread switchToC([&] { ollama->setActiveModel("c"); });
    // Joining b first makes sure its stale line is in the log before it is looked for, while c is
    // still loading.
    switchToB.join();
    EXPECT_TRUE(m_log.contains("INFO [Ollama] prewarm of b completed but stale (gen=1, current=2) — discarding"));
    EXPECT_TRUE(ollama->isWarming("c"));
    switchToC.join();
    EXPECT_FALSE(ollama->isWarming("c"));
    EXPECT_TRUE(m_log.contains("DEBUG [Ollama] active model switched to c"));
    EXPECT_FALSE(m_log.contains("Active model switched to: b"));
}

namespace {

// What one streamed chat produced. The stats are a list, not a single value, so that a test can
// tell a callback that never ran from one that ran once.
struct ChatOutcome {
    std::vector<std::string> pieces;
    std::vector<StreamStats> stats;
    // The stream's own error, when it ended with one.
    std::optional<std::string> error;
};

// Writes one line of a streamed reply, line feed included. A null message leaves the key out
// altogether, and done is set last, so it wins over a done in extra.
std::string frame(const nlohmann::json& message, bool done, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json line = extra;
    if (!message.is_null())
        line["message"] = message;
    line["done"] = done;
    return line.dump() + "\n";
}

class OllamaStreamChatTest : public OllamaManagerTest {
protected:
    // Runs one chat on a fresh manager and reads it to the end. The stats callback writes into the
    // local outcome, which works because the stream is gone before the function returns.
    ChatOutcome chat(std::string model, std::vector<nlohmann::json> messages = { { { "role", "user" }, { "content", "hi" } } },
        std::optional<std::string> system = std::nullopt, std::optional<std::int64_t> maxTokens = std::nullopt)
    {
        ChatOutcome outcome;
        auto ollama = manager();
        auto stream = ollama->streamChat(std::move(model), messages, system, maxTokens,
            [&](const StreamStats& stats) { outcome.stats.push_back(stats); });
        for (;;) {
            auto piece = stream.next();
            // Two different ends: a result without a value is a failure and its message is kept,
            // while an empty optional inside a good result is the normal end. An empty string
            // would be neither and would count as a piece.
            if (!piece) {
                outcome.error = piece.error().message;
                break;
            }
            if (!*piece)
                break;
            outcome.pieces.push_back(**piece);
        }
        return outcome;
    }

    // The reply's fixed body stays empty and the chunks make up the content. The ending decides
    // whether the connection then closes properly, breaks or stays open.
    void replyWith(std::vector<HttpChunk> chunks, ReplyEnding ending = ReplyEnding::complete)
    {
        m_server.reply("POST", "/api/chat", ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, {}, std::move(chunks), ending });
    }

    // Needs at least one chat request before it, since back() on an empty list is undefined.
    nlohmann::json lastBody() { return nlohmann::json::parse(requestsTo(m_server, "/api/chat").back().body); }
};

} // namespace

// Covers the line reader and the stats in one reply: what counts as a piece, what is skipped, and
// what ends the stream.
TEST_F(OllamaStreamChatTest, YieldsContentAsItArrivesAndReportsTheFinalStats)
{
    // Blank lines between frames are skipped, yet a content of one space is a piece, or words
    // would run together. Thinking is left out when there is content. The third frame ends in CR
    // LF, and its done is the string "yes", not true, so the reply goes on.
    replyWith({
        HttpChunk { {}, frame({ { "role", "assistant" }, { "content", "Hi" } }, false) },
        HttpChunk { {}, "\n   \n" + frame({ { "content", " " }, { "thinking", "hidden" } }, false) },
        HttpChunk { {}, R"({"message":{"content":"the"},"done":"yes"})" "\r\n" },
        HttpChunk { {}, frame({ { "content", "" } }, true,
                            { { "eval_count", 12 }, { "eval_duration", 340'999'999 }, { "prompt_eval_count", "7" }, { "total_duration", 1.5 } }) },
    });
    const auto outcome = chat("llama3.2", { { { "role", "user" }, { "content", "hi" } } }, "be brief", 64);
    EXPECT_EQ(outcome.pieces, (std::vector<std::string> { "Hi", " ", "the" }));
    ASSERT_EQ(outcome.stats.size(), 1u);
    // Durations arrive in nanoseconds and are cut to whole milliseconds: 340999999 gives 340. The
    // count sent as the string "7" and the duration of 1.5 are not integers and become 0.
    EXPECT_EQ(outcome.stats[0], (StreamStats { 0, 0, 12, 340, 0 }));
}

// Compares the request body as a whole, so an extra field fails as much as a missing one.
TEST_F(OllamaStreamChatTest, RequestCarriesKeepAliveOptionsAndThinkOnlyForReasoningModels)
{
    replyWith({ HttpChunk { {}, frame({ { "content", "x" } }, true) } });
    // Of these four messages two are sent. The one with list content and the one whose role is a
    // number are dropped, and images is removed from the first. The system text goes in front as a
    // message of its own.
    const std::vector<nlohmann::json> messages {
        { { "role", "user" }, { "content", "text" }, { "images", nlohmann::json::array() } },
        { { "role", "user" }, { "content", nlohmann::json::array({ { { "type", "text" } } }) } },
        { { "role", 5 }, { "content", "no role" } },
        { { "role", "assistant" }, { "content", "answer" } },
    };
    chat("qwen3:8b", messages, "sys", 100);
    const nlohmann::json expected = nlohmann::json::parse(R"({"model":"qwen3:8b","messages":[{"role":"system","content":"sys"},{"role":"user","content":"text"},)"
                                      R"({"role":"assistant","content":"answer"}],"stream":true,"keep_alive":"0",)"
                                      R"("options":{"num_ctx":16384,"num_predict":100},"think":true})");
    EXPECT_EQ(lastBody(), expected);
    // Comparing JSON values ignores key order, and a plain nlohmann object would write keep_alive
    // first. The raw text is checked to pin that the model name leads the body.
    const std::string raw = requestsTo(m_server, "/api/chat").back().body;
    EXPECT_TRUE(raw.starts_with(R"({"model":"qwen3:8b","messages":)")) << raw;

    // An empty system text adds no message, so the list stays empty. For a model without reasoning
    // the think key is absent, not false.
    chat("llama3.2", {}, std::string());
    EXPECT_FALSE(lastBody().contains("think"));
    EXPECT_EQ(lastBody()["messages"], nlohmann::json::array());
}

// When no frame brings content, the thinking is held back, joined to "onetwo" and handed out as
// one piece at the end, so the reader gets an answer and not silence.
TEST_F(OllamaStreamChatTest, ReasoningOnlyReplyIsYieldedWholeAtTheEnd)
{
    replyWith({
        HttpChunk { {}, frame({ { "content", "" }, { "thinking", "one" } }, false) },
        HttpChunk { {}, frame({ { "content", "" }, { "thinking", "two" } }, false) },
        HttpChunk { {}, frame({ { "content", "" } }, true) },
    });
    EXPECT_EQ(chat("qwen3:8b").pieces, std::vector<std::string> { "onetwo" });
}

// The eval_count of 3 in the frame without a message must not reach the callback: stats come with
// a proper final frame or not at all.
TEST_F(OllamaStreamChatTest, WithoutAFinalFrameTheStreamEndsWithoutStats)
{
    // A frame with "done" but no message does not end the reply, and a last
    // line the body ends without its line feed is still read.
    replyWith({
        HttpChunk { {}, frame({ { "content", "a" } }, false) },
        HttpChunk { {}, frame(nlohmann::json(), true, { { "eval_count", 3 } }) },
        HttpChunk { {}, R"({"message":{"content":"tail"},"done":false})" },
    });
    const auto outcome = chat("llama3.2");
    EXPECT_EQ(outcome.pieces, (std::vector<std::string> { "a", "tail" }));
    EXPECT_TRUE(outcome.stats.empty());
}

// Three failures and how each ends the stream. All of them are logged with the model's name, even
// where the caller sees no error.
TEST_F(OllamaStreamChatTest, FailuresEndTheStreamAndAreLogged)
{
    m_server.reply("POST", "/api/chat", ScriptedReply { 404, {}, R"({"error":"model 'nope' not found"})" });
    auto missing = chat("nope");
    EXPECT_TRUE(missing.pieces.empty());
    EXPECT_TRUE(missing.error.has_value());
    EXPECT_TRUE(m_log.contains(R"(ERROR [OllamaManager] streamChat non-200 model=nope status=404 body={"error":"model 'nope' not found"})"));

    // The text that arrived before the break is still handed out; the error follows it at the next
    // read.
    replyWith({ HttpChunk { {}, frame({ { "content", "par" } }, false) } }, ReplyEnding::hangUp);
    auto cut = chat("cut");
    EXPECT_EQ(cut.pieces, std::vector<std::string> { "par" });
    EXPECT_TRUE(cut.error.has_value());
    EXPECT_TRUE(m_log.contains("ERROR [OllamaManager] streamChat failed model=cut error="));

    OllamaManager down("http://127.0.0.1:1", options());
    auto stream = down.streamChat("gone", {}, std::nullopt, std::nullopt);
    // A server that cannot be reached gives a normal end here, unlike the 404 and the broken reply
    // above, which give an error. value() would throw if that changed.
    EXPECT_FALSE(stream.next().value());
    EXPECT_TRUE(m_log.contains("ERROR [OllamaManager] streamChat failed model=gone error="));
}

// Tokens were generated but no text came out: eval_count is 5 while content is empty. The raw
// frame is kept in a file, and the log names the message's keys and the path but not the content.
TEST_F(OllamaStreamChatTest, EmptyReplyWithGeneratedTokensKeepsThePrivateDiagnosticFrame)
{
    const std::string final = frame({ { "role", "assistant" }, { "content", "" }, { "images", nullptr } }, true, { { "eval_count", 5 } });
    replyWith({ HttpChunk { {}, final } });
    EXPECT_TRUE(chat("gpt-oss:20b").pieces.empty());
    const std::string path = m_folder.file("data") + "/ollama-empty-stream.json";
    EXPECT_TRUE(m_log.contains("WARN [OllamaManager] empty stream but eval=5tok — message keys=content,images,role — raw frame in " + path));
    // The file can hold a user's conversation, so its mode must be 0600: read and write for the
    // owner, nothing for others. The mask 0777 cuts off the file type bits in st_mode.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The frame is stored without its line feed, which is why the last character is taken off
    // before comparing.
    EXPECT_EQ(kiv::base::readFile(path).value_or(""), final.substr(0, final.size() - 1));
}

// The stream is destroyed after its first piece, at the end of the inner block, while the server
// still has a frame to send.
TEST_F(OllamaStreamChatTest, LeavingTheStreamStopsTheReplyWithoutStats)
{
    // The second frame has done set and comes 300 ms later. Had the stream been read on to it, the
    // callback would have run and the list below would not be empty.
    replyWith({ HttpChunk { {}, frame({ { "content", "first" } }, false) },
                  HttpChunk { std::chrono::milliseconds(300), frame({ { "content", "late" } }, true) } },
        ReplyEnding::stall);
    std::vector<StreamStats> stats;
    auto ollama = manager();
    {
        auto stream = ollama->streamChat("llama3.2", {}, std::nullopt, std::nullopt, [&](const StreamStats& s) { stats.push_back(s); });
        EXPECT_EQ(stream.next().value(), "first");
    }
    EXPECT_TRUE(stats.empty());
}

// Under load the probe's answer comes after its limit while turns are
// answered: a server that just sent a chat its reply is not gone.
TEST_F(OllamaStreamChatTest, ProbesThatMissWhileChatsAreAnsweredLeaveTheServerUp)
{
    std::atomic<bool> probesAnswer { true };
    m_server.handle("GET", "/api/tags", [&](const ReceivedRequest&) { return probesAnswer ? tags({}) : ScriptedReply { 503, {}, "" }; });
    replyWith({ HttpChunk { {}, frame({ { "role", "assistant" }, { "content", "Milk" } }, false) }, HttpChunk { {}, frame({ { "content", "" } }, true) } });
    auto ollama = manager();
    // One good probe first, so that the server counts as seen. A server that was never seen goes
    // down at its first miss, as the liveness test shows.
    EXPECT_TRUE(ollama->isRunning());
    auto stream = ollama->streamChat("llama3.2", { { { "role", "user" }, { "content", "hi" } } }, std::nullopt, std::nullopt, {});
    // The loop condition fails on an error, the break on the normal end. The reply has to be read
    // through, because the finished chat is what speaks for the server afterwards.
    while (auto piece = stream.next()) {
        if (!*piece)
            break;
    }
    probesAnswer = false;
    // Three misses are one more than the two in a row that take down a server without chat
    // traffic, so here the answered chat must be what keeps it up.
    for (int probe = 0; probe < 3; ++probe)
        EXPECT_TRUE(ollama->isRunning()) << "probe " << probe;
    EXPECT_FALSE(m_log.contains("does not answer")) << "a server answering turns is not called away";
}

namespace {

// Returns a loopback port that was free a moment ago, or 0 if none could be had. The socket is
// closed on return, which lets the relay bind the same port.
std::uint16_t freeLoopbackPort()
{
    kiv::base::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed, so the port is 0 and bind lets the system choose one. getsockname then writes the
    // chosen port back, in network byte order, hence the ntohs.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

// What answers at the address is judged by what it is: a JSON answer of
// another API, a 404 at /api/tags or a web page is no Ollama (and no server
// without models), and is named in the sentence the turns and health show.
TEST_F(OllamaManagerTest, WhatAnswersInOllamasPlaceIsNamedForWhatItIs)
{
    // The name labels a failing case, and what is the part in brackets by which the message
    // describes the server found.
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* what;
    };
    const Case cases[] = {
        { "another API", ScriptedReply { 200, { { "Content-Type", "application/json" } }, R"({"object":"list","data":[{"id":"llama-3-8b"}]})" },
            "(an OpenAI-style API server: its model list is not Ollama's)" },
        { "other JSON", ScriptedReply { 200, { { "Content-Type", "application/json" } }, R"({"status":"ok"})" },
            "(a server of another API: its answer to /api/tags is not Ollama's model list)" },
        { "404", ScriptedReply { 404, { { "Content-Type", "text/plain" } }, "404 page not found" },
            "(a server that answers HTTP 404 to Ollama's /api/tags)" },
        { "web page", ScriptedReply { 200, { { "Content-Type", "text/html; charset=utf-8" } }, "<html>Sign in</html>" }, "(a web page)" },
    };
    const std::string base = m_server.baseUrl();
    for (const auto& c : cases) {
        m_server.reply("GET", "/api/tags", c.reply);
        // A new manager per case, so that what one reply taught cannot colour the verdict on the
        // next.
        auto ollama = manager();
        EXPECT_FALSE(ollama->isRunning()) << c.name;
        EXPECT_TRUE(ollama->fetchModels().empty()) << c.name;
        // Without a message the text becomes empty and the comparison fails with the case's name,
        // where value() would throw and end the test.
        const auto named = ollama->notOllamaMessage().value_or("");
        EXPECT_EQ(named, "Kiv cannot use the local model server: what answers at " + base.substr(base.find("://") + 3) + " is not Ollama " + c.what
                + ". Stop what serves there so that Ollama can have its port, then start Ollama.")
            << c.name;
        EXPECT_FALSE(named.contains("ollama serve")) << "a taken port is not mended by starting the server";
    }
    EXPECT_FALSE(m_log.contains("does not answer")) << "something answers there: no outage";

    // Ollama back in its place clears the sentence.
    m_server.reply("GET", "/api/tags", tags({ "qwen3:8b" }));
    auto ollama = manager();
    EXPECT_TRUE(ollama->isRunning());
    EXPECT_EQ(ollama->notOllamaMessage(), std::nullopt);
}

// One refused probe while the server was up (a backlog full under load) is
// looked at again before anything is said; two looks that find nothing are
// the outage, named in Kiv's words.
TEST_F(OllamaManagerTest, AProbeThatFindsNothingIsConfirmedByASecondLookBeforeTheOutageIsTold)
{
    m_server.reply("GET", "/api/tags", tags({ "qwen3:8b" }));
    const std::uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    kiv::test::LoopbackRelay relay(port, m_server.port());
    ASSERT_TRUE(relay.listening());
    // The manager talks to the relay's port, not to the test server's. The connection can then be
    // cut and restored while the server itself keeps running.
    OllamaManager ollama("http://127.0.0.1:" + std::to_string(port), options());
    ASSERT_TRUE(ollama.isRunning());

    relay.retarget(0);
    // The way back opens after 100 ms, while isRunning() is under way. The call is expected to
    // return true, so its second look has to come later than that.
    std::jthread back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        relay.retarget(m_server.port());
    });
    EXPECT_TRUE(ollama.isRunning()) << "one look that found nothing";
    // Joined before the next cut, or a late retarget from this thread could undo it.
    back.join();
    EXPECT_FALSE(m_log.contains("does not answer")) << m_log.output();

    relay.retarget(0);
    // One call is enough here because both looks happen inside it. In the liveness test an HTTP
    // 503 took two calls, since there something did answer.
    EXPECT_FALSE(ollama.isRunning());
    const auto gone = m_log.output();
    // Either wording is accepted, as a cut connection may show up as closed or as refused. The
    // last check rejects a text that begins with "Failed" in place of these words.
    EXPECT_TRUE(gone.contains("does not answer (the probe: it closed the connection without answering)")
        || gone.contains("does not answer (the probe: nothing listens there)"))
        << gone;
    EXPECT_FALSE(gone.contains("WARN [Ollama] the model server at 127.0.0.1:" + std::to_string(port) + " does not answer (the probe: Failed")) << gone;
}
