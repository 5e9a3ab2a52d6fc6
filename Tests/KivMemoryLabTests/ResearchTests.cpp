// The knob search: the session's summary, the proposer's reading of model
// replies, the promotion gate, and the loop itself over fixture files with a
// stand-in local model, its receipt and every way a run ends.

#include "KivBase/Files.h"
#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/ResearchLoop.h"
#include "KivMemoryLab/ResearchProposer.h"
#include "KivMemoryLab/SandboxFixtures.h"
#include "LabTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

namespace kiv::memorylab {
namespace {

using kiv::test::ReceivedRequest;
using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;

ResearchHistoryEntry entry(std::string label, SandboxKnobs knobs, double recall5, double mrr, double latency)
{
    // Recall@1 is fixed at 0, which is why the prompts expected below print recall@1=0.000 for
    // every run.
    return { std::move(label), knobs, 0, recall5, mrr, latency };
}

TEST(ResearchSessionTest, AFreshSummaryLeavesOutWhatWasNotMeasured)
{
    ResearchSession session({ "/c.json", "/f.json", 10, 100, 2.0, "llama3.1:8b", 50 }, time::Clock::now());
    auto summary = session.summary();
    EXPECT_EQ(summary["phase"], "idle");
    EXPECT_EQ(summary["iterationsRun"], 0);
    EXPECT_EQ(summary["historyCount"], 0);
    EXPECT_EQ(summary["recent"], nlohmann::json::array());
    EXPECT_EQ(summary["id"], session.id.text());
    for (const auto* key : { "baseline", "best", "lastError", "promotedReceiptPath" })
        EXPECT_FALSE(summary.contains(key)) << key;

    // Of seven entries the summary keeps the last five, oldest first: e3 to e7.
    for (int at = 1; at <= 7; ++at)
        session.history.push_back(entry("e" + std::to_string(at), { 60, 1, 1, 3 }, 0, 0, 0));
    // Both strings are set but empty, and the summary treats them differently: the error is
    // dropped and the receipt path is kept.
    session.lastError = "";
    session.promotedReceiptPath = "";
    // The summary is a snapshot, so it has to be taken again after the session changed.
    summary = session.summary();
    ASSERT_EQ(summary["recent"].size(), 5u);
    EXPECT_EQ(summary["recent"][0]["label"], "e3");
    EXPECT_EQ(summary["recent"][4]["label"], "e7");
    // The JSON types must hold even for whole values: the multiplier stays an integer, while an
    // rrfK of 60 is still written as a float.
    EXPECT_TRUE(summary["recent"][0]["knobs"]["fetchMultiplier"].is_number_integer());
    EXPECT_TRUE(summary["recent"][0]["knobs"]["rrfK"].is_number_float());
    EXPECT_FALSE(summary.contains("lastError")) << "an empty last error is left out";
    EXPECT_TRUE(summary.contains("promotedReceiptPath"));
}

TEST(ResearchProposerTest, ARepliedSettingIsReadCheckedAndNeverClamped)
{
    // With knobs set, the text is the exact label expected; without them the reply must be
    // refused, and the text is a part of the error message.
    struct Case {
        std::string reply;
        std::optional<SandboxKnobs> knobs;
        std::string labelOrReason;
    };
    // Absent knobs take the defaults 60, 1, 1, 3. The string "75" reads as 75, but " 75" with its
    // leading space falls back to 60. The multiplier is rounded before its range is checked, so
    // 10.4 becomes 10 and passes while 10.5 becomes 11 and is refused. Keys are case-sensitive,
    // and a missing or empty label is built from the knobs.
    const std::vector<Case> cases {
        { "```json\n{\"rrfK\":30}\n```", SandboxKnobs { 30, 1, 1, 3 }, "rrfK30-v1.000-k1.000-f3" },
        { "Let me try this. {\"rrfK\": 80, \"fetchMultiplier\": 4} Hope it helps.", SandboxKnobs { 80, 1, 1, 4 }, "rrfK80-v1.000-k1.000-f4" },
        { R"({"rrfK":"75","fetchMultiplier":10.4,"label":"t1","rationale":"why"})", SandboxKnobs { 75, 1, 1, 10 }, "t1" },
        { R"({"rrfK":" 75","label":""})", SandboxKnobs { 60, 1, 1, 3 }, "rrfK60-v1.000-k1.000-f3" },
        { R"({"rrfK":5})", std::nullopt, "rrfK 5" },
        { R"({"rrfK":250})", std::nullopt, "rrfK 250" },
        { R"({"vectorWeight":4.5})", std::nullopt, "vectorWeight 4.5" },
        { R"({"fetchMultiplier":10.5})", std::nullopt, "fetchMultiplier 11" },
        { R"({"rrfk":30})", std::nullopt, "unknown key 'rrfk'" },
        { "I would lower rrfK a little.", std::nullopt, "no JSON object" },
        { "  \n ", std::nullopt, "no JSON object" },
        { "[1, 2]", std::nullopt, "no JSON object" },
        { "{not json}", std::nullopt, "not an object" },
    };
    for (const auto& [reply, knobs, labelOrReason] : cases) {
        auto proposal = ResearchProposer::parse(reply);
        if (knobs) {
            ASSERT_TRUE(proposal) << reply << ": " << proposal.error().message;
            EXPECT_EQ(proposal->knobs, *knobs) << reply;
            EXPECT_EQ(proposal->label, labelOrReason) << reply;
        } else {
            ASSERT_FALSE(proposal) << reply;
            EXPECT_NE(proposal.error().message.find(labelOrReason), std::string::npos) << proposal.error().message;
        }
    }
    EXPECT_EQ(ResearchProposer::parse(R"({"rationale":"one knob"})")->rationale, "one knob");

    ResearchSession session({}, time::Clock::now());
    session.history.push_back(entry("tried", { 30, 1, 1, 3 }, 0, 0, 0));
    // The stored entry is labelled "tried" and this proposal gets a label built from its knobs, so
    // the match is made on the knob values, with 30.0 equal to 30.
    auto repeated = ResearchProposer::unlessTried(*ResearchProposer::parse(R"({"rrfK":30.0})"), session);
    ASSERT_FALSE(repeated);
    EXPECT_NE(repeated.error().message.find("already scored"), std::string::npos);
    EXPECT_TRUE(ResearchProposer::unlessTried(*ResearchProposer::parse(R"({"rrfK":31})"), session));
}

TEST(ResearchProposerTest, ThePromptShowsTheBaselineAndTheLastEightRuns)
{
    // With neither a baseline nor history the prompt begins directly with the instruction; this
    // text is also the yardstick for the negative window below.
    auto bare = ResearchProposer::buildPrompt(std::nullopt, {}, 8);
    EXPECT_TRUE(bare.starts_with("Propose the NEXT knob configuration to try. Vary at most one knob from the most recent run. Stay within ranges:"));
    EXPECT_TRUE(bare.ends_with(R"("rationale": "<one sentence>"})"));

    std::vector<ResearchHistoryEntry> history;
    // Twelve runs with a window of eight leave out the first four, so the list begins at run5.
    for (int at = 1; at <= 12; ++at)
        history.push_back(entry("run" + std::to_string(at), { 60, 1.5, 1, 4 }, 0.5, 0.25, 1.5));
    auto prompt = ResearchProposer::buildPrompt(entry("baseline", { 60, 1, 1, 3 }, 0.6, 0.5, 10), history, 8);
    // The baseline is shown by its scores only, while each run also lists its knobs. Numbers have
    // three decimals except the multiplier, which is an integer.
    EXPECT_TRUE(prompt.starts_with("Baseline (production retriever):\n  recall@1=0.000 recall@5=0.600 mrr=0.500 latencyMs=10.000\n\n"
                                   "Recent variant runs (oldest → newest):\n"
                                   "  - label=run5 knobs={rrfK=60.000, vectorWeight=1.500, keywordWeight=1.000, fetchMultiplier=4} → "
                                   "recall@1=0.000, recall@5=0.500, mrr=0.250, latencyMs=1.500\n"))
        << prompt;
    // The space after the label makes the search match a whole label and not the start of a longer
    // one.
    EXPECT_EQ(prompt.find("label=run4 "), std::string::npos);
    EXPECT_NE(prompt.find("label=run12 "), std::string::npos);
    // The history holds twelve runs here, so a negative count must be treated as zero and not wrap
    // into a huge one.
    EXPECT_EQ(ResearchProposer::buildPrompt(std::nullopt, history, -3), bare) << "a negative window shows none";
}

TEST(ResearchGateTest, RecallAndMRRMustRiseByAFifthOfATenthWhileLatencyStaysWithinAFifth)
{
    const auto reference = entry("baseline", {}, 0.60, 0.50, 10);
    struct Case {
        double recall5, mrr, latency;
        bool passes;
    };
    // Against recall 0.60, MRR 0.50 and latency 10 the limits are 0.63, 0.525 and 12. The first
    // case sits exactly on all three and passes, so the bounds are inclusive. Each failing case
    // misses just one of them.
    const std::vector<Case> cases {
        { 0.63, 0.525, 12.0, true },  // +5 %, +5 %, +20 %
        { 0.63, 0.52, 12.0, false },  // MRR +4 %
        { 0.70, 0.60, 12.1, false },  // latency +21 %
        { 0.70, 0.60, 5.0, true },
        { 0.62, 0.60, 10.0, false },  // recall@5 +3.3 %
    };
    for (const auto& [recall5, mrr, latency, passes] : cases)
        EXPECT_EQ(ResearchLoop::beatsGate(entry("c", {}, recall5, mrr, latency), reference), passes) << recall5 << " " << mrr << " " << latency;
    EXPECT_FALSE(ResearchLoop::beatsGate(entry("c", {}, 1, 1, 1), std::nullopt)) << "no reference";
    // A zero reference has no ratio to rise by, yet a gain over it passes as long as latency
    // holds: 12 against 10 is just within the fifth.
    EXPECT_TRUE(ResearchLoop::beatsGate(entry("c", {}, 0.1, 0.1, 12), entry("zero", {}, 0, 0, 10)));
    // A fifth above a latency of 0 is still 0, so even 0.001 is too slow.
    EXPECT_FALSE(ResearchLoop::beatsGate(entry("c", {}, 0.1, 0.1, 0.001), entry("zero", {}, 0, 0, 0)));
}

// A scheduler advanced by hand that says when a pause begins.
class WatchedScheduler final : public Scheduler {
public:
    // The tests here never advance this clock, so a pause cannot run out by itself and only a stop
    // can end it.
    TimePoint now() const override { return manual.now(); }
    ScheduledCall schedule(Delay delay, Task task) override
    {
        // The call is handed on before it is counted, so a test woken by the count finds it
        // already pending. It also happens before the lock is taken, which keeps this mutex out of
        // the inner scheduler.
        auto call = manual.schedule(delay, std::move(task));
        std::lock_guard lock(mutex);
        ++scheduled;
        changed.notify_all();
        return call;
    }
    // The count is of all pauses scheduled so far, not of those still pending. The 20 seconds only
    // bound a hang, in which case the result is false.
    bool waitForPauses(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return scheduled >= count; });
    }

