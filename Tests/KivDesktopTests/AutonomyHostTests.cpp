// The autonomy host with recording stand-ins for the loops of other
// subsystems and the timing seam advanced by hand: the prompt of a task, how
// the harness outcome's kind decides the task's, what boot starts under each
// switch and what shutdown stops.

#include "KivBase/KIVLog.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Hosts/AutonomyHost.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace kiv::desktop::test {
namespace {

// An empty context and std::nullopt are different inputs here, so callers spell out which one they
// mean; the table below checks both.
AgentTask task(std::string title, std::string description, std::optional<std::string> context)
{
    AgentTask made;
    made.title = std::move(title);
    made.description = std::move(description);
    made.context = std::move(context);
    return made;
}

TEST(AutonomyPromptTest, TitleThenDescriptionThenThePriorStepResult)
{
    // Each part is set off by a blank line, and an empty part drops out together with its
    // separator. So an empty description goes straight from "# T" to the prior step block, and an
    // empty context adds no heading, just as a missing one does.
    struct Case {
        AgentTask task;
        std::string expected;
    };
    const std::vector<Case> cases {
        { task("T", "", std::nullopt), "# T" },
        { task("T", "", "ctx"), "# T\n\n## Prior step result\nctx" },
        { task("T", "do it", ""), "# T\n\ndo it" },
        { task("T", "do it", "ctx"), "# T\n\ndo it\n\n## Prior step result\nctx" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(assemblePrompt(testCase.task), testCase.expected);
}

// One journal is shared by all the recording types, so a single vector holds the order of calls
// across different loops and a test can compare it whole. It has no lock of its own.
struct Journal {
    std::vector<std::string> events;
    void note(std::string event) { events.push_back(std::move(event)); }
};

// Holds the journal by reference, as the other recorders do, so the journal must outlive the loop.
// The fixture owns the journal and each host is a local of its test body, which destroys the host
// first.
struct RecordingLoop : ProactiveAgentLoop {
    Journal& journal;
    explicit RecordingLoop(Journal& j) : journal(j) { }
    void start() override { journal.note("proactive start"); }
    void stop() override { journal.note("proactive stop"); }
};
struct RecordingResearcher : Researcher {
    Journal& journal;
    std::string name;
    RecordingResearcher(Journal& j, std::string n) : journal(j), name(std::move(n)) { }
    // The source comes from the host, so an event such as "auto scheduled" shows both which
    // researcher ran and what triggered it.
    void runCycle(std::string_view source) override { journal.note(name + " " + std::string(source)); }
};
struct RecordingStore : ResearchProposalStore {
    Journal& journal;
    explicit RecordingStore(Journal& j) : journal(j) { }
    void initialize() override { journal.note("proposals open"); }
};
struct RecordingDistillation : DistillationJob {
    Journal& journal;
    explicit RecordingDistillation(Journal& j) : journal(j) { }
    void start() override { journal.note("distillation"); }
};
struct RecordingTriage : TriageLoop {
    Journal& journal;
    explicit RecordingTriage(Journal& j) : journal(j) { }
    void start() override { journal.note("triage start"); }
    void stop() override { journal.note("triage stop"); }
};
// Answers each prompt with the next scripted outcome; a followed task ends
// with its own.
struct ScriptedHarness : CodingHarness {
    using Kind = brain::HarnessOutcome::Kind;
    // Consumed from the front, one for each runAndWait call, so a test must refill it before the
    // next scripted run.
    std::vector<brain::HarnessOutcome> answers;
    std::map<std::string, brain::HarnessOutcome> followed;
    brain::HarnessOutcome runAndWait(const std::string& prompt, const std::string& caller, const std::optional<std::string>&, std::chrono::seconds wait,
        std::stop_token) override
    {
        // With nothing scripted, the answer echoes the prompt, the caller and the wait in seconds,
        // which lets a test check the arguments the host passed by comparing one string.
        if (answers.empty())
            return brain::HarnessOutcome::answered(prompt + " by " + caller + " within " + std::to_string(wait.count()), "TASK-1");
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::optional<brain::HarnessOutcome> follow(const std::string& taskID, std::stop_token) override
    {
        // An unknown ID gives nullopt, which stands for a task that never reached an outcome. A
        // known one is copied out and stays in the map, so it can be followed again.
        auto found = followed.find(taskID);
        return found == followed.end() ? std::nullopt : std::optional(found->second);
    }
};

class AutonomyHostTest : public ::testing::Test {
protected:
    std::unique_ptr<AutonomyHost> makeHost(std::vector<std::string> switchesOn)
    {
        // The switches go through a settings file in the fixture's temporary directory, so a test
        // neither reads nor changes the settings of the person running it.
        defaults::UserDefaults settings(home.path() + "/settings.json");
        for (const auto& key : switchesOn)
            (void)settings.setBool(key, true);
        AutonomyServices services;
        // The setup is kept so that tests can call the callbacks the host hands to its loop. The
        // lambda captures the fixture, so the host must not outlive it.
        services.makeProactiveAgent = [this](ProactiveAgentSetup setup) {
            this->setup = setup;
            return std::make_shared<RecordingLoop>(journal);
        };
        services.proposalStore = std::make_shared<RecordingStore>(journal);
        services.autoResearcher = std::make_shared<RecordingResearcher>(journal, "auto");
        services.modResearcher = std::make_shared<RecordingResearcher>(journal, "mod");
        // Shared with the fixture, so a test can script answers after the host has been built.
        services.harness = harness;
        services.distillation = std::make_shared<RecordingDistillation>(journal);
        services.triage = std::make_shared<RecordingTriage>(journal);
        return std::make_unique<AutonomyHost>(AutonomyHost::Dependencies { .settings = settings, .scheduler = &scheduler, .services = services, .brain = nullptr });
    }

    // Boots the host and returns only its info and debug lines from the "Autonomy" subsystem, each
    // prefixed with its level. Other levels and subsystems are dropped, so they do not affect the
    // line counts.
    std::vector<std::string> bootLines(AutonomyHost& host)
    {
        std::vector<std::string> lines;
        std::mutex mutex;
        // Declared after the vector and the mutex it captures by reference, so the sink is removed
        // before either is destroyed.
        base::KIVLog::SinkScope sink([&](base::LogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(mutex);
            if ((level == base::LogLevel::info || level == base::LogLevel::debug) && subsystem == "Autonomy")
                lines.emplace_back(std::string(level == base::LogLevel::info ? "INFO " : "DEBUG ") + std::string(message));
        });
        host.boot();
        return lines;
    }

    kiv::test::TempDir home;
    ManualScheduler scheduler;
    Journal journal;
    ProactiveAgentSetup setup;
    std::shared_ptr<ScriptedHarness> harness { std::make_shared<ScriptedHarness>() };
};

TEST_F(AutonomyHostTest, WithNoSwitchesBootStartsTheResearchScheduleAndDistillationAndSaysHowToStartTheRest)
{
    auto host = makeHost({});
    auto lines = bootLines(*host);
    // What started is the host's own bookkeeping; the loops left off are
    // one line for the person, with the switch of each.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "DEBUG Autonomy host booting");
    EXPECT_EQ(lines[1], "DEBUG AutoResearcher scheduler online");
    EXPECT_EQ(lines[2], "DEBUG ZuZ distillation cron registered");
    EXPECT_TRUE(lines[3].starts_with("INFO Off until switched on: ")) << lines[3];
    for (const auto* named : { "the proactive agent (\"proactiveAgentEnabled\")", "the module improver (\"modResearcherEnabled\")",
             "the Immune triage loop (\"drevnEnabled\")", "Set its key to true in " })
        EXPECT_NE(lines[3].find(named), std::string::npos) << named << " missing from " << lines[3];
    // No research event yet: boot only schedules the cycle, and the first one waits for the clock.
    EXPECT_EQ(journal.events, (std::vector<std::string> { "proposals open", "distillation" }));
    EXPECT_TRUE(bootLines(*host).empty()) << "a second boot writes and starts nothing";

    // One second short of the first cycle, so the journal still holds just the two boot events.
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_EQ(journal.events.size(), 2u);
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(journal.events.back(), "auto scheduled");
    // The clock now stands at 7260 s. Cycles at 60, 3660 and 7260 s make three, so the one due
    // exactly at the end of the advance counts too.
    scheduler.advance(std::chrono::hours(2));
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "auto scheduled"), 3);
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "mod scheduled"), 0);

