// The conversation distillation as the running brain wires it: over the
// brain's own conversation store and fact engine, on the timing seam the
// program is given, asking the local model server the brain talks to.

#include "RunningBrain.h"

#include "KivBase/Files.h"
#include "KivConversation/ConversationStore.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>

namespace kiv::brain::test {
namespace {

using namespace std::chrono_literals;

const nlohmann::json kExtraction = {
    { "facts", nlohmann::json::array({ { { "category", "work" }, { "key", "current_project" }, { "value", "Brenn is fixing the ZuZ librarian" } } }) },
    { "people", nlohmann::json::array({ { { "name", "Ada Park" }, { "relationship", "colleague" } } }) },
    { "open_loops", nlohmann::json::array({ { { "topic", "Send Ada the librarian notes" }, { "priority", 2 } } }) },
};

// The desktop's chat engine stores each turn in the conversation store the
// brain reads; two turns of one conversation, stored as it stores them.
std::vector<conversation::Turn> storeChat(conversation::ConversationStore& store, double at)
{
    auto conversation = store.createConversation("Librarian").value();
    std::vector<conversation::Turn> turns {
        { Uuid::random(), conversation.id, conversation::Role::user, "I'm fixing the ZuZ librarian with Ada this week." },
        { Uuid::random(), conversation.id, conversation::Role::assistant, "Good luck! Want me to remind you to send Ada the notes?" },
    };
    for (std::size_t i = 0; i < turns.size(); ++i) {
        turns[i].createdAt = at + static_cast<double>(i);
        EXPECT_TRUE(store.appendTurn(turns[i]).has_value());
    }
    return turns;
}

// The account's full name, else its login name, as the program reads them.
std::string accountName()
{
    const struct passwd* entry = ::getpwuid(::getuid());
    if (!entry)
        return "the user";
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    std::string full = gecos.substr(0, gecos.find(','));
    while (!full.empty() && full.back() == ' ')
        full.pop_back();
    while (!full.empty() && full.front() == ' ')
        full.erase(0, 1);
    return full.empty() ? std::string(entry->pw_name ? entry->pw_name : "the user") : full;
}

TEST(DistillationWiringTest, StoredChatTurnsBecomeFactsOnTheBrainsTimer)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    auto serverUp = std::make_shared<std::atomic<bool>>(false);
    RunningBrain running({ .localModels = { "llama3.2:3b" },
        .script =
            [serverUp](RunningBrain& brain) {
                brain.ollama.handle("POST", "/api/generate", [serverUp](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
                    if (!*serverUp)
                        return { 503, {}, "model is loading" };
                    auto fenced = "```json\n" + kExtraction.dump(2) + "\n```";
                    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", fenced }, { "done", true } }.dump() };
                });
            },
        .adjust =
            [&](BrainOptions& options) {
                options.tokenVerifier = [](const std::string& token) { return token == "owner-token"; };
                options.scheduler = scheduler;
            },
        // The job's registration is a debug line.
        .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running.brain->persistenceAvailable());
    EXPECT_TRUE(running.log.contains("[ZuZ·Distill] Distillation job registered — runs every 15 minutes"));
    auto turns = storeChat(*running.brain->conversationStore(), 1'700'000'000);
    const std::string cursorFile = running.data.path() + "/memory/distill-cursor.txt";

    // The model server answers with an error and no bridge is registered: the turns wait.
    scheduler->advance(120s);
    EXPECT_TRUE(running.log.contains("[ZuZ·Distill] Ollama query failed, trying Zuraziru bridge: "));
    EXPECT_TRUE(running.log.contains("[ZuZ·Distill] the pass was skipped: the model server answered HTTP 503, and no other model backend is set up"))
        << running.log.output();
    // One warning for the one failure, and none that guesses at its cause.
    EXPECT_FALSE(running.log.contains("Ollama may be offline"));
    EXPECT_FALSE(base::fileExists(cursorFile));

    *serverUp = true;
    scheduler->advance(1800s);
    EXPECT_TRUE(running.log.contains("Distillation complete in 0.0s — 3 items (facts:1 people:1 patterns:0 loops:1 signals:0)"));
    auto facts = nlohmann::json::parse(running.request("GET", "/v1/zuz/facts", {}, "Authorization: Bearer owner-token\r\n").body);
    ASSERT_EQ(facts["facts"].size(), 1U) << facts.dump();
    EXPECT_EQ(facts["facts"][0]["value"], "Brenn is fixing the ZuZ librarian");
    EXPECT_EQ(base::readRegularFile(cursorFile), "1700000001.0 " + turns[1].id.text());
    // The instructions name the account's user.
    std::string prompt;
    for (const auto& request : running.ollama.requests()) {
        if (request.target == "/api/generate")
            prompt = nlohmann::json::parse(request.body).value("prompt", "");
    }
    EXPECT_EQ(prompt.find("Brenn"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("(\"" + accountName() + " likes X\")"), std::string::npos) << prompt;

    // Leaving a conversation distils it at once, in the background.
    auto left = storeChat(*running.brain->conversationStore(), 1'700'000'100);
    running.brain->distillConversationNow(left[0].conversationId);
    EXPECT_TRUE(running.waitForLog("fast path distilling 2 turns from conversation " + left[0].conversationId.text().substr(0, 8)));
}

// A quit while the pass waits on the model server ends the pass quietly:
// the cancel is the program's own, no fault of the server's.
TEST(DistillationWiringTest, AQuitWhileThePassWaitsOnTheModelServerWarnsOfNothing)
{
    std::promise<void> asked;
    auto askedFuture = asked.get_future();
    std::once_flag first;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    RunningBrain running({ .localModels = { "llama3.2:3b" },
        .script =
            [&](RunningBrain& brain) {
                brain.ollama.handle("POST", "/api/generate", [&, release](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
                    std::call_once(first, [&] { asked.set_value(); });
                    release.wait();
                    return { 503, {}, "too late" };
                });
            },
        .verbosity = Verbosity::verbose });
    auto left = storeChat(*running.brain->conversationStore(), 1'700'000'000);
    running.brain->distillConversationNow(left[0].conversationId);
    ASSERT_EQ(askedFuture.wait_for(RunningBrain::waitLimit), std::future_status::ready);

    running.brain->stop();
    released.set_value();
    EXPECT_TRUE(running.log.contains("[ZuZ·Distill] pass ended by the quit"));
    auto warnings = running.log.lines();
    std::erase_if(warnings, [](const std::string& line) { return !line.starts_with(std::string(severityRawValue(Severity::warn)) + " ") && !line.starts_with(std::string(severityRawValue(Severity::error)) + " "); });
    std::erase_if(warnings, [](const std::string& line) { return line.find("Distill") == std::string::npos && line.find("WorkerLLM") == std::string::npos; });
    EXPECT_TRUE(warnings.empty()) << nlohmann::json(warnings).dump();
}

} // namespace
} // namespace kiv::brain::test