    ManualScheduler manual;
    std::mutex mutex;
    std::condition_variable changed;
    int scheduled { 0 };
};

// Three memories answered by their words only: each question's own vector
// belongs to a decoy with a lower id, so with the default knobs the decoy
// ties the answer and comes first, while with the vector ranking weighed
// at 0 the answer does.
struct ResearchLoopTest : testing::Test {
    // Declared first because the two paths below are built from its layout, and members are
    // initialised in order of declaration.
    test::LiveMemory live;
    TestHttpServer ollama;
    std::shared_ptr<WatchedScheduler> scheduler = std::make_shared<WatchedScheduler>();
    std::string corpusPath { live.layout.corporaDirectory() + "/words.json" };
    std::string fixturesPath { live.layout.fixturesDirectory() + "/words.json" };
    std::mutex storedMutex;
    std::condition_variable stored;
    // Every stored state is kept, not just the latest, so a test cannot miss one that passed
    // before it began to wait.
    std::vector<ResearchSession> stores;
    // Declared last so that it is destroyed first, while the memory, the server and the mutex its
    // callback locks still exist.
    std::unique_ptr<ResearchLoop> loop;

    void SetUp() override
    {
        const std::vector<std::string> questions { "dentist alvarez harbour", "bakery rye saturdays", "miso radiator winter" };
        MemoryEvalCorpus corpus { "words", "1", {} };
        SandboxFixtureSet fixtures { "words", "1", {} };
        for (std::size_t at = 0; at < questions.size(); ++at) {
            // The decoy gets the question's own vector and the answer the exact opposite, so the
            // vector ranking favours the decoy as strongly as it can.
            auto vector = *live.index->embedQuery(questions[at]);
            auto opposite = vector;
            for (auto& value : opposite)
                value = -value;
            // Question 0 has decoy 1 and answer 11, question 2 has decoy 3 and answer 13: every
            // decoy id is below every answer id, which is what settles the tie.
            const auto decoy = static_cast<std::int64_t>(at + 1);
            const auto answer = static_cast<std::int64_t>(at + 11);
            // The decoy shares no word with any question, so the keyword ranking finds only the
            // answer, whose text is the question itself.
            fixtures.fixtures.push_back({ decoy, "unrelated decoy number " + std::to_string(at), vector });
            fixtures.fixtures.push_back({ answer, questions[at], opposite });
            corpus.cases.push_back({ "q" + std::to_string(at), std::nullopt, questions[at], { answer } });
        }
        ASSERT_TRUE(writeLabJson(corpusPath, toJson(corpus)));
        ASSERT_TRUE(writeLabJson(fixturesPath, toJson(fixtures)));
        // A start probes the model list first, so without this answer no test could begin a run.
        test::answerTags(ollama);
        makeLoop();
    }

