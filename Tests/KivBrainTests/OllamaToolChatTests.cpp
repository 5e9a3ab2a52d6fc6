/*
 * Checks a whole chat turn with tools: the requests sent, how tool calls are read from the reply,
 * and what the manager falls back to when a model cannot use tools. The stored capability picks
 * the path: native sends the tools as a field, shim describes them in the system prompt, and
 * text-only sends none. A native or shim attempt that fails may be followed by a second request
 * without tools. The tests script /api/chat, run the call, then compare the result, the recorded
 * bodies, the log and the stored capability. Requests pile up during a test, so counts are taken
 * relative to an earlier one.
 */
#include "KivBase/Files.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"

#include "CapturedBrainLog.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using kiv::test::ReceivedRequest;
using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TempDir;
using kiv::test::TestHttpServer;
using ToolCall = OllamaManager::ToolCall;

namespace {

// The exact opening of the tool prompt. The bodies are compared as full text, so a change of
// wording in the manager has to be made here too; isShimRequest also looks for the first heading.
const std::string kCatalogHead = "# Tool use protocol\n\n"
                                 "You have access to the tools below. To call one, output a single JSON object on its own line:\n\n"
                                 "{\"name\": \"<tool_name>\", \"arguments\": { ... }}\n\n"
                                 "Rules:\n"
                                 "- Emit the JSON object directly. Do NOT wrap it in markdown fences.\n"
                                 "- Do NOT narrate \"I will call …\" — just emit the call.\n"
                                 "- Do NOT invent tool names. Only use names from the catalog below.\n"
                                 "- One tool call per turn. After you receive its result, decide the next call or produce your final answer.\n"
                                 "- If no tool fits, answer in plain text — no JSON.\n\n"
                                 "## Tools\n";

// The schema appears indented by two spaces and with sorted keys: properties stands before type,
// though recallTool writes type first.
const std::string kRecallCatalog = kCatalogHead
    + "\n### zuz_recall\nSearch memory\nParameters (JSON Schema):\n```json\n"
      "{\n  \"properties\": {\n    \"query\": {\n      \"type\": \"string\"\n    }\n  },\n  \"type\": \"object\"\n}\n```\n";

// Built through the manager's own converter, so the tests offer tools in the form that production
// code would. The converter has a test of its own below.
nlohmann::json recallTool()
{
    return OllamaManager::openAIToolDef(
        AnthropicTool { "zuz_recall", "Search memory", R"({"type":"object","properties":{"query":{"type":"string"}}})" });
}

nlohmann::json user(std::string content) { return { { "role", "user" }, { "content", std::move(content) } }; }
nlohmann::json assistant(std::string content) { return { { "role", "assistant" }, { "content", std::move(content) } }; }

// One streamed /api/chat answer as the server writes it: the message in one
// line, then the closing line with the counts.
ScriptedReply chatReply(nlohmann::json message, const nlohmann::json& extra = nlohmann::json::object())
{
    nlohmann::json piece = { { "model", "m" }, { "created_at", "2025-01-01T00:00:00Z" }, { "message", std::move(message) }, { "done", false } };
    nlohmann::json last = { { "model", "m" }, { "created_at", "2025-01-01T00:00:01Z" },
        { "message", { { "role", "assistant" }, { "content", "" } } }, { "done", true }, { "done_reason", "stop" } };
    last.update(extra);
    return ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, piece.dump() + "\n" + last.dump() + "\n" };
}

ScriptedReply jsonError(int status, std::string error)
{
    return ScriptedReply { status, { { "Content-Type", "application/json" } }, nlohmann::json { { "error", std::move(error) } }.dump() };
}

// Tells a shim request by the heading that opens its first message. The role is checked first, so
// content is read as a string for a system message alone. The body must hold at least one message.
bool isShimRequest(const nlohmann::json& body)
{
    const auto& first = body["messages"][0];
    return first["role"] == "system" && first["content"].get<std::string>().starts_with("# Tool use protocol");
}

// The capability store is built from the settings and the log and is therefore declared after
// both. It outlives the managers made in a test, so a mark made through one is seen by the next.
class OllamaToolChatTest : public ::testing::Test {
protected:
    OllamaToolChatTest()
        : m_settings(m_folder.file("settings.json"))
        , m_capabilities(m_settings, m_log.log())
    {
    }

