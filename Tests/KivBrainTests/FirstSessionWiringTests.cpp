// What a newcomer meets in a first session with the running brain: errors
// that name the cause and the fix, bad input refused before it changes
// anything, a log that stays quiet and private, and memory answers that are
// about what was asked.

#include "FakeOllamaChat.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivBrain/WireFormats/ZuZContextBuilder.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <sstream>

#include <optional>

namespace kiv::brain::test {
namespace {

// A chat body with a single user message; tests add to it, such as an agent id or a system
// message.
nlohmann::json sessionTurn(std::string_view text)
{
    return { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
}

// The result points into `events`, so the vector must outlive it, and it is null when no event has
// that type. Tests check for null before reading from it.
const nlohmann::json* sessionEvent(const std::vector<nlohmann::json>& events, std::string_view type)
{
    for (const auto& event : events) {
        if (event.value("type", "") == type)
            return &event;
    }
    return nullptr;
}

std::string sessionError(const std::vector<nlohmann::json>& events)
{
    const auto* error = sessionEvent(events, "error");
    return error ? error->value("message", "") : "<no error event>";
}

// Looks for the name right after a line break, so it matches whole header names in the exact
// letter case given. A match beyond the blank line lies in the body and counts as absent. From
// "\r\nAllow: POST\r\n" the result is POST.
std::string sessionHeader(const HTTPAnswer& answer, std::string_view name)
{
    const std::string wanted = "\r\n" + std::string(name) + ": ";
    auto at = answer.raw.find(wanted);
    if (at == std::string::npos || at > answer.raw.find("\r\n\r\n"))
        return "<none>";
    at += wanted.size();
    return answer.raw.substr(at, answer.raw.find("\r\n", at) - at);
}

// The model calls that carried `text`.
std::size_t sessionChatCalls(const kiv::test::TestHttpServer& ollama, std::string_view text)
{
    // The text is looked for in the raw JSON, so it should hold no character that JSON escapes,
    // such as a quote. It should also be peculiar to the turn, so that other calls to the model
    // are not counted.
    std::size_t calls = 0;
    for (const auto& request : ollama.requests())
        calls += request.target == "/api/chat" && request.body.find(text) != std::string::npos ? 1 : 0;
    return calls;
}

TEST(FirstSessionWiring, ALocalServerThatStopsAfterTheStartIsNamedWithItsAddressAndHowToStartIt)
{
    // The wording is pinned literally once here. The later comparison builds its expected text
    // with the same function and could not notice a change in the words.
    EXPECT_EQ(OllamaManager::unreachableMessage(OllamaManager::kDefaultBaseURL),
        "The local model server (Ollama) at 127.0.0.1:11434 cannot be reached. Start it with `ollama serve` "
        "(or `systemctl start ollama` where it is installed as a service), then try again.");

    kiv::test::ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    // Held in an optional so that the server can be taken down in mid-test while the brain keeps
    // running.
    std::optional<kiv::test::TestHttpServer> local(std::in_place);
    auto models = nlohmann::json::array({ { { "name", chatModel } } });
    local->reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", models } }.dump() });
    local->handle("POST", "/api/chat", ollamaChatAnswering("Here I am"));
    // Copied out now because the address is still needed after the server is gone.
    const std::string url = local->baseUrl();
    RunningBrain running({ .adjust = [url](BrainOptions& options) { options.endpoints.ollamaBaseURL = url; } });

    auto answered = running.chat(sessionTurn("Are you there?"));
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(sessionError(answered), "<no error event>");

    // From here nothing listens at the address the brain was given. The turn before it succeeded,
    // so the error that follows comes from the server stopping and not from a wrong set-up.
    local.reset();
    auto refused = running.chat(sessionTurn("Are you still there?"));
    EXPECT_EQ(sessionError(refused), OllamaManager::unreachableMessage(url));
    EXPECT_NE(sessionError(refused).find("at 127.0.0.1:"), std::string::npos);
}

TEST(FirstSessionWiring, TheGatewayNamesTheMethodAPathTakesAndThePathItDoesNotKnow)
{
    RunningBrain running;
    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string allow;
        nlohmann::json body;
    };
    const std::vector<Case> cases {
        { "GET", "/v1/chat/stream", 405, "POST", { { "error", "method GET not allowed on /v1/chat/stream: use POST" } } },
        { "DELETE", "/v1/health", 405, "GET", { { "error", "method DELETE not allowed on /v1/health: use GET" } } },
        { "GET", "/v1/nothing-here?x=1", 404, "<none>", { { "error", "no route for GET /v1/nothing-here?x=1" }, { "path", "/v1/nothing-here" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto answer = running.request(c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        EXPECT_EQ(sessionHeader(answer, "Allow"), c.allow) << answer.raw;
        // A body that is not JSON parses to a discarded value here instead of throwing; it equals
        // no expected body, and the failure prints the raw answer.
        EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false), c.body) << answer.raw;
    }
}

TEST(FirstSessionWiring, AMemoryRouteSaysWhichCredentialItNeedsAndTakesTheSchemeInAnyCase)
{
    // Declared before the brain, so the variable is set when the brain starts and is restored only
    // after the brain is destroyed.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    RunningBrain running;
    const std::string body = R"({"query":"bicycle","top_k":3})";

    auto bare = running.request("POST", "/v1/memory/search", body);
    EXPECT_EQ(bare.status, 403) << bare.raw;
    EXPECT_EQ(nlohmann::json::parse(bare.body, nullptr, false).value("error", ""), "Insufficient access level") << bare.body;
    EXPECT_NE(bare.body.find("bearer token"), std::string::npos);
    EXPECT_NE(bare.body.find("KIV_GATEWAY_TOKEN"), std::string::npos);

    // The body is the one refused above; only the header differs, and only the scheme's letter
    // case changes between passes.
    for (std::string_view scheme : { "Bearer", "bearer", "BEARER" }) {
        SCOPED_TRACE(scheme);
        auto answer = running.request("POST", "/v1/memory/search", body, "Authorization: " + std::string(scheme) + " gateway-secret\r\n");
        EXPECT_EQ(answer.status, 200) << answer.raw;
    }
}

TEST(FirstSessionWiring, AnAgentUpdateRefusesWhatWouldChangeNothingAndNamesAModelNotInstalledOrCleared)
{
    RunningBrain running({ .localModels = { std::string(chatModel) } });
    // Reads the model back through the GET route, so the checks below see what the brain holds and
    // not merely what the PUT answered.
    const auto modelOfVello = [&] { return nlohmann::json::parse(running.get("/v1/agents/vello").body, nullptr, false).value("preferredModel", ""); };
    const std::string before = modelOfVello();
    ASSERT_FALSE(before.empty());

    struct Case {
        std::string body;
        std::string error;
    };
    // Each error is compared as a prefix, because what follows "invalid JSON body: " is the JSON
    // parser's own wording.
    const std::vector<Case> refused {
        { "hello", "invalid JSON body: " },
        { R"({"preferedModel":"llama3.2:3b"})",
            R"(the body names no agent field: unknown preferedModel; send one of the agent's fields, for example {"preferredModel":"llama3.2:3b"})" },
        { R"({"preferredModel":7})", "preferredModel must be a model name (a string)" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        auto answer = running.request("PUT", "/v1/agents/vello", c.body);
        EXPECT_EQ(answer.status, 400) << answer.raw;
        EXPECT_TRUE(nlohmann::json::parse(answer.body, nullptr, false).value("error", "").starts_with(c.error)) << answer.body;
        // Checked after each refusal, so a body that was refused but partly applied shows up at
        // the case that did it.
        EXPECT_EQ(modelOfVello(), before);
    }

    // A model that is not installed is accepted with a warning. The pick is stored as sent, while
    // `answeringModel` names the installed model that runs meanwhile. Comparing the whole object
    // also rules out extra fields.
    auto missing = running.request("PUT", "/v1/agents/vello", R"({"preferredModel":"mistral:7b"})");
    EXPECT_EQ(missing.status, 200) << missing.raw;
    EXPECT_EQ(nlohmann::json::parse(missing.body, nullptr, false),
        (nlohmann::json { { "ok", true }, { "preferredModel", "mistral:7b" }, { "answeringModel", "llama3.2:3b" },
            { "warning", "the local model mistral:7b is not installed: the next chat runs llama3.2:3b instead; install it with: ollama pull mistral:7b" } }))
        << missing.body;
    EXPECT_EQ(modelOfVello(), "mistral:7b");

    // A cloud model no client of this build serves is warned of, and nothing
    // answers it; so is a Claude model without a key.
    auto unserved = running.request("PUT", "/v1/agents/vello", R"({"preferredModel":"gpt-4o"})");
    EXPECT_EQ(unserved.status, 200) << unserved.raw;
    const auto unservedAnswer = nlohmann::json::parse(unserved.body, nullptr, false);
    EXPECT_TRUE(unservedAnswer.value("warning", "").starts_with("gpt-4o cannot answer here: this build's cloud chat has a client only for Anthropic's Claude models"))
        << unserved.body;
    // Null has to be told apart from absent. Reading the field with value() and a string default
    // would throw on null, and indexing a const object by a missing key is undefined, so
    // contains() comes first.
    EXPECT_TRUE(unservedAnswer.contains("answeringModel") && unservedAnswer["answeringModel"].is_null()) << unserved.body;
    EXPECT_EQ(modelOfVello(), "gpt-4o");

    // The whole-object comparison shows that no warning is sent once the picked model is
    // installed.
    auto installed = running.request("PUT", "/v1/agents/vello", R"({"preferredModel":"llama3.2:3b"})");
    EXPECT_EQ(nlohmann::json::parse(installed.body, nullptr, false),
        (nlohmann::json { { "ok", true }, { "preferredModel", "llama3.2:3b" }, { "answeringModel", "llama3.2:3b" } }))
        << installed.body;

    // An empty name is no pick: the agent goes to the local model in use,
    // and the answer names it.
    auto cleared = running.request("PUT", "/v1/agents/vello", R"({"preferredModel":""})");
    EXPECT_EQ(cleared.status, 200) << cleared.raw;
    const auto clearedAnswer = nlohmann::json::parse(cleared.body, nullptr, false);
    // The two defaults differ on purpose: with the same one, an answer lacking both fields would
    // compare equal and pass.
    EXPECT_EQ(clearedAnswer.value("answeringModel", ""), clearedAnswer.value("preferredModel", "<none>")) << cleared.body;
    EXPECT_EQ(modelOfVello(), clearedAnswer.value("preferredModel", "<none>"));
}

TEST(FirstSessionWiring, AChatBodyWithNothingToAnswerIsRefusedBeforeAnyModelIsAsked)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Hello")); } });
    struct Case {
        std::string body;
        std::string answer;
    };
    // A last message of blanks only counts as empty, and the error gives its index from zero, here
    // 2. Roles are matched with their letter case, so "User" is refused just as "tool" is.
    const std::vector<Case> cases {
        { R"({"messages":[]})",
            R"(invalid JSON body for /v1/chat/stream: messages is empty: send at least one message, for example {"role":"user","content":"Hello"})" },
        { R"({"messages":[{"role":"user","content":"Hi Quorra"},{"role":"assistant","content":"Hello"},{"role":"user","content":"  "}]})",
            "invalid JSON body for /v1/chat/stream: messages[2].content is empty: the last message needs text (or an attachment) to answer" },
        { R"({"messages":[{"role":"tool","content":"42"},{"role":"user","content":"What is the answer?"}]})",
            R"(invalid JSON body for /v1/chat/stream: messages[0].role must be "user", "assistant" or "system", not "tool")" },
        { R"({"messages":[{"role":"User","content":"What is the answer?"}]})",
            R"(invalid JSON body for /v1/chat/stream: messages[0].role must be "user", "assistant" or "system", not "User")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto answer = running.request("POST", "/v1/chat/stream", c.body);
        EXPECT_EQ(answer.status, 400) << answer.raw;
        EXPECT_EQ(answer.body, c.answer);
    }
    // These phrases occur in the refused bodies, so a count of zero shows that none of those turns
    // reached the model. The valid turn comes afterwards and would otherwise blur the count.
    EXPECT_EQ(sessionChatCalls(running.ollama, "What is the answer?"), 0u);
    EXPECT_EQ(sessionChatCalls(running.ollama, "Quorra"), 0u);

    nlohmann::json withSystem = sessionTurn("What is the answer to everything, briefly?");
    const nlohmann::json system = { { "role", "system" }, { "content", "Answer in one word." } };
    // A system message at the front must pass, which shows that the role check refuses only roles
    // outside its three.
    withSystem["messages"].insert(withSystem["messages"].begin(), system);
    auto answered = running.chat(withSystem);
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(sessionError(answered), "<no error event>");
    // The answer arrives in pieces: the text of the token events is joined in order, and other
    // events add nothing.
    std::string reply;
    for (const auto& event : answered)
        reply += event.value("type", "") == "token" ? event.value("text", "") : "";
    EXPECT_EQ(reply, "Hello") << "the local model answered the turn";
}

TEST(FirstSessionWiring, AnUnknownAgentIsAnsweredByTheLeadAgentAndTheRoutingEventSaysSo)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Hello")); } });
    nlohmann::json turn = sessionTurn("Hello there, who is answering me today?");
    turn["agentId"] = "nobody";
    auto events = running.chat(turn);
    const auto* routing = sessionEvent(events, "routing");
    ASSERT_NE(routing, nullptr);
    // Only the end of the reason is pinned, as the routing's own explanation stands before it.
    EXPECT_TRUE(routing->value("reason", "").ends_with(R"(; agent vello answered: no agent "nobody" exists (GET /v1/agents lists them))"))
        << routing->dump();

    // The same text is sent again with a known agent, so the missing note can only be due to the
    // agent id. The new events get their own vector, since `routing` points into whichever one it
    // was found in.
    turn["agentId"] = "vello";
    auto known = running.chat(turn);
    routing = sessionEvent(known, "routing");
    ASSERT_NE(routing, nullptr);
    EXPECT_EQ(routing->value("reason", "").find("agent vello answered"), std::string::npos) << routing->dump();
}

TEST(FirstSessionWiring, TheLogCountsTrulyAndKeepsAMalformedBodyOutOfIt)
{
    // The start's counts are debug lines: a verbose brain shows them.
    RunningBrain running(RunningBrain::Setup { .verbosity = Verbosity::verbose });
    EXPECT_TRUE(running.waitForLog("Loaded 2 agents: 1 chat, 1 background."));
    EXPECT_TRUE(running.waitForLog("Migration skipped — no earlier memory store to import from"));
    EXPECT_TRUE(running.waitForLog("Seeded 7 foundational memories into empty library"));

    // The body is 17 bytes: 5 for "hello", a space, and 11 for a made-up word that could enter the
    // log only from this body.
    auto refused = running.request("POST", "/v1/chat/stream", "hello quillonaire");
    EXPECT_EQ(refused.status, 400);
    // Waiting for this line first gives the checks for absent text below a meaning: the refusal
    // has been logged by then.
    EXPECT_TRUE(running.waitForLog("the body does not decode: body is not JSON (17 bytes)"));
    // A caller's body that does not decode is the caller's to mend: an INFO, not a warning.
    EXPECT_TRUE(running.log.contains("INFO [ChatStream] turn refused after ")) << running.log.output();
    // What a body that does not decode would have named is not guessed at.
    EXPECT_FALSE(running.log.contains("<undecoded>")) << running.log.output();
    EXPECT_FALSE(running.log.contains("ERROR [ChatStreamRoute]"));
    EXPECT_EQ(running.log.output().find("quillonaire"), std::string::npos) << running.log.output();
    // The library's mood, written after the seeding, is a debug line.
    EXPECT_TRUE(running.waitForLog("A handful of scrolls")) << running.log.output();
    // Every line with the phrase is checked, not just the first. The wait above makes sure there
    // is at least one, or the loop would pass without testing anything.
    std::istringstream lines(running.log.output());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("A handful of scrolls") != std::string::npos) {
            EXPECT_TRUE(line.starts_with("[Brain.DEBUG]")) << line;
        }
    }
}

TEST(FirstSessionWiring, MemoryAnswersHoldNoFillerAndThePinnedProfileIsLabelled)
{
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("It is blue")); } });
    // The seeded memories have to be in the index first, so that the searches below run against
    // them as well as the one added here.
    ASSERT_TRUE(running.waitForSeededLibrary());
    auto& index = *running.brain->context().memory->vectorMemory->index;
    auto bicycle = index.add("My bicycle is the blue one in the shed", "fact", "test", 0.9, time::Clock::now());
    ASSERT_TRUE(bicycle);

    // The seeded memories are important, yet none is about a café.
    auto cafe = nlohmann::json::parse(running.request("GET", "/v1/memory/search?q=café", {}, bearer).body, nullptr, false);
    // An error body would have no results and would slip through the loop below. An empty list is
    // a fair answer, since nothing stored is about a café; what may not appear is a result scoring
    // under 0.3.
    ASSERT_TRUE(cafe.contains("results")) << cafe.dump();
    for (const auto& result : cafe["results"])
        EXPECT_GE(result.value("score", 0.0), 0.3) << result.dump();

    auto found = nlohmann::json::parse(running.request("GET", "/v1/memory/search?q=bicycle", {}, bearer).body, nullptr, false);
    ASSERT_FALSE(found["results"].empty()) << found.dump();
    EXPECT_EQ(found["results"][0].value("text", ""), "My bicycle is the blue one in the shed");

    // The question has nothing to do with bicycles, so the bicycle entry is in the context because
    // it is pinned and not because it matched.
    auto events = running.chat(sessionTurn("What should I cook for dinner tonight, any ideas?"));
    const auto* context = sessionEvent(events, "zuz_context");
    ASSERT_NE(context, nullptr);
    // Stays false both when the entry is missing and when its scope is wrong, so the one check
    // after the loop covers both. The entry is found by its id, "fact:" followed by the number the
    // index gave.
    bool labelled = false;
    for (const auto& entry : (*context)["entries"]) {
        if (entry.value("id", "") != "fact:" + std::to_string(*bicycle))
            continue;
        labelled = entry.value("scope", "") == zuzcontextbuilder::pinnedScope;
        EXPECT_EQ(entry.value("score", 0.0), 1.0);
    }
    EXPECT_TRUE(labelled) << context->dump();
}

} // namespace
} // namespace kiv::brain::test