    // May be called again by a test to replace the loop from SetUp with one on another clock; do
    // so before starting a run.
    void makeLoop(std::chrono::milliseconds chatTimeout = std::chrono::seconds(180),
        std::function<std::chrono::steady_clock::time_point()> clock = {})
    {
        // Every retrieval takes exactly one millisecond, so latency never decides the gate.
        auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
        // The counter is shared through a pointer because a std::function may be copied, and each
        // copy must go on with the same count.
        if (!clock)
            clock = [ticks] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ticks->fetch_add(1))); };
        loop = std::make_unique<ResearchLoop>(ResearchLoop::Services {
            .memory = live.lab(),
            .layout = live.layout,
            .ollamaBaseURL = ollama.baseUrl(),
            .chatTimeout = chatTimeout,
            .scheduler = scheduler,
            .onStored =
                [this](const ResearchSession& session) {
                    // The loop calls this from its own thread while the test waits, so the list is
                    // only touched under the lock.
                    std::lock_guard lock(storedMutex);
                    stores.push_back(session);
                    stored.notify_all();
                },
            .evaluationClock = std::move(clock),
        });
    }

    ResearchConfig config(double pause = 0, std::int64_t maxIterations = 100, std::int64_t staleCutoff = 50)
    {
        // The 1 limits each question to one result. Without it the answer, tied in second place,
        // would still count for recall@5 and the baseline could not be 0.
        return { corpusPath, fixturesPath, 1, maxIterations, pause, "llama3.1:8b", staleCutoff };
    }

    // The model proposes these replies in turn, the last one ever after.
    void propose(std::vector<std::string> replies)
    {
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        ollama.handle("POST", "/api/chat", [replies = std::move(replies), next](const ReceivedRequest&) {
            // Two replies and three calls give positions 0, 1, 1. The list must not be empty,
            // since size() - 1 would then wrap around.
            auto at = std::min(next->fetch_add(1), replies.size() - 1);
            return test::chatReply(replies[at]);
        });
    }

    // Searches everything stored so far and returns the first match, so a test that starts a
    // second run must clear the list or it gets the first run's end back. After 20 seconds it
    // fails the test and returns a blank session.
    ResearchSession waitForStore(const std::function<bool(const ResearchSession&)>& reached)
    {
        std::unique_lock lock(storedMutex);
        bool found = stored.wait_for(lock, std::chrono::seconds(20), [&] { return std::ranges::any_of(stores, reached); });
        EXPECT_TRUE(found);
        return found ? *std::ranges::find_if(stores, reached) : ResearchSession({}, {});
    }

    // Any phase but running counts, so callers still have to check whether the run finished or was
    // stopped.
    static bool ended(const ResearchSession& session) { return session.phase != ResearchPhase::running; }
};

