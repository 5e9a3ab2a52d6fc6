// The model catalogue against a test server speaking Ollama's /api/tags on
// 127.0.0.1, with the timing seam advanced by hand: what a probe reads, the
// preferred local model, the probe loop, what the log hears of the server
// going and coming back, and waking a server that is absent.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Hosts/LLMCatalog.h"
#include "KivDesktop/Hosts/ModelSwitchCoordinator.h"
#include "KivDesktop/Workbench/ModelPickerMenu.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace kiv::desktop::test {
namespace {

// Runs a real catalogue against a scripted local server, with time that moves only when a test
// advances it. A test sets the server's next answer with `tags`, lets a probe happen through
// `refresh` or by advancing the scheduler, and then reads the catalogue's state. Probes finish
// asynchronously even though the clock is manual, so tests wait for a visible result before they
// check or advance again. The count of requests the server received tells how many probes were
// made.
class LLMCatalogTest : public ::testing::Test {
protected:
    void tags(int status, std::string body) { ollama.reply("GET", "/api/tags", { .status = status, .headers = {}, .body = std::move(body) }); }

    // Returns once the probe has reported back, so the catalogue's state can be read on the next
    // line.
    void refresh()
    {
        bool done = false;
        catalog.refresh([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    std::size_t probes() const { return ollama.requests().size(); }

    // The catalogue is built from the members above it, so it must stay declared last; that also
    // destroys it before the server, scheduler and queue it was given.
    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    ManualScheduler scheduler;
    kiv::test::TestHttpServer ollama;
    // No executable to start.
    LLMCatalog catalog { ollama.baseUrl(), scheduler, mainQueue, { "/nonexistent/ollama" } };
};

TEST_F(LLMCatalogTest, AProbeReadsTheModelNamesOrFindsTheServerDown)
{
    struct Case {
        int status;
        std::string body;
        struct {
            bool running;
            std::vector<std::string> models;
            // Something answers in Ollama's place, which the picker names.
            bool notOllama { false };
        } expected;
    };
    // An entry without a name is skipped and the names come back sorted, but an entry that isn't
    // an object spoils the whole list, so "a" is not offered either. A 404 means something else
    // answers on the port, while a 500 counts as down even with a well-formed body.
    const std::vector<Case> cases {
        { 200, R"({"models":[]})", { true, {} } },
        { 200, R"({"models":[{"name":"qwen3:8b"},{"size":1},{"name":"gemma3:4b"}]})", { true, { "gemma3:4b", "qwen3:8b" } } },
        { 200, R"({"models":[{"name":"a"},"b"]})", { false, {}, true } },
        { 200, R"({"object":"list","data":[{"id":"llama-3-8b"}]})", { false, {}, true } },
        { 200, "not json", { false, {}, true } },
        { 404, "404 page not found", { false, {}, true } },
        { 500, R"({"models":[]})", { false, {} } },
    };
    // All cases share one catalogue, so each also checks that the state left by the one before is
    // replaced: the two models of the second case must be gone in the third.
    for (const auto& testCase : cases) {
        tags(testCase.status, testCase.body);
        refresh();
        EXPECT_EQ(catalog.ollamaRunning(), testCase.expected.running) << testCase.body;
        EXPECT_EQ(catalog.localModels(), testCase.expected.models) << testCase.body;
        EXPECT_EQ(catalog.notOllama().has_value(), testCase.expected.notOllama) << testCase.body;
    }
    // The picker offers no start of a server whose port something else holds.
    tags(200, R"({"object":"list","data":[]})");
    refresh();
    const auto sections = modelMenu({ .current = {}, .cloud = {}, .keyedProviders = {}, .localModels = catalog.localModels(), .notOllama = catalog.notOllama() });
    ASSERT_FALSE(sections.empty());
    ASSERT_EQ(sections.back().items.size(), 1u);
    EXPECT_EQ(sections.back().items[0].text, kNotOllamaItem);
    EXPECT_FALSE(sections.back().items[0].enabled);
    EXPECT_THAT(sections.back().items[0].note, testing::HasSubstr("is not Ollama (an OpenAI-style API server"));
}

TEST(LLMCatalogPreferenceTest, TheBestFamilyWinsIgnoringCaseAndTheGreatestTagWithinIt)
{
    struct Case {
        std::vector<std::string> names;
        std::optional<std::string> expected;
    };
    // "gemma3x" loses to "qwen3" although gemma3 ranks higher, so a name that merely begins like a
    // family is not of it. Between the two llama3.2 tags "3b" beats "1b". With no known family the
    // first name listed wins, not the first by alphabet: "b-model" stays ahead of "a-model".
    const std::vector<Case> cases {
        { { "qwen3:8b", "GEMMA3:4b" }, "GEMMA3:4b" },
        { { "gemma3x", "zeta" }, "gemma3x" },
        { { "gemma3x", "qwen3" }, "qwen3" },
        { { "llama3.2:1b", "llama3.2:3b", "mistral:7b" }, "llama3.2:3b" },
        { { "b-model", "a-model" }, "b-model" },
        { {}, std::nullopt },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(LLMCatalog::preferredLocalModel(testCase.names), testCase.expected) << testCase.names.size();
    EXPECT_EQ(LLMCatalog::cloudModels().size(), 9u);
    EXPECT_EQ(LLMCatalog::cloudModels().front(), (CloudModel { "claude-opus-4-8", "Claude Opus 4.8", "Anthropic" }));
}

TEST_F(LLMCatalogTest, TheLoopProbesAtOnceThenEveryTenSecondsAndStartingTwiceStartsOneLoop)
{
    tags(200, R"({"models":[{"name":"qwen3:8b"}]})");
    catalog.start();
    catalog.start();
    // Waiting for the pending timer as well as the answer matters: advancing the clock before the
    // next probe is scheduled would not bring it closer.
    ASSERT_TRUE(waitFor([&] { return catalog.ollamaRunning() && scheduler.pending() == 1; }));
    EXPECT_EQ(probes(), 1u);
    scheduler.advance(std::chrono::seconds(9));
    EXPECT_EQ(probes(), 1u);
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return probes() == 2 && scheduler.pending() == 1; }));
    // Stopping takes the scheduled probe away but keeps what the last one read, so a preferred
    // model can still be named.
    catalog.stop();
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_EQ(catalog.preferredLocalModel(), "qwen3:8b");
}

// A server that answered is told gone once two probes in a row miss (one
// late answer on a loaded machine is no outage), once however long it stays
// away, and told back at the next answer.
TEST_F(LLMCatalogTest, TheLogHearsTheServerGoneAfterTwoMissedProbesAndBackAtItsNextAnswer)
{
    // The lock lets lines be added from whichever thread logs while the test reads them. Both
    // variables are declared before the sink and so outlive it.
    std::mutex mutex;
    std::vector<std::string> lines;
    base::KIVLog::SinkScope sink([&](base::LogLevel level, std::string_view area, std::string_view message) {
        std::lock_guard lock(mutex);
        if (level != base::LogLevel::debug)
            lines.push_back(std::string(area) + ": " + std::string(message));
    });
    // Takes the lines and empties the list, so each check sees just what was logged since the last
    // one.
    auto heard = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    };
    tags(200, R"({"models":[]})");
    refresh();
    // Drops whatever the first answer logged; that answer is needed because only a server that has
    // answered can be told gone.
    heard();
    tags(500, "{}");
    refresh();
    EXPECT_EQ(heard(), std::vector<std::string> {}) << "one missed probe";
    refresh();
    auto gone = heard();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_TRUE(gone[0].starts_with("Ollama: the model server at 127.0.0.1:")) << gone[0];
    EXPECT_TRUE(gone[0].contains(" does not answer (the model list's probe: it answered HTTP 500)")) << gone[0];
    refresh();
    refresh();
    EXPECT_EQ(heard(), std::vector<std::string> {}) << "an outage is told once";
    tags(200, R"({"models":[]})");
    refresh();
    auto back = heard();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].contains(" answers again (the model list's probe found it;")) << back[0];
}