    host->shutdown();
    // No timer is left that could call into the host after it is gone.
    EXPECT_EQ(scheduler.pending(), 0u);
    // Both loops are told to stop although their switches were off and neither was started, so
    // stop must tolerate a loop that never ran.
    EXPECT_EQ(journal.events.back(), "triage stop");
    EXPECT_EQ(journal.events[journal.events.size() - 2], "proactive stop");
}

TEST_F(AutonomyHostTest, SwitchesStartTheProactiveAgentTheModResearcherAndTheTriageLoop)
{
    auto host = makeHost({ "proactiveAgentEnabled", "modResearcherEnabled", "drevnEnabled" });
    auto lines = bootLines(*host);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO ModResearcher scheduler online"), lines.end());
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.find("Off until switched on") != std::string::npos; }), 0);
    EXPECT_EQ(journal.events, (std::vector<std::string> { "proposals open", "proactive start", "distillation", "triage start" }));
    // The automatic researcher's first cycle falls at 60 s, so the module researcher being last
    // shows that its own cycle came later, by 90 s.
    scheduler.advance(std::chrono::seconds(90));
    EXPECT_EQ(journal.events.back(), "mod scheduled");

    // The loop serves the lead agent while no registry is there, and runs
    // tasks through the harness with the assembled prompt.
    ASSERT_TRUE(setup.agentIDs && setup.executeTask);
    EXPECT_EQ(setup.agentIDs(), std::vector<std::string> { "vello" });
    // The 1800 is the harness wait in seconds, half an hour, while the whole task may take 14400
    // s, or four hours.
    EXPECT_EQ(setup.executeTask(task("T", "", std::nullopt), "vello", {}), (ProactiveTaskOutcome { true, "# T by vello within 1800" }));
    EXPECT_EQ(setup.checkInterval, std::chrono::seconds(60));
    EXPECT_EQ(setup.maxTaskDuration, std::chrono::seconds(14400));
}