TEST_F(ResearchLoopTest, ASettingThatClearsTheGateIsRecordedWithAReceipt)
{
    // Three iterations follow: the first clears the gate, the second scores rrfK 61, and the third
    // proposes 61 again and is refused, though it still counts as an iteration.
    propose({ R"({"vectorWeight": 0, "label": "words-only", "rationale": "the words carry it"})", R"({"rrfK": 61})" });
    auto started = loop->start(config(0, 3, 50));
    EXPECT_EQ(started["phase"], "running");

    auto finished = waitForStore(ended);
    EXPECT_EQ(finished.phase, ResearchPhase::finished);
    EXPECT_EQ(finished.iterationsRun, 3);
    ASSERT_TRUE(finished.baseline);
    EXPECT_EQ(finished.baseline->recall5, 0.0) << "the decoys win with the default knobs";
    ASSERT_TRUE(finished.productionBaseline);
    ASSERT_TRUE(finished.bestSoFar);
    // The later run with rrfK 61 keeps the default weights, so the decoys win again and it does
    // not replace the best.
    EXPECT_EQ(finished.bestSoFar->label, "words-only");
    EXPECT_EQ(finished.bestSoFar->recall5, 1.0);
    ASSERT_TRUE(finished.promotedReceiptPath);
    EXPECT_TRUE(finished.promotedReceiptPath->starts_with(live.layout.receiptsDirectory() + "/")) << *finished.promotedReceiptPath;

    auto receipt = nlohmann::json::parse(*base::readFile(*finished.promotedReceiptPath));
    EXPECT_EQ(receipt["kind"], "memory-retriever-knobs");
    EXPECT_EQ(receipt["schemaVersion"], "1");
    EXPECT_EQ(receipt["sessionId"], finished.id.text());
    // The reply named only vectorWeight; the receipt must record the complete setting, with the
    // defaults filled in.
    EXPECT_EQ(receipt["winner"]["knobs"], (nlohmann::json { { "rrfK", 60.0 }, { "vectorWeight", 0.0 }, { "keywordWeight", 1.0 }, { "fetchMultiplier", 3 } }));
    EXPECT_EQ(receipt["baseline"]["recall5"], 0.0);
    EXPECT_FALSE(receipt["baseline"].contains("knobs"));
    EXPECT_EQ(receipt["fixturesPath"], fixturesPath);

    auto summary = loop->currentSummary();
    EXPECT_EQ(summary["best"]["label"], "words-only");
    EXPECT_EQ(summary["historyCount"], 2) << "the repeat of rrfK 61 was refused";
    // The live knobs are another service's: the loop wrote nothing beside the receipt.
    EXPECT_FALSE(std::filesystem::exists(live.layout.support + "/memory-retriever-config.json"));

    // The last request is looked at, so these options are shown to hold beyond the first call.
    auto sent = nlohmann::json::parse(ollama.requests().back().body);
    EXPECT_EQ(sent["options"], (nlohmann::json { { "num_ctx", 8192 }, { "temperature", 0.4 } }));
    EXPECT_EQ(sent["messages"][0]["content"], ResearchProposer::systemPrompt());
}

