/*
 * Pins down how a chat turn is given its model: the message is sorted into a kind of query, and
 * that kind, the installed local models and the state of the conversation decide between a local
 * and a cloud model. The tests call SmartRouter's static functions directly with plain values, so
 * no server or brain is needed. The first three cover the steps on their own: classifying, picking
 * a local model and telling cloud names. The last two check whole decisions, including the exact
 * text of the reason.
 */
#include "KivBrain/Chat/Policy/SmartRouter.h"

#include <gtest/gtest.h>

namespace kiv::brain {

using namespace chat;
namespace {

using QC = SmartRouter::QueryComplexity;

TEST(SmartRouterTest, Classifies)
{
    struct Case {
        std::string message;
        QC kind;
    };
    // Several rows are pairs that mark a boundary. Two paragraphs stay simple while three are
    // complex; "tell me about Rome" is simple but asking for its history is complex. A greeting
    // before "can you set a timer" does not hide the need for a tool, and spaces and newlines
    // around "hi" change nothing.
    const Case cases[] = {
        { "ok", QC::simple },
        { "  hi  \n", QC::simple },
        { "def foo(): pass", QC::coding },
        { "Please evaluate my plan", QC::reasoning },
        { "write me a poem", QC::complex },
        { "set a timer for 5 minutes", QC::toolRequired },
        { "hello there, can you set a timer", QC::toolRequired },
        { "who won the match yesterday?", QC::simple },
        { "how does this work and why?", QC::complex },
        { "tell me about Rome", QC::simple },
        { "Tell me about the weather patterns over the Atlantic during late summer months ok", QC::complex },
        { "first part\n\nsecond part\n\nthird part", QC::complex },
        { "first part\n\nsecond part", QC::simple },
        { "nothing beats a quiet weekend, right?", QC::simple },
        { "tell me about the history of Rome", QC::complex },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartRouter::classify(c.message), c.kind) << c.message;
}

TEST(SmartRouterTest, PicksLocalModels)
{
    struct Case {
        std::vector<std::string> installed;
        QC kind;
        std::string model;
    };
    // The order of the installed list does not decide: gemma4:e4b wins for coding although it
    // comes second. An embedding model is passed over when a chat model is there, yet is returned
    // when it is the sole entry. An empty list still gives a name, gemma4:e4b, so a result does
    // not prove that the model is installed.
    const Case cases[] = {
        { { "qwen2.5:7b", "gemma4:e4b" }, QC::coding, "gemma4:e4b" },
        { { "llama3.3:70b", "deepseek-r1:32b" }, QC::reasoning, "deepseek-r1:32b" },
        { { "qwen2.5-coder:7b" }, QC::reasoning, "qwen2.5-coder:7b" },
        { { "llama3.2:3b", "qwen2.5:7b" }, QC::simple, "qwen2.5:7b" },
        { { "nomic-embed-text", "mistral:7b" }, QC::simple, "mistral:7b" },
        { { "nomic-embed-text" }, QC::simple, "nomic-embed-text" },
        { {}, QC::complex, "gemma4:e4b" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartRouter::bestLocalModel(c.installed, c.kind), c.model);
}

TEST(SmartRouterTest, TellsCloudModelNames)
{
    // The maker's name alone is not enough: deepseek-v4-flash is a cloud name while
    // deepseek-r1:32b is local, and gpt-4o differs from gpt-oss:20b in the same way.
    for (const char* name : { "gpt-4o", "o3-mini", "claude-haiku-4-5", "gemini-2", "deepseek-v4-flash", "grok-3" })
        EXPECT_TRUE(SmartRouter::isCloudModelName(name)) << name;
    // "Claude-3" shows that case counts, and an empty name is not a cloud model.
    for (const char* name : { "gpt-oss:20b", "Claude-3", "deepseek-r1:32b", "qwen2.5:7b", "" })
        EXPECT_FALSE(SmartRouter::isCloudModelName(name)) << name;
}

// The rows fill these fields by position. The flags stand next to each other and `turns`, so a
// swapped pair would still compile and quietly test something else; keep the order when adding a
// field.
struct RouteCase {
    std::string label;
    std::string message;
    std::string requested;
    std::vector<std::string> installed;
    bool running { true };
    int turns { 0 };
    bool forceCloud { false };
    bool keyless { false };
    // From here on the fields hold the expected decision; those above, apart from the label, are
    // the input.
    RoutingTier tier;
    std::string model;
    std::string reason;
};

TEST(SmartRouterTest, Routes)
{
    const std::vector<std::string> small { "qwen2.5:7b" };
    const std::vector<std::string> strong { "qwen2.5:7b", "deepseek-r1:32b" };
    // One unbroken word of 400 characters, which exceeds the length limit. In keyless mode that
    // limit does not send it to the cloud, and it is then classified as complex.
    const std::string longMessage(400, 'a');
    // The rows follow the order of the checks: forced cloud, a model named outright, no usable
    // local server, conversation depth, length, and last the kind of query. "m" is neither a cloud
    // name nor installed, so it leaves the choice to the router. Keyless mode skips the depth and
    // length checks and keeps each kind local, as "hi" after 4 turns shows, but with the server
    // down even a keyless turn is routed to the cloud.
    const RouteCase cases[] = {
        { "forced, upgraded", "def foo(): pass", "deepseek-v4-flash", small, true, 0, true, false, RoutingTier::cloud,
            "deepseek-v4-pro", "forced cloud (persona active) \u00b7 upgraded flash\u2192pro for coding" },
        { "forced, simple", "hi", "deepseek-v4-flash", small, true, 0, true, false, RoutingTier::cloud,
            "deepseek-v4-flash", "forced cloud (persona active)" },
        { "explicit cloud", "write me a poem", "deepseek-v4-flash", small, true, 0, false, false, RoutingTier::cloud,
            "deepseek-v4-pro", "explicit cloud model \u00b7 upgraded flash\u2192pro for complex" },
        { "explicit local", "write me a poem", "qwen2.5:7b", small, true, 0, false, false, RoutingTier::local,
            "qwen2.5:7b", "explicit local model" },
        { "server down", "hi", "m", small, false, 0, false, true, RoutingTier::cloud, "m", "ollama unavailable" },
        { "nothing installed", "hi", "m", {}, true, 0, false, false, RoutingTier::cloud, "m", "ollama unavailable" },
        { "deep conversation", "hi", "m", small, true, 4, false, false, RoutingTier::cloud, "m",
            "deep conversation (4 turns)" },
        { "deep conversation keyless", "hi", "m", small, true, 4, false, true, RoutingTier::local, "qwen2.5:7b",
            "simple query \u2192 local" },
        { "too long", longMessage, "m", small, true, 0, false, false, RoutingTier::cloud, "m",
            "message too long (400 chars)" },
        { "too long keyless", longMessage, "m", small, true, 0, false, true, RoutingTier::local, "qwen2.5:7b",
            "complex \u2192 qwen2.5:7b (keyless)" },
        { "coding", "refactor it", "m", small, true, 0, false, false, RoutingTier::local, "qwen2.5:7b",
            "coding \u2192 qwen2.5:7b" },
        { "reasoning strong", "prove it", "m", strong, true, 0, false, false, RoutingTier::local, "deepseek-r1:32b",
            "reasoning \u2192 deepseek-r1:32b" },
        { "reasoning weak", "prove it", "m", small, true, 0, false, false, RoutingTier::cloud, "m",
            "reasoning \u2192 cloud (no strong local model)" },
        { "reasoning weak keyless", "prove it", "m", small, true, 0, false, true, RoutingTier::local, "qwen2.5:7b",
            "reasoning \u2192 qwen2.5:7b (keyless)" },
        { "tool", "set a timer for 5 minutes", "m", small, true, 0, false, false, RoutingTier::cloud, "m",
            "complex/tool query \u2192 cloud" },
        { "tool keyless", "set a timer for 5 minutes", "m", small, true, 0, false, true, RoutingTier::local,
            "qwen2.5:7b", "complex \u2192 qwen2.5:7b (keyless)" },
    };
    for (const RouteCase& c : cases) {
        // `source` is left at its default here; the test below covers a model that comes from the
        // agent.
        const RoutingDecision decision = SmartRouter::route({
            .message = c.message,
            .requestedModel = c.requested,
            .ollamaModels = c.installed,
            .ollamaRunning = c.running,
            .conversationTurns = c.turns,
            .forceCloud = c.forceCloud,
            .keylessMode = c.keyless,
        });
        // The requested model is expected back unchanged even when another one is chosen, as when
        // deepseek-v4-flash is upgraded to deepseek-v4-pro.
        EXPECT_EQ(decision, (RoutingDecision { c.tier, c.model, c.requested, c.reason })) << c.label;
    }
}

// A turn whose request named no model answers with the agent's own, and the
// reason says so rather than calling it the request's choice or a persona's force.
TEST(SmartRouterTest, TheAgentsOwnModelIsNamedAsTheReason)
{
    const std::vector<std::string> small { "qwen2.5:7b" };
    // The message stays the same, so the results differ by the model and the flag alone.
    auto routed = [&](std::string_view model, bool forceCloud) {
        return SmartRouter::route({ .message = "What is a good name for a cat?", .requestedModel = model, .ollamaModels = small,
            .ollamaRunning = true, .forceCloud = forceCloud, .source = SmartRouter::ModelSource::agent });
    };
    EXPECT_EQ(routed("qwen2.5:7b", false), (RoutingDecision { RoutingTier::local, "qwen2.5:7b", "qwen2.5:7b", "the agent's model" }));
    // Forcing the cloud changes nothing for a model that is a cloud model already, so the reason
    // remains the agent's choice. With the local qwen2.5:7b below, the flag does override the
    // model's own place and is named instead.
    EXPECT_EQ(routed("claude-sonnet-4-6", true).reason, "the agent's model");
    EXPECT_EQ(routed("claude-sonnet-4-6", true).tier, RoutingTier::cloud);
    // The agent's always-cloud flag on a local model is still a forced cloud.
    EXPECT_EQ(routed("qwen2.5:7b", true).reason, "forced cloud (persona active)");
}

} // namespace
} // namespace kiv::brain