    // An empty address means the test server; the one test that needs an unusable address passes
    // its own.
    std::unique_ptr<OllamaManager> manager(std::string baseURL = {})
    {
        OllamaManagerOptions options;
        options.settings = m_settings;
        options.log = &m_log.log();
        options.capabilities = &m_capabilities;
        return std::make_unique<OllamaManager>(baseURL.empty() ? m_server.baseUrl() : baseURL, options);
    }

    // The bodies of every /api/chat request so far, parsed.
    std::vector<nlohmann::json> chatBodies() const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : m_server.requests()) {
            if (request.target == "/api/chat")
                bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }

    // The capabilities as written to the settings file.
    nlohmann::json storedCapabilities() const
    {
        const auto file = kiv::base::readFile(m_settings.filePath());
        if (!file)
            return nlohmann::json();
        return nlohmann::json::parse(*file).value(std::string(OllamaCapability::kSettingsKey), nlohmann::json());
    }

    TempDir m_folder;
    kiv::defaults::UserDefaults m_settings;
    // Verbose: the traces of how a call went are debug lines, which these cases read.
    kiv::brain::test::CapturedBrainLog m_log { kiv::brain::Verbosity::verbose };
    OllamaCapability m_capabilities;
    TestHttpServer m_server;
};

} // namespace

// Parameters have to be a JSON object. An array, broken text or an empty string is replaced by a
// schema without properties, so the tool is still offered.
TEST(OllamaToolChatHelpers, ToolDefinitionKeepsOnlyObjectSchemas)
{
    const nlohmann::json fallback = { { "type", "object" }, { "properties", nlohmann::json::object() } };
    const std::pair<const char*, nlohmann::json> cases[] = {
        { R"({"type":"object","required":["q"]})", { { "type", "object" }, { "required", { "q" } } } },
        { R"([{"type":"object"}])", fallback },
        { "not json", fallback },
        { "", fallback },
    };
    for (const auto& [schema, parameters] : cases) {
        const nlohmann::json expected = { { "type", "function" },
            { "function", { { "name", "web_fetch" }, { "description", "Fetch a page" }, { "parameters", parameters } } } };
        EXPECT_EQ(OllamaManager::openAIToolDef(AnthropicTool { "web_fetch", "Fetch a page", schema }), expected) << schema;
    }
}

// Two limits come from one setting: the idle limit, held between 30 and 1800 seconds, and an
// absolute one 30 seconds longer.
TEST(OllamaToolChatHelpers, IdleTimeoutIsClampedAndTheAbsoluteOneAddsThirtySeconds)
{
    TempDir folder;
    kiv::defaults::UserDefaults settings(folder.file("settings.json"));
    // 10 is raised to 30 and gives 60 as the absolute limit; 5000 is lowered to 1800 and gives
    // 1830. Text and fractions are not accepted, so "600" and 600.5 fall back to the default of
    // 240.
    const std::pair<nlohmann::json, OllamaManager::ChatTimeouts> cases[] = {
        { nlohmann::json(), { 240, 270 } },
        { 10, { 30, 60 } },
        { 5000, { 1800, 1830 } },
        { 600, { 600, 630 } },
        { "600", { 240, 270 } },
        { 600.5, { 240, 270 } },
    };
    for (const auto& [stored, timeouts] : cases) {
        ASSERT_TRUE(settings.setObject("kiv.ollama.chatIdleTimeoutSec", stored).has_value());
        EXPECT_EQ(OllamaManager::toolChatTimeouts(settings), timeouts) << stored;
    }
}