TEST_F(ResearchLoopTest, ARunEndsAtItsStaleCutoffOrItsIterationLimit)
{
    // The first proposal is scored without beating anything and the next 49 are refused as
    // repeats. Both kinds add to the stale streak, which reaches 50 well before the limit of 100
    // iterations.
    propose({ R"({"rrfK": 30})" });
    loop->start(config());
    auto stale = waitForStore(ended);
    EXPECT_EQ(stale.phase, ResearchPhase::finished);
    // Reaching the cutoff leaves its reason in lastError although the phase is finished, so a set
    // lastError alone does not mean that the run failed.
    EXPECT_EQ(stale.lastError, "stale streak hit cutoff (50) — corpus may be saturated");
    EXPECT_EQ(stale.iterationsRun, 50);
    EXPECT_EQ(stale.history.size(), 1u) << "the repeats were refused, not scored again";
    // Joined before the list is cleared, so that no late store of this run can land among those of
    // the next.
    loop->join();

    // A new setting every time, none better: the limit of 100 ends the run.
    auto next = std::make_shared<std::atomic<int>>(0);
    ollama.handle("POST", "/api/chat", [next](const ReceivedRequest&) {
        // The values run from 20 to 119 over the hundred calls, so none is refused as a repeat.
        return test::chatReply(R"({"rrfK": )" + std::to_string(20 + next->fetch_add(1)) + "}");
    });
    {
        // Without this the wait below would find the first run's ended session at once.
        std::lock_guard lock(storedMutex);
        stores.clear();
    }
    // The cutoff of 1000 lies far above the limit of 100, so only the limit can end this run.
    auto restarted = loop->start(config(0, 100, 1000));
    EXPECT_NE(restarted["id"], stale.id.text());
    auto limited = waitForStore(ended);
    EXPECT_EQ(limited.phase, ResearchPhase::finished);
    EXPECT_EQ(limited.iterationsRun, 100);
    EXPECT_EQ(limited.lastError, std::nullopt);
}