TEST_F(LLMCatalogTest, WakingAnAbsentServerAnswersNoAfterSixProbesAndARunningOneYesAtOnce)
{
    std::optional<bool> answer;
    catalog.wakeUp([&](bool running) { answer = running; });
    EXPECT_TRUE(catalog.lastWakeAttempt().has_value());
    // Each round advances one delay, then waits until that probe is counted and either the next is
    // scheduled or the answer is in. The check at the top shows that no answer comes before the
    // last probe.
    for (int probe = 1; probe <= LLMCatalog::kWakeProbes; ++probe) {
        EXPECT_FALSE(answer.has_value()) << probe;
        scheduler.advance(LLMCatalog::kWakeProbeDelay);
        ASSERT_TRUE(waitFor([&] { return probes() == static_cast<std::size_t>(probe) && (answer || scheduler.pending() == 1); }));
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_EQ(scheduler.pending(), 0u);

    tags(200, R"({"models":[]})");
    refresh();
    auto attempted = catalog.lastWakeAttempt();
    answer.reset();
    // Moves the clock on so that a new wake attempt would carry a different time; the unchanged
    // value below then shows that none was recorded for a running server.
    scheduler.advance(std::chrono::seconds(5));
    catalog.wakeUp([&](bool running) { answer = running; });
    // Checked without waiting: for a server known to run, the callback must have been called
    // before `wakeUp` returns.
    EXPECT_EQ(answer, true);
    EXPECT_EQ(catalog.lastWakeAttempt(), attempted);
}

TEST(ModelSwitchCoordinatorTest, ANewSuggestionReplacesThePendingOneAndEveryAppliedNoteIsNew)
{
    ModelSwitchCoordinator coordinator;
    int announced = 0;
    QObject::connect(&coordinator, &ModelSwitchCoordinator::pendingPromptChanged, [&] { ++announced; });
    chat::ModelSuggestion first { chat::ModelSuggestion::Decision::upgrade, "small", "large", "premium", "hard task", std::nullopt };
    auto second = first;
    // Only the decision differs, yet the second suggestion must take the first one's place and be
    // announced too, which makes two signals.
    second.decision = chat::ModelSuggestion::Decision::downgrade;
    coordinator.setPendingPrompt(first);
    coordinator.setPendingPrompt(second);
    EXPECT_EQ(coordinator.pendingPrompt(), second);
    EXPECT_EQ(announced, 2);

    // The random ids alone set the two notes apart; without them the second would compare equal to
    // the first.
    AppliedNote note { Uuid::random(), "large", "hard task" };
    AppliedNote again { Uuid::random(), "large", "hard task" };
    EXPECT_NE(note, again) << "the same switch twice still shows a second notice";
    coordinator.setRecentApplied(again);
    EXPECT_EQ(coordinator.recentApplied(), again);
}

} // namespace
} // namespace kiv::desktop::test