TEST_F(AutonomyHostTest, TheOutcomeKindDecidesAndAnEndedWindowIsFollowedToTheEnd)
{
    using Kind = brain::HarnessOutcome::Kind;
    auto host = makeHost({});
    // An empty followed means the harness knows no later outcome for the task; an empty expected
    // means executeTask returns no outcome at all, which is distinct from a failure.
    struct Case {
        const char* what;
        brain::HarnessOutcome answer;
        std::optional<brain::HarnessOutcome> followed;
        std::optional<ProactiveTaskOutcome> expected;
    };
    using Outcome = brain::HarnessOutcome;
    // Builds the expected text with the same helper and default next step as the brain code, so
    // rewording that advice does not break these cases.
    const auto failedWith = [](std::string cause) { return brain::joinedSentences(cause, brain::agentfailure::defaultNextStep); };
    // The first case answers with text that reads like an error and still succeeds, since the kind
    // decides and the text is not parsed. The under-way cases carry a task ID, and their own text
    // never becomes the result.
    const std::vector<Case> cases {
        { "answered", Outcome::answered("[Zuraziru Error: looks like an error, is an answer]", "A"), std::nullopt,
            ProactiveTaskOutcome { true, "[Zuraziru Error: looks like an error, is an answer]" } },
        { "forwarded", Outcome::answered("done", std::nullopt, Kind::forwarded), std::nullopt, ProactiveTaskOutcome { true, "done" } },
        { "failed", Outcome::failed("no agent", "B"), std::nullopt, ProactiveTaskOutcome { false, failedWith("no agent") } },
        { "still running, then done", Outcome::underWay(Kind::stillRunning, "[Zuraziru task is still running ...]", "C"), Outcome::answered("late answer", "C"),
            ProactiveTaskOutcome { true, "late answer" } },
        { "window ended, then failed", Outcome::underWay(Kind::windowEnded, "[Zuraziru task wait window ended after 1800s. ...]", "D"),
            Outcome::failed("crashed", "D"), ProactiveTaskOutcome { false, failedWith("crashed") } },
        { "a duplicate follows the task it names", Outcome::underWay(Kind::duplicateInFlight, "already queued", "E"), Outcome::answered("shared", "E"),
            ProactiveTaskOutcome { true, "shared" } },
        { "still queued at quit", Outcome::underWay(Kind::stillQueued, "[Zuraziru task is queued ...]", "F"), std::nullopt, std::nullopt },
    };
    for (const auto& each : cases) {
        // Replaced for each case, so an answer left unused by one cannot leak into the next.
        harness->answers = { each.answer };
        harness->followed.clear();
        // Reads the task ID without a check, so a case with a followed outcome must have an answer
        // that carries an ID.
        if (each.followed)
            harness->followed.emplace(*each.answer.taskID(), *each.followed);
        // The host was never booted here: running a task needs only the harness.
        EXPECT_EQ(host->executeTask(task("T", "", std::nullopt), "vello"), each.expected) << each.what;
    }
}

TEST(AutonomyHostDefaultsTest, WithoutItsServicesTheHarnessAnswerIsAFailureAndShutdownBeforeBootIsHarmless)
{
    // Default built, with no harness to ask. The task still gets a definite failure instead of the
    // empty result that marks an unfinished one.
    AutonomyHost host;
    auto outcome = host.executeTask(task("T", "", std::nullopt), "vello");
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    host.shutdown();
    EXPECT_FALSE(host.booted());
}

} // namespace
} // namespace kiv::desktop::test