TEST_F(ResearchLoopTest, AStopEndsThePauseAndAHeldModelCallAtOnce)
{
    // Before any start both calls answer with a note and the idle phase instead of an error.
    EXPECT_EQ(loop->stop(), (nlohmann::json { { "phase", "idle" }, { "note", "nothing to stop" } }));
    EXPECT_EQ(loop->currentSummary(), (nlohmann::json { { "phase", "idle" }, { "note", "no active session" } }));

    propose({ R"({"rrfK": 30})" });
    auto first = loop->start(config(2.0));
    EXPECT_EQ(loop->start(config(2.0))["id"], first["id"]) << "a start while running returns the running session";
    // The pause comes after an iteration, so once it has begun exactly one iteration is complete,
    // as checked after the stop.
    ASSERT_TRUE(scheduler->waitForPauses(1));
    EXPECT_EQ(scheduler->manual.pending(), 1u) << "waiting the two seconds";
    auto stopped = loop->stop();
    // Nothing moves the manual clock, so this join returns only if the stop woke the pause.
    loop->join();
    EXPECT_EQ(stopped["phase"], "stopped");
    EXPECT_EQ(loop->currentSummary()["phase"], "stopped");
    EXPECT_EQ(loop->currentSummary()["iterationsRun"], 1);

    // The model holds its answer: the stop cancels the request instead of waiting it out.
    std::mutex mutex;
    std::condition_variable asked;
    bool arrived = false;
    ollama.handle("POST", "/api/chat", [&](const ReceivedRequest&) {
        std::lock_guard lock(mutex);
        arrived = true;
        asked.notify_all();
        auto held = test::chatReply(R"({"rrfK": 40})");
        held.ending = ReplyEnding::stall;
        return held;
    });
    loop->start(config(0));
    {
        std::unique_lock lock(mutex);
        // The stop must come after the request has arrived; an earlier one could end the run
        // before the call and would show nothing about cancelling it.
        ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(20), [&] { return arrived; }));
    }
    EXPECT_EQ(loop->stop()["phase"], "stopped");
    // The handler refers to locals of this test, so the loop has to be done with its requests
    // before they go out of scope.
    loop->join();
    EXPECT_EQ(loop->currentSummary()["iterationsRun"], 0) << "the cancelled call was not counted";
}