// Removes reasoning marked by think tags and trims the blanks around the rest. An opening tag that
// is never closed drops everything after it.
TEST(OllamaToolChatHelpers, StripThinkBlocks)
{
    // A lone closing tag is treated in two ways. With no opening tag in the text, all before it is
    // taken as reasoning and dropped. In "x</think>y<think>z" there is one further on, so x stays
    // and just the tag goes, which gives "xy".
    const std::pair<const char*, const char*> cases[] = {
        { "<think>plan</think>Hello", "Hello" },
        { "A<think>1</think>B<think>2</think>C", "ABC" },
        { "reasoning…</think>Answer", "Answer" },
        { "Answer<think>unfinished", "Answer" },
        { "x</think>y<think>z", "xy" },
        { "  \n plain text \n", "plain text" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(OllamaManager::stripThinkBlocks(input), expected) << input;
}

// The full round on the native path: tools go out as a field, structured calls come back, and the
// model is marked native because it accepted them.
TEST_F(OllamaToolChatTest, NativeRequestCarriesToolsAndReadsStructuredCalls)
{
    // Five entries of which three are usable: an empty name and a plain string are skipped. A
    // missing id is made from the position in this list, skipped entries included, so the last
    // call is ollama_call_4 and not ollama_call_2.
    const nlohmann::json calls = nlohmann::json::array({
        { { "function", { { "name", "zuz_recall" }, { "arguments", { { "query", "tea" } } } } } },
        { { "function", { { "name", "" } } } },
        { { "id", "call_7" }, { "function", { { "name", "web_fetch" }, { "arguments", "not json {" } } } },
        "not an object",
        { { "function", { { "name", "zuz_recall" } } } },
    });
    m_server.reply("POST", "/api/chat",
        chatReply({ { "role", "assistant" }, { "content", "" }, { "tool_calls", calls } },
            { { "prompt_eval_count", 12 }, { "eval_count", 4 }, { "total_duration", 2'999'999 }, { "load_duration", 1'000'000 },
                { "prompt_eval_duration", 5'000'000 }, { "eval_duration", 999'999 } }));

    const auto result = manager()->chatWithTools("qwen3:8b", { user("Find tea") }, "Be brief.", { recallTool() }, 128);

    // Arguments sent as an object are written out as JSON text, arguments sent as a string are
    // passed on untouched even if they are not JSON, and missing ones become {}.
    const std::vector<ToolCall> expectedCalls {
        { "ollama_call_0", "zuz_recall", R"({"query":"tea"})" },
        { "call_7", "web_fetch", "not json {" },
        { "ollama_call_4", "zuz_recall", "{}" },
    };
    // The four durations are cut from nanoseconds to whole milliseconds: 2999999 gives 2, 1000000
    // gives 1, 5000000 gives 5 and 999999 gives 0.
    EXPECT_EQ(result, (OllamaManager::ChatResult { "", expectedCalls, 12, 4, 2, 1, 5, 0 }));
    const auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // There is no think field, although streamChat sends one for this same model. keep_alive is
    // "0" because no model has been made active.
    const nlohmann::json expectedBody = {
        { "model", "qwen3:8b" },
        { "messages", { { { "role", "system" }, { "content", "Be brief." } }, user("Find tea") } },
        { "stream", true },
        { "keep_alive", "0" },
        { "options", { { "num_ctx", 16384 }, { "num_predict", 128 } } },
        { "tools", nlohmann::json::array({ recallTool() }) },
    };
    EXPECT_EQ(bodies[0], expectedBody);
    EXPECT_EQ(m_capabilities.capability("qwen3:8b"), OllamaToolCapability::native);
}

// The retry without tools makes no sense when none were offered, so whatever comes back is final:
// one request per call, and no mark either way.
TEST_F(OllamaToolChatTest, WithoutToolsNothingIsOfferedRetriedOrMarked)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        OllamaManager::ChatResult expected;
    };
    // An empty answer stays an empty result and is not a failure; its prompt count of 5 is still
    // reported. The server error is passed on in the server's words, with advice on what to do.
    const Case cases[] = {
        { "empty 200", chatReply(assistant(""), { { "prompt_eval_count", 5 } }), { "", {}, 5 } },
        { "http 500", jsonError(500, "model runner has unexpectedly stopped"),
            { .failure = "Ollama says: model runner has unexpectedly stopped. The model's runner stopped: restart the server with `ollama serve` "
                         "(or `systemctl restart ollama`), then try again." } },
        { "answer", chatReply(assistant("Hi there")), { "Hi there" } },
    };
    auto ollama = manager();
    for (const auto& c : cases) {
        m_server.reply("POST", "/api/chat", c.reply);
        const std::size_t before = chatBodies().size();
        EXPECT_EQ(ollama->chatWithTools("llama3.2", { user("Hi") }, "", {}, std::nullopt), c.expected) << c.name;
        const auto bodies = chatBodies();
        ASSERT_EQ(bodies.size(), before + 1) << c.name;
        EXPECT_FALSE(bodies.back().contains("tools")) << c.name;
        EXPECT_EQ(bodies.back()["messages"], nlohmann::json::array({ user("Hi") })) << c.name;
        // Even the good answer leaves the model unknown, because a reply to a request without
        // tools says nothing about tool support.
        EXPECT_EQ(m_capabilities.capability("llama3.2"), OllamaToolCapability::unknown) << c.name;
    }
}

// In all four cases the user gets the plain answer from a second request. The difference is what
// is remembered: the explicit refusal is stored, while the other three hold for this call alone.
TEST_F(OllamaToolChatTest, OnlyAnExplicitNoToolSupportAnswerMarksTheModelTextOnly)
{
    struct Case {
        const char* model;
        ScriptedReply withTools;
        bool marksTextOnly;
        const char* logLine;
    };
    const Case cases[] = {
        { "gemma:2b", jsonError(400, "registry.ollama.ai/library/gemma:2b does NOT support tools"), true,
            "[OllamaToolSupport] gemma:2b 400 'does not support tools' — marking textOnly + plain chat" },
        { "m500", jsonError(500, "model is loading"), false,
            "[OllamaToolSupport] tool-call failed HTTP 500 — retrying m500 without tools for this call (text-only fallback)" },
        { "m400", jsonError(400, "invalid option num_ctx"), false,
            "[OllamaToolSupport] tool-call failed HTTP 400 — retrying m400 without tools for this call" },
        { "mEmpty", chatReply(assistant(""), { { "eval_count", 0 } }), false,
            "[OllamaToolSupport] empty 200 with tools (mEmpty) — retrying text-only for this call" },
    };
    for (const auto& c : cases) {
        const ScriptedReply failure = c.withTools;
        // The reply depends on the request: it fails while tools are present and succeeds without
        // them, which lets one handler serve both attempts.
        m_server.handle("POST", "/api/chat", [failure](const ReceivedRequest& request) {
            return nlohmann::json::parse(request.body).contains("tools") ? failure : chatReply(assistant("plain answer"), { { "eval_count", 3 } });
        });
        auto ollama = manager();
        const std::size_t before = chatBodies().size();

        // The result is that of the second request, with its count of 3, and carries no trace of
        // the failed first one.
        EXPECT_EQ(ollama->chatWithTools(c.model, { user("Hi") }, std::nullopt, { recallTool() }, 64),
            (OllamaManager::ChatResult { "plain answer", {}, 0, 3 }))
            << c.model;
        auto bodies = chatBodies();
        ASSERT_EQ(bodies.size(), before + 2) << c.model;
        EXPECT_TRUE(bodies[before].contains("tools")) << c.model;
        EXPECT_FALSE(bodies[before + 1].contains("tools")) << c.model;
        // The second request leaves out num_predict although a limit of 64 was passed in.
        EXPECT_EQ(bodies[before + 1]["options"], nlohmann::json({ { "num_ctx", 16384 } })) << c.model;
        EXPECT_TRUE(m_log.contains(c.logLine)) << c.model;
        EXPECT_EQ(storedCapabilities().contains(c.model), c.marksTextOnly) << c.model;
        if (c.marksTextOnly) {
            EXPECT_EQ(storedCapabilities()[c.model], "textOnly");
        }

        // The next call: a marked model is never offered tools again; any other gets them back.
        EXPECT_EQ(ollama->chatWithTools(c.model, { user("Again") }, std::nullopt, { recallTool() }, 64).text, "plain answer") << c.model;
        bodies = chatBodies();
        // A marked model needs one more request, making 3. The others try with tools again, fail
        // again and retry, making 4.
        ASSERT_EQ(bodies.size(), before + (c.marksTextOnly ? 3 : 4)) << c.model;
        EXPECT_EQ(bodies[before + 2].contains("tools"), !c.marksTextOnly) << c.model;
    }
    EXPECT_TRUE(m_log.contains("[OllamaToolSupport] gemma:2b cached=textOnly — plain chat, no tools"));
    // The text size is in bytes: "plain answer" has 12.
    EXPECT_TRUE(m_log.contains("[OllamaToolSupport.textFallback] OK text=12b in=0 out=3"));
}

// Asking again without tools cannot find a model the server does not have.
TEST_F(OllamaToolChatTest, AModelTheServerDoesNotHaveIsNamedWithThePullCommandAndNotAskedForAgainWithoutTools)
{
    // The server words a missing model in more than one way. Both must be recognised, and both are
    // quoted in the message.
    for (const auto* said : { "model 'gemma4:26b' not found", "model \"gemma4:26b\" not found, try pulling it first" }) {
        m_server.reply("POST", "/api/chat", jsonError(404, said));
        const std::size_t before = chatBodies().size();
        const auto result = manager()->chatWithTools("gemma4:26b", { user("Hi") }, std::nullopt, { recallTool() }, 64);
        ASSERT_TRUE(result.failure) << said;
        EXPECT_EQ(*result.failure,
            "Ollama has no model gemma4:26b (" + std::string(said) + "). Download it with `ollama pull gemma4:26b`, then try again.");
        // One request: the missing model is told apart from the other failures, which would have
        // led to a second attempt without tools.
        EXPECT_EQ(chatBodies().size(), before + 1) << said;
        EXPECT_FALSE(m_log.contains("text-only fallback")) << m_log.output();
        EXPECT_FALSE(storedCapabilities().contains("gemma4:26b"));
    }
}

// Replies that break off or are not Ollama's must not be taken for a model refusing tools. Nothing
// is sent again and nothing is marked.
TEST_F(OllamaToolChatTest, FailuresThatAreNotAnswersGiveWhatCameAndTheirCauseAndMarkNothing)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* logLine;
        const char* text;
        const char* failure;
    };
    const Case cases[] = {
        // One connection's break while the server still lists its models is
        // the reply cut, never the server gone.
        { "hang-up", ScriptedReply { 200, {}, chatReply(assistant("cut off")).body, {}, ReplyEnding::hangUp },
            "DEBUG [OllamaToolSupport] /api/chat: ", "cut off",
            "Ollama's reply was cut off before it finished: the connection to the server broke before the reply's end, though the server still "
            "answers." },
        // A page in the server's place is named for what it is, never shown.
        { "web page", ScriptedReply { 200, { { "Content-Type", "text/html" } }, "<html><title>Sign in</title></html>" },
            "WARN [Ollama] Kiv cannot use the local model server: what answers at 127.0.0.1:", "",
            "Kiv cannot use the local model server: what answers at 127.0.0.1:" },
        { "not json", ScriptedReply { 200, {}, "<html>proxy</html>" },
            "[OllamaToolSupport] /api/chat 200 but JSON parse failed — first 300 characters of the body: <html>proxy</html>", "",
            "Ollama answered with something that is not its chat reply: <html>proxy</html>" },
    };
    // Lets the manager find the server alive after the broken reply. The message for the hang-up
    // says that the server still answers, which needs this list.
    m_server.reply("GET", "/api/tags", ScriptedReply { 200, { { "Content-Type", "application/json" } }, R"({"models":[{"name":"m"}]})" });
    for (const auto& c : cases) {
        m_server.reply("POST", "/api/chat", c.reply);
        const std::size_t before = chatBodies().size();
        const auto result = manager()->chatWithTools("m", { user("Hi") }, std::nullopt, { recallTool() }, std::nullopt);
        EXPECT_FALSE(result.failure && result.failure->contains("Sign in")) << c.name;
        // The broken reply keeps the text that had arrived, "cut off", next to the failure. For
        // the other two there is no usable text, so it stays empty.
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_TRUE(result.toolCalls.empty()) << c.name;
        // Compared by its beginning, because the message about the web page goes on with a port
        // that differs from run to run.
        EXPECT_TRUE(result.failure && result.failure->starts_with(c.failure)) << c.name << ": " << result.failure.value_or("no failure");
        EXPECT_EQ(chatBodies().size(), before + 1) << c.name;
        EXPECT_TRUE(m_log.contains(c.logLine)) << c.name;
        EXPECT_EQ(m_capabilities.capability("m"), OllamaToolCapability::unknown) << c.name;
    }
    EXPECT_FALSE(m_log.contains("does not answer")) << m_log.output();

    // An unusable address gives a default result, with no failure text, and adds no line to the
    // log.
    const std::size_t linesBefore = m_log.lines().size();
    EXPECT_EQ(manager("not a url")->chatWithTools("m", { user("Hi") }, std::nullopt, { recallTool() }, std::nullopt),
        OllamaManager::ChatResult {});
    EXPECT_EQ(m_log.lines().size(), linesBefore);
}

// Some models put the whole answer into the thinking field. It is used as the text when content is
// empty, so this reply does not count as empty and causes no retry.
TEST_F(OllamaToolChatTest, ThinkingIsTheReplyWhenContentIsEmpty)
{
    m_server.reply("POST", "/api/chat",
        chatReply({ { "role", "assistant" }, { "content", "" }, { "thinking", "It is four." } }));
    const auto result = manager()->chatWithTools("gpt-oss:20b", { user("2+2?") }, std::nullopt, { recallTool() }, std::nullopt);
    EXPECT_EQ(result.text, "It is four.");
    EXPECT_TRUE(result.toolCalls.empty());
    // Taking the request with tools is enough to be marked native; the model did not have to call
    // one.
    EXPECT_EQ(m_capabilities.capability("gpt-oss:20b"), OllamaToolCapability::native);
    // Which reply field the model used is a developer's trace.
    EXPECT_FALSE(m_log.contains("INFO [OllamaToolSupport] empty content but thinking")) << m_log.output();
}

// Models sometimes write a call into their text. It is taken out when it names an offered tool;
// otherwise it stays part of the answer, so a made-up tool name cannot become a call.
TEST_F(OllamaToolChatTest, CallsWrittenInTheTextAreTakenOnlyForOfferedTools)
{
    const std::string code = "```python\nprint(1)\n```";
    struct Case {
        std::string content;
        std::vector<ToolCall> calls;
        std::string text;
    };
    // When a call is taken, the text around it is trimmed: "Checking." loses its line feed.
    // Without one the text is left as it came, trailing blank included. The Python block shows
    // that other fenced code is kept.
    const Case cases[] = {
        { "Checking.\n<tool_call>{\"name\":\"zuz_recall\",\"arguments\":{\"query\":\"tea\"}}</tool_call>",
            { { "ollama_inline_0", "zuz_recall", R"({"query":"tea"})" } }, "Checking." },
        { "Here:\n" + code + "\n<tool_call>{\"name\":\"zuz_recall\",\"arguments\":{}}</tool_call>\n",
            { { "ollama_inline_0", "zuz_recall", "{}" } }, "Here:\n" + code },
        { "Here:\n" + code + "\n", {}, "Here:\n" + code + "\n" },
        { "<tool_call>{\"name\":\"rm_everything\",\"arguments\":{}}</tool_call> ", {},
            "<tool_call>{\"name\":\"rm_everything\",\"arguments\":{}}</tool_call> " },
    };
    auto ollama = manager();
    for (const auto& c : cases) {
        m_server.reply("POST", "/api/chat", chatReply(assistant(c.content)));
        const auto result = ollama->chatWithTools("qwen3:8b", { user("Hi") }, std::nullopt, { recallTool() }, std::nullopt);
        EXPECT_EQ(result.toolCalls, c.calls) << c.content;
        EXPECT_EQ(result.text, c.text) << c.content;
    }
}

TEST_F(OllamaToolChatTest, OnlyTheActiveModelIsKeptLoaded)
{
    m_server.reply("POST", "/api/chat", chatReply(assistant("ok")));
    auto ollama = manager();
    ollama->setActiveModel("qwen3:8b");
    // The switch above has already sent a prewarm to the same path, so each round looks at the
    // latest body. The active model is kept for 168h, the other is released after its answer.
    for (const auto& [model, keepAlive] : { std::pair { "qwen3:8b", "168h" }, std::pair { "llama3.2", "0" } }) {
        ollama->chatWithTools(model, { user("Hi") }, std::nullopt, {}, std::nullopt);
        EXPECT_EQ(chatBodies().back()["keep_alive"], keepAlive) << model;
    }
}

// A shim model never sees a tools field. The tools are written into the system prompt, and the
// calls are read back from the answer's text.
TEST_F(OllamaToolChatTest, ShimDescribesToolsInThePromptAndReadsCallsFromTheText)
{
    m_capabilities.mark("phi3", OllamaToolCapability::shim);
    m_server.reply("POST", "/api/chat",
        chatReply(assistant("<think>plan</think>Here is code:\n```python\nprint(1)\n```\n"
                            "{\"name\": \"zuz_recall\", \"arguments\": {\"query\": \"tea\"}}"),
            { { "prompt_eval_count", 7 }, { "eval_count", 3 }, { "total_duration", 9'000'000 } }));
    // The last two have no function or an empty name and do not reach the prompt. The tool named
    // plain has no description and no parameters, so it gets a heading and nothing else.
    const std::vector<nlohmann::json> tools {
        recallTool(),
        { { "type", "function" }, { "function", { { "name", "plain" }, { "description", "" } } } },
        { { "type", "function" } },
        { { "type", "function" }, { "function", { { "name", "" } } } },
    };

    const auto result = manager()->chatWithTools("phi3", { user("Tea?") }, "Be brief.", tools, 64);

    const std::vector<ToolCall> calls { { "ollama_inline_0", "zuz_recall", R"({"query":"tea"})" } };
    // Both the think block and the line with the call are gone from the text. The counts 7 and 3
    // are passed on, but the total duration of the reply is not.
    EXPECT_EQ(result, (OllamaManager::ChatResult { "Here is code:\n```python\nprint(1)\n```", calls, 7, 3 }));
    const auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The catalog comes first, then a separator, then the caller's system text. The limit of 64
    // passed above does not appear in the options.
    const nlohmann::json expectedBody = {
        { "model", "phi3" },
        { "messages",
            { { { "role", "system" }, { "content", kRecallCatalog + "\n### plain\n" + "\n\n---\n\nBe brief." } }, user("Tea?") } },
        { "stream", true },
        { "keep_alive", "0" },
        { "options", { { "num_ctx", 16384 } } },
    };
    EXPECT_EQ(bodies[0], expectedBody);
    EXPECT_TRUE(m_log.contains("[OllamaToolSupport] phi3 cached=shim — skipping native tool POST"));
    // The 36 bytes are the text left after the think block and the call were removed.
    EXPECT_TRUE(m_log.contains("[OllamaToolSupport.shim] hop ← inlineCalls=1 text=36b in=7 out=3"));
}

// The conversation may already have system messages. The first takes the catalog in front of its
// own text, and all others go out unchanged, as do the tool calls and results.
TEST_F(OllamaToolChatTest, ShimPutsTheCatalogInFrontOfTheFirstSystemMessageOnly)
{
    const std::string separated = kRecallCatalog + "\n\n---\n\n";
    const nlohmann::json system = { { "role", "system" }, { "content", "A" } };
    const nlohmann::json otherSystem = { { "role", "system" }, { "content", "B" } };
    const nlohmann::json askedTool = { { "role", "assistant" }, { "content", "" },
        { "tool_calls", nlohmann::json::array({ nlohmann::json { { "function", { { "name", "zuz_recall" }, { "arguments", nlohmann::json::object() } } } } }) } };
    const nlohmann::json toolResult = { { "role", "tool" }, { "content", "[]" } };
    struct Case {
        std::vector<nlohmann::json> messages;
        nlohmann::json sent;
    };
    // Without a system message one is added that holds the catalog alone, with no separator. A
    // system message whose content is a list counts as empty text: the separator is there and
    // nothing follows it.
    const Case cases[] = {
        { { user("Hi") }, { { { "role", "system" }, { "content", kRecallCatalog } }, user("Hi") } },
        { { system, user("Hi"), askedTool, toolResult, otherSystem },
            { { { "role", "system" }, { "content", separated + "A" } }, user("Hi"), askedTool, toolResult, otherSystem } },
        { { { { "role", "system" }, { "content", { 1, 2 } } }, user("Hi") },
            { { { "role", "system" }, { "content", separated } }, user("Hi") } },
    };
    m_capabilities.mark("phi3", OllamaToolCapability::shim);
    m_server.reply("POST", "/api/chat", chatReply(assistant("ok")));
    auto ollama = manager();
    for (const auto& c : cases) {
        EXPECT_EQ(ollama->chatWithTools("phi3", c.messages, std::nullopt, { recallTool() }, std::nullopt).text, "ok");
        EXPECT_EQ(chatBodies().back()["messages"], c.sent);
    }
}

// A shim model that returns nothing usable is asked once more without the catalog, and it keeps
// its mark. When no tools are offered, the shim path is left out entirely.
TEST_F(OllamaToolChatTest, EmptyShimReplyFallsBackForThisCallAndToolsLessCallsGoNative)
{
    m_capabilities.mark("phi3", OllamaToolCapability::shim);
    // The shim reply is pure reasoning, so nothing is left once the think block is stripped. That
    // makes it empty even though the server sent text.
    m_server.handle("POST", "/api/chat", [](const ReceivedRequest& request) {
        return isShimRequest(nlohmann::json::parse(request.body)) ? chatReply(assistant("<think>only reasoning</think>"))
                                                        : chatReply(assistant("plain answer"));
    });
    auto ollama = manager();

    EXPECT_EQ(ollama->chatWithTools("phi3", { user("Hi") }, std::nullopt, { recallTool() }, std::nullopt).text, "plain answer");
    auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(isShimRequest(bodies[0]));
    // The second request has the caller's own messages, without the system message that the shim
    // had put in front.
    EXPECT_EQ(bodies[1]["messages"], nlohmann::json::array({ user("Hi") }));
    EXPECT_EQ(m_capabilities.capability("phi3"), OllamaToolCapability::shim);
    EXPECT_TRUE(m_log.contains("[OllamaToolSupport] empty shim reply — retrying phi3 without tools for this call (text-only fallback)"));

    // Still marked shim, but with no tools to describe: one plain request, neither a catalog nor a
    // tools field.
    EXPECT_EQ(ollama->chatWithTools("phi3", { user("Hi") }, std::nullopt, {}, std::nullopt).text, "plain answer");
    bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[2]["messages"], nlohmann::json::array({ user("Hi") }));
    EXPECT_FALSE(bodies[2].contains("tools"));
    EXPECT_EQ(m_capabilities.capability("phi3"), OllamaToolCapability::shim);
}

// A model marked text-only goes straight to the plain path. That path has the same rescue as the
// native one: thinking serves as the answer when content is empty.
TEST_F(OllamaToolChatTest, TextOnlyFallbackAnswersWithThinkingAndLogsABadReply)
{
    m_capabilities.markTextOnly("deepseek-r1:8b");
    auto ollama = manager();

    m_server.reply("POST", "/api/chat", chatReply({ { "role", "assistant" }, { "content", "" }, { "thinking", "Hmm. Yes." } }));
    EXPECT_EQ(ollama->chatWithTools("deepseek-r1:8b", { user("Hi") }, "Sys", { recallTool() }, 64).text, "Hmm. Yes.");
    const nlohmann::json sent = chatBodies().back();
    EXPECT_FALSE(sent.contains("tools"));
    // The caller's system text is sent alone, with no tool catalog in front of it.
    EXPECT_EQ(sent["messages"][0], nlohmann::json({ { "role", "system" }, { "content", "Sys" } }));

    m_server.reply("POST", "/api/chat", ScriptedReply { 200, {}, "not json" });
    // No tools are offered in this call, yet the log line below is still that of the text-only
    // path, so the stored mark alone leads there. The bad body is quoted in both the failure and
    // the log.
    EXPECT_EQ(ollama->chatWithTools("deepseek-r1:8b", { user("Hi") }, std::nullopt, {}, std::nullopt),
        (OllamaManager::ChatResult { .failure = "Ollama answered with something that is not its chat reply: not json" }));
    EXPECT_TRUE(m_log.contains("[OllamaToolSupport.textFallback] HTTP 200 — first 300 characters of the body: not json"));
}