// The clock of a large evaluation, read twice a question: each run's thread
// is held at its hundredth question until the test lets it go, and the most
// questions any run reached is kept.
struct HeldEvaluationClock {
    static constexpr int kHeldAtRead = 200;
    // Only a bound against a hang: the run's thread is of low priority and
    // loads ten thousand cases first, which on a loaded machine takes a while.
    static constexpr std::chrono::seconds kHangBound { 180 };
    // Guards all the members below, which the runs' threads and the test both use.
    std::mutex mutex;
    std::condition_variable changed;
    // Holds are numbered 1, 2, 3 in the order the threads arrive, and hold n ends once there have
    // been n releases. The second release therefore frees the second run and leaves a third one
    // waiting.
    int holds { 0 };
    int releases { 0 };
    // The holds whose thread waits right now.
    std::set<int> waiting;
    int mostReads { 0 };
    std::int64_t ticks { 0 };

    std::chrono::steady_clock::time_point read()
    {
        // Counted per thread, which separates the runs because each has a thread of its own. An
        // old run and a new one can overlap without adding to each other's count.
        thread_local int reads = 0;
        std::unique_lock lock(mutex);
        mostReads = std::max(mostReads, ++reads);
        // Equality, not a lower bound, so each thread is held once and runs freely afterwards.
        if (reads == kHeldAtRead) {
            const int hold = ++holds;
            waiting.insert(hold);
            changed.notify_all();
            // Waiting gives up the lock, so the test can ask for the state and another run can
            // read the clock meanwhile.
            changed.wait_for(lock, kHangBound, [&] { return releases >= hold; });
            waiting.erase(hold);
        }
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ticks++));
    }
    // Holds are never taken back, so this stays true after a release; stillHeld is the one that
    // tells whether a thread is waiting now.
    bool waitForHolds(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangBound, [&] { return holds >= count; });
    }
    // Releases are counted, so one given early is not lost: the matching hold would then pass
    // without stopping.
    void release()
    {
        std::lock_guard lock(mutex);
        ++releases;
        changed.notify_all();
    }
    int reached()
    {
        std::lock_guard lock(mutex);
        return mostReads;
    }
    bool stillHeld(int hold)
    {
        std::lock_guard lock(mutex);
        return waiting.contains(hold);
    }
};

// Ten thousand questions: a stop, and a new start after one, end the run
// being evaluated at its next question instead of at the corpus's end. A
// new start does not wait for an old run caught in a step that cannot see
// the stop (here the clock read the test holds); join waits for both.
TEST_F(ResearchLoopTest, AStopOrANewStartEndsALargeEvaluationAtItsNextQuestion)
{
    // This is the most a corpus may hold, so the file still loads.
    constexpr std::size_t kQuestions = 10'000;
    auto small = *MemoryEvalCorpus::load(corpusPath);
    MemoryEvalCorpus large { "large", "1", {} };
    for (std::size_t at = 0; at < kQuestions; ++at) {
        // The three small questions are repeated in turn under new ids: number 4 is a copy of
        // question 1, renamed q4.
        auto question = small.cases[at % small.cases.size()];
        question.id = "q" + std::to_string(at);
        large.cases.push_back(std::move(question));
    }
    const auto largePath = live.layout.corporaDirectory() + "/large.json";
    ASSERT_TRUE(writeLabJson(largePath, toJson(large)));
    auto clock = std::make_shared<HeldEvaluationClock>();
    // The lambda holds the clock through a shared pointer, so it lives as long as any run that may
    // still read it.
    makeLoop(std::chrono::seconds(180), [clock] { return clock->read(); });
    propose({ R"({"rrfK": 30})" });
    auto largeRun = config();
    largeRun.corpusPath = largePath;

    loop->start(largeRun);
    ASSERT_TRUE(clock->waitForHolds(1)) << "the production baseline is under way";
    // The run's thread is stuck in the clock read at this point, so the stop has to return without
    // waiting for it.
    EXPECT_EQ(loop->stop()["phase"], "stopped");
    // Released only after the stop. The other way round the run could go through many questions
    // before it saw the stop.
    clock->release();
    loop->join();
    // After the held read at most one more question may read the clock twice, giving 202; the
    // whole corpus would take 20000 reads.
    EXPECT_LE(clock->reached(), HeldEvaluationClock::kHeldAtRead + 2) << "the run ended at the question after the stop";
    EXPECT_EQ(loop->currentSummary()["phase"], "stopped");

    auto second = loop->start(largeRun);
    ASSERT_TRUE(clock->waitForHolds(2));
    loop->stop();
    // The second run is still held here, so a start that joined it first would hang until the
    // clock's bound ran out.
    auto third = loop->start(largeRun);
    EXPECT_EQ(third["phase"], "running");
    EXPECT_NE(third["id"], second["id"]);
    EXPECT_TRUE(clock->stillHeld(2)) << "the start came back while the old run was still held";
    // This is the second release, so it frees the second run only; the third will wait at its own
    // hundredth question.
    clock->release();
    EXPECT_LE(clock->reached(), HeldEvaluationClock::kHeldAtRead + 2) << "the old run ended at its next question";
    ASSERT_TRUE(clock->waitForHolds(3));
    // The same order as before: stop, release, then join, since a join before the release would
    // wait on a held thread.
    loop->stop();
    clock->release();
    loop->join();
    EXPECT_LE(clock->reached(), HeldEvaluationClock::kHeldAtRead + 2);
}

TEST_F(ResearchLoopTest, AStartNeedsTheModelServerAndBothFiles)
{
    // A missing file is reported by the start itself, as an error summary that names the path, and
    // not later by a run.
    auto missing = loop->start({ live.dir.file("none.json"), fixturesPath, 10, 100, 2, "m", 50 });
    EXPECT_EQ(missing, (nlohmann::json { { "phase", "error" }, { "error", "corpus not found: " + live.dir.file("none.json") } }));
    EXPECT_EQ(loop->start({ corpusPath, live.dir.file("gone.json"), 10, 100, 2, "m", 50 })["error"], "fixtures not found: " + live.dir.file("gone.json"));

    // Replaces the healthy model list from SetUp, with both files in place, so the probe alone
    // decides.
    ollama.reply("GET", "/api/tags", { 500, {}, "" });
    EXPECT_EQ(loop->start(config())["error"], "ollama unreachable at " + ollama.baseUrl() + " — research loop requires a local model");
    EXPECT_EQ(loop->currentSummary()["phase"], "idle") << "no session was made";

    test::answerTags(ollama);
    // Cut to three bytes the corpus still exists, so the start accepts it and the failure comes
    // only when the run loads it for the baseline.
    std::filesystem::resize_file(corpusPath, 3);
    propose({ R"({"rrfK": 30})" });
    loop->start(config());
    auto failed = waitForStore(ended);
    // A failed baseline ends as stopped, not finished, and lastError carries the cause.
    EXPECT_EQ(failed.phase, ResearchPhase::stopped);
    ASSERT_TRUE(failed.lastError);
    EXPECT_TRUE(failed.lastError->starts_with("baseline failed: ")) << *failed.lastError;
}

} // namespace
} // namespace kiv::memorylab
