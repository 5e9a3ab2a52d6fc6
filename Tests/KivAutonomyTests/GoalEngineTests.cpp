/*
 * Follows goals from a hypothesis to a finished or stalled plan. The engine asks a model over HTTP
 * for steps, puts them into a task queue as one workflow, and later reads the queue to move the
 * goal on or plan it again. A local test server plays the model, while the queue and the goals
 * file are real files in a temp folder. Planning that starts with createGoal ends after the call
 * has returned, so tests wait for its effects; recoverStalledGoals has finished planning when it
 * returns. Time stands still until a test advances the clock.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Goals/GoalEngine.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Files.h"
#include "KivText/Text.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::autonomy::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A copy of what the event callback was given, so that a test can compare it after the engine's
// call is over.
struct Published {
    std::string name;
    GoalEngine::Payload payload;
    std::string source;
};

struct Remembered {
    std::string text;
    std::string category;
    std::string source;
    double importance;
};

// The numbers in dependsOn are zero-based positions in the same list of steps, not task ids.
nlohmann::json step(std::string title, nlohmann::json dependsOn = nlohmann::json::array(), std::string priority = "normal")
{
    return { { "title", std::move(title) }, { "description", "Do it well." }, { "priority", std::move(priority) }, { "depends_on", std::move(dependsOn) } };
}

// A plan as a model writes it: prose around a fenced JSON object.
std::string fencedPlan(const nlohmann::json& steps)
{
    // The inner braces pair a key with its value, so this builds an object holding "tasks". The
    // bare array would not be accepted as a plan.
    return "Here is the plan:\n```json\n" + nlohmann::json { { "tasks", steps } }.dump(2) + "\n```\nGood luck!";
}

std::string threeSteps()
{
    // A chain: step 1 waits for step 0 and step 2 for step 1, so tests complete them in that
    // order.
    return fencedPlan(nlohmann::json::array({ step("Write the outline"), step("Draft the chapters", nlohmann::json::array({ 0 })), step("Check the draft", nlohmann::json::array({ 1 })) }));
}

class GoalEngineTest : public ::testing::Test {
protected:
    GoalEngine::Configuration configuration() const
    {
        // The range of 3 to 7 tasks is not enforced on an answer: tests below get goals from plans
        // of one step and of twelve. The cap of 3 goals and the least importance of 0.5 apply to
        // ingested hypotheses, not to goals made by hand.
        return { .ollama = { .baseURL = ollama.baseUrl(), .model = "planner:1b", .timeoutSeconds = 20, .temperature = 0.25, .numPredict = 900 },
            .maxActiveGoals = 3,
            .minImportance = 0.5,
            .maxRetainedCompleted = 10,
            .persistFileName = "goals.json",
            .minTasksPerGoal = 3,
            .maxTasksPerGoal = 7,
            .pressureQuickWinThreshold = 0.7,
            .defaultAgentID = "orrin" };
    }

    // Recorders fill in for the callbacks a test leaves out. A test that passes its own publisher
    // therefore finds nothing in events.
    std::unique_ptr<GoalEngine> engine(std::optional<GoalEngine::Configuration> settings = std::nullopt, GoalEngine::Callbacks callbacks = {})
    {
        if (!callbacks.eventPublisher) {
            callbacks.eventPublisher = [this](const std::string& name, const GoalEngine::Payload& payload, const std::string& source) {
                // Planning may publish from another thread while the test reads the list, so both
                // sides take the lock.
                std::lock_guard lock(mutex);
                events.push_back({ name, payload, source });
            };
        }
        if (!callbacks.memoryWriter) {
            callbacks.memoryWriter = [this](const std::string& text, const std::string& category, const std::string& source, double importance) {
                std::lock_guard lock(mutex);
                memories.push_back({ text, category, source, importance });
            };
        }
        return std::make_unique<GoalEngine>(settings.value_or(configuration()), queue, std::move(callbacks), folder.path(), net::FetchSession {},
            clock.function());
    }

    // The model's text travels as a string inside the "response" field, so a plan is JSON within
    // JSON and gets parsed twice.
    void answer(const std::string& response) { ollama.reply("POST", "/api/generate", { .body = nlohmann::json { { "response", response } }.dump() }); }
    // A missing file reads as empty text.
    std::string goalsFile() const { return base::readFile(folder.file("goals.json")).value_or(""); }
    std::vector<Published> published() const
    {
        // Returns a copy made under the lock, which callers can then walk while the engine goes on
        // publishing.
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto& event : published())
            names.push_back(event.name);
        return names;
    }
    std::size_t generateCalls() const { return ollama.requests().size(); }

    // A goal made by hand, once its first plan has come or failed.
    Goal plannedGoal(GoalEngine& goals, const std::string& hypothesis, double importance = 0.8)
    {
        auto id = goals.createGoal(hypothesis, importance).id;
        // Either outcome ends the wait. A plan moves the status off planning; a failure leaves it
        // there and raises planningFailures, so waiting on the status alone would time out after a
        // bad answer.
        EXPECT_TRUE(eventually([&] {
            auto goal = goals.goal(id);
            return goal && (goal->status != GoalStatus::planning || goal->planningFailures > 0);
        }));
        return *goals.goal(id);
    }

    kiv::test::TempDir folder;
    kiv::test::TestHttpServer ollama;
    TestWallClock clock;
    CapturedLog log;
    // Its file lies in the folder, so the folder must be declared, and with that built, first.
    std::shared_ptr<TaskQueue> queue = std::make_shared<TaskQueue>(folder.file("tasks.json"));
    // Mutable so that the const readers above can lock it.
    mutable std::mutex mutex;
    std::vector<Published> events;
    std::vector<Remembered> memories;
};

TEST_F(GoalEngineTest, TheFileIsCompactAndSortedWithoutAnUnsetDateAndTheNextEngineReadsItBack)
{
    answer("[]");
    std::string writtenBeforePlanning;
    GoalEngine::Callbacks callbacks;
    callbacks.eventPublisher = [&](const std::string& name, const GoalEngine::Payload&, const std::string&) {
        // Reading the file inside the callback proves an order: the goal is on disk before its
        // creation is announced, and no planning result is in it yet.
        if (name == "goals.created")
            writtenBeforePlanning = goalsFile();
    };
    auto goals = engine(std::nullopt, callbacks);
    auto made = goals->createGoal("Tidy the photo library", 0.75);
    // createdAt counts seconds from the start of 2001 in UTC. From there to 2026-12-19 are 9483
    // days, or 819331200 seconds, and nine hours add 32400. Neither lastWorkedOn nor a
    // planningFailures of zero has a key.
    EXPECT_EQ(writtenBeforePlanning,
        fmt::format(R"([{{"createdAt":819363600.0,"dreamSource":false,"hypothesis":"Tidy the photo library","id":"{}","importance":0.75,"progress":0.0,"status":"planning","tasks":[]}}])",
            made.id));
    EXPECT_EQ(made.id.size(), 36u);
    EXPECT_EQ(made.id, text::uppercased(made.id));
    // "[]" is no plan, so one failure is expected. Waiting for it keeps the snapshot below from
    // being taken halfway through planning.
    ASSERT_TRUE(eventually([&] { return goals->goal(made.id)->planningFailures == 1; }));

    auto before = goals->allGoals();
    // The first engine is gone before the second opens the same folder, so the comparison rests on
    // the file alone.
    goals.reset();
    auto reopened = engine();
    EXPECT_EQ(reopened->allGoals(), before);
    EXPECT_TRUE(log.has("[INFO] [Goals] GoalEngine: restored 1 goal(s)"));
}

TEST_F(GoalEngineTest, AFileWithOneUnknownStatusLoadsNoGoalAndIsSetAsideBeforeTheNextSave)
{
    const std::string good = R"({"createdAt":1.5,"dreamSource":true,"hypothesis":"a","id":"A","importance":1,"progress":0,"status":"active","tasks":[]})";
    // "done" is no known status. This one record also costs the valid goal before it, since the
    // file is taken as a whole or not at all.
    const std::string bad = R"({"createdAt":1.5,"dreamSource":true,"hypothesis":"b","id":"B","importance":1,"progress":0,"status":"done","tasks":[]})";
    ASSERT_TRUE(base::writeFileAtomically(folder.file("goals.json"), "[" + good + "," + bad + "]"));
    auto goals = engine();
    EXPECT_TRUE(goals->allGoals().empty());
    EXPECT_TRUE(log.contains("[WARN] [Goals] GoalEngine: restore failed: "));
    EXPECT_EQ(base::readFile(folder.file("goals.json.corrupt-20261219T090000Z")).value_or(""), "[" + good + "," + bad + "]");
    // Goal A was never loaded, so this changes nothing. A save here would put an empty list where
    // the old file was.
    goals->pauseGoal("A");
    EXPECT_FALSE(base::fileExists(folder.file("goals.json"))) << "no goal matched, so nothing was written";
}

TEST(GoalSimilarityTest, MoreThanHalfOfTheDistinctSpaceSeparatedWordsInCommon)
{
    struct Case {
        const char* existing;
        const char* candidate;
        bool similar;
    };
    // The shared words are divided by all distinct words of both texts: "a b c" and "a b c d"
    // share 3 of 4, which is above one half. Full stops and line breaks do not separate words, so
    // "cello." differs from "cello". Texts without words are similar to nothing, not even to each
    // other.
    const Case cases[] = {
        { "Learn the Cello", "learn the cello", true },
        { "learn cello", "learn cello.", false },
        { "learn the cello", "learn the\ncello", false },
        { "a b c", "a b d", false }, // two of four: exactly one half
        { "a b c", "a b c d", true },
        { "   ", "   ", false },
        { "", "learn", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSimilarGoalText(c.existing, c.candidate), c.similar) << c.existing << " / " << c.candidate;
}

TEST_F(GoalEngineTest, IntakeDropsTheUnimportantSkipsTheSimilarAndStopsAtTheOpenGoalCap)
{
    answer("no plan today");
    auto goals = engine();
    // One visible character made of three emoji and two joiners, 18 bytes in UTF-8. It shows
    // whether the log's cut counts characters or smaller units.
    const std::string family = "👨‍👩‍👧";
    std::string long90;
    for (int i = 0; i < 90; ++i)
        long90 += i < 10 ? family : "x";
    // In order: 0.49 is below the minimum; 0.5 just reaches it; the second garden is a twin
    // despite its capitals; the blanks have no words and so no twin; the long text is the third
    // open goal; the bike meets the cap.
    goals->ingestHypotheses({ { "Learn Rust", 0.49 }, { "Plan the garden beds", 0.5 }, { "plan the GARDEN beds", 0.9 }, { "   ", 0.9 },
        { long90, 0.8 }, { "Fix the bike", 0.9 } });
    auto all = goals->allGoals();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].hypothesis, "Plan the garden beds");
    EXPECT_EQ(all[1].hypothesis, "   ");
    EXPECT_EQ(all[2].hypothesis, long90);
    EXPECT_TRUE(all[0].dreamSource);
    // The 80 characters are a limit of the log line. The goal itself keeps all 90.
    EXPECT_TRUE(log.has("[INFO] [Goals] GoalEngine: new goal from dream — '" + text::characterPrefix(long90, 80) + "'"));
    EXPECT_EQ(text::characterCount(text::characterPrefix(long90, 80)), 80u);
    EXPECT_THAT(eventNames(), ElementsAre("goals.new", "goals.new", "goals.new"));
    EXPECT_EQ(published()[0].source, "GoalEngine");
    EXPECT_EQ(published()[0].payload, (GoalEngine::Payload { { "goal_id", all[0].id }, { "hypothesis", "Plan the garden beds" } }));

    // A paused goal is not open; the cap then lets one more in. A similar
    // goal is skipped whatever its status.
    goals->pauseGoal(all[0].id);
    // The pause leaves two open goals. The garden is still a twin, the bike makes three again, and
    // the fence is turned away.
    goals->ingestHypotheses({ { "Plan the garden beds", 0.9 }, { "Fix the bike", 0.9 }, { "Paint the fence", 0.9 } });
    ASSERT_EQ(goals->allGoals().size(), 4u);
    EXPECT_EQ(goals->allGoals()[3].hypothesis, "Fix the bike");
    // By hand, neither the cap nor a twin stops a goal.
    goals->createGoal("Fix the bike", 0.1);
    EXPECT_EQ(goals->allGoals().size(), 5u);
    EXPECT_FALSE(goals->allGoals()[4].dreamSource);
}

TEST_F(GoalEngineTest, ThePromptHoldsFiveMemoriesAndAsksForQuickWinsOnlyAboveThePressureThreshold)
{
    auto golden = base::readFile(std::string(KIV_AUTONOMY_GOLDEN_DIR) + "/goal-prompt.txt");
    ASSERT_TRUE(golden);
    answer("[]");
    GoalEngine::Callbacks callbacks;
    std::vector<std::pair<std::string, int>> queries;
    // The engine asks for up to 10 memories and gets 7, yet the stored prompt holds five, so the
    // cut is made when the context is built.
    callbacks.memoryReader = [&](const std::string& query, int limit) {
        queries.emplace_back(query, limit);
        std::vector<std::string> texts;
        for (int i = 1; i <= 7; ++i)
            texts.push_back(fmt::format("memory {}", i));
        return texts;
    };
    // Above the threshold of 0.7, so the quick-win rule belongs in this prompt.
    callbacks.emotionalReader = [] { return 0.8; };
    auto goals = engine(std::nullopt, callbacks);
    plannedGoal(*goals, "Ship the offline sync for the notes app");

    ASSERT_EQ(ollama.requests().size(), 1u);
    auto request = ollama.requests().front();
    EXPECT_EQ(request.header("Content-Type").value_or(""), "application/json");
    auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["prompt"], *golden);
    EXPECT_EQ(body["model"], "planner:1b");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["options"], (nlohmann::json { { "temperature", 0.25 }, { "num_predict", 900 } }));
    EXPECT_EQ(queries, (std::vector<std::pair<std::string, int>> { { "Ship the offline sync for the notes app", 10 } }));

    const std::string quickWins = "6. The user is under time pressure — prioritize quick wins first";
    auto calm = *golden;
    // Takes out the sentence but not the line breaks around it, so the calm prompt keeps the line
    // it stood on.
    calm.erase(calm.find(quickWins), quickWins.size());
    auto context = memoryContextBlock({ "memory 1", "memory 2", "memory 3", "memory 4", "memory 5", "memory 6" });
    // A pressure equal to the threshold is not above it, so the rule is absent. Six memories give
    // the same block as seven did, because five are used.
    EXPECT_EQ(goals->buildDecompositionPrompt("Ship the offline sync for the notes app", context, 0.7), calm);
    EXPECT_THAT(goals->buildDecompositionPrompt("x", "", 0), HasSubstr("RELEVANT CONTEXT FROM MEMORY:\n(no prior context)\n\nRules:"));
}

TEST(GoalPlanTest, TheAnswerIsReadFromItsFenceAndOnlyAnObjectOfTaskObjectsIsAPlan)
{
    struct Case {
        std::string answer;
        std::vector<PlannedTask> plan;
    };
    // Priority and dependencies are missing in most answers below; these are the values that fill
    // in.
    const PlannedTask written { "Write", "Do it", "normal", {} };
    // An empty result stands for no plan. A bare array or a task that is not an object spoils the
    // whole answer, while a task object without a description is dropped alone. "High" is kept as
    // written, a dependency given as a string is dropped, and -1 passes, because positions are
    // checked later when the tasks are made.
    const Case cases[] = {
        { "Sure!\n```json\n{\"tasks\":[{\"title\":\"Write\",\"description\":\"Do it\"}]}\n```\nThat is all.", { written } },
        { "```\n{\"tasks\":[{\"title\":\"Write\",\"description\":\"Do it\"}]}\n```", { written } },
        { "  \n {\"tasks\":[{\"title\":\"Write\",\"description\":\"Do it\",\"priority\":\"High\",\"depends_on\":[\"0\"]}]}\n ",
            { { "Write", "Do it", "High", {} } } },
        { "[{\"title\":\"Write\",\"description\":\"Do it\"}]", {} },
        { "{\"tasks\":[{\"title\":\"Write\",\"description\":\"Do it\"}, 3]}", {} },
        { "{\"tasks\":[{\"title\":\"No description\"},{\"title\":\"Write\",\"description\":\"Do it\",\"depends_on\":[0,-1]}]}",
            { { "Write", "Do it", "normal", { 0, -1 } } } },
        { "no JSON here", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseTaskPlan(c.answer), c.plan) << c.answer;
}

TEST(GoalPlanTest, PersonasComeFromTheFirstKeywordRowThatTheLowerCasedTitleHits)
{
    struct Case {
        const char* title;
        const char* persona;
    };
    // Keywords match inside words, so the order of the rows matters. The second argument of the
    // call is the answer when no row hits, as for the plants.
    const Case cases[] = {
        { "RESEARCH sync libraries", "vello" },
        { "Email the landlord", "vello" },
        { "Build the installer", "tulla" }, // "build" holds "ui"
        { "Lay out the settings screen", "tulla" },
        { "Fix the crash", "yarrick" },
        { "Deploy the site", "yarrick" },
        { "Water the plants", "orrin" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultAgentSelector(c.title, "orrin"), c.persona) << c.title;
}

TEST_F(GoalEngineTest, APlanBecomesOneWorkflowOfAtMostTwelveBoundedStepsWithOnlyEarlierDependencies)
{
    // Step 0 names itself, a later step and -1, so it ends with no dependencies. Step 1 names 0,
    // itself and 0 again; the two zeros stay, and the duplicate is not merged.
    auto steps = nlohmann::json::array({ step("Research the options", nlohmann::json::array({ 0, 5, -1 }), "High"),
        step("Write the plan", nlohmann::json::array({ 0, 1, 0 }), "high") });
    for (int i = 2; i < 12; ++i)
        steps.push_back(step(fmt::format("Step {}", i)));
    // Twelve steps are in the list by now, so this one must be cut off.
    steps.push_back(step("The thirteenth"));
    // The title is cut to 200 characters before the "[Goal] " prefix is added, so the prefix does
    // not count against the limit.
    steps[2]["title"] = std::string(250, 'a');
    answer(fencedPlan(steps));
    // Long enough to show three cuts: 100 characters in the task description and in the event, 60
    // in the log line.
    const std::string hypothesis(120, 'h');
    auto goals = engine();
    auto goal = plannedGoal(*goals, hypothesis);

    ASSERT_EQ(goal.status, GoalStatus::active);
    ASSERT_EQ(goal.tasks.size(), 12u);
    EXPECT_TRUE(goal.lastWorkedOn);
    // A workflow is named after the goal's id, "#" and the number of the plan. Later plans get
    // higher numbers and so never mix with this one.
    auto made = queue->tasksForWorkflow(goal.id + "#1");
    ASSERT_EQ(made.size(), 12u);
    EXPECT_EQ(made[0].title, "[Goal] Research the options");
    EXPECT_EQ(made[0].description, "Do it well.\n\n[Goal: " + std::string(100, 'h') + "]");
    EXPECT_EQ(made[0].assignedTo, "vello");
    EXPECT_EQ(made[0].assignedBy, "GoalEngine");
    EXPECT_EQ(made[0].priority, TaskPriority::normal) << "only \"high\" exactly is high";
    EXPECT_TRUE(made[0].dependsOn.empty());
    EXPECT_EQ(made[1].priority, TaskPriority::high);
    EXPECT_EQ(made[1].dependsOn, (std::vector<std::string> { made[0].id, made[0].id }));
    EXPECT_EQ(made[1].assignedTo, "orrin");
    EXPECT_EQ(made[2].title, "[Goal] " + std::string(200, 'a'));
    EXPECT_EQ(made[11].stepIndex, 11);
    EXPECT_EQ(goal.tasks[0], made[0].id);
    EXPECT_TRUE(log.has("[INFO] [Goals] GoalEngine: decomposed '" + std::string(60, 'h') + "' into 12 tasks"));
    // The event follows the saved plan, once the engine's lock is let go.
    ASSERT_TRUE(eventually([&] { return !published().empty() && published().back().name == "goals.decomposed"; }));
    EXPECT_EQ(published().back().payload,
        (GoalEngine::Payload { { "goal_id", goal.id }, { "task_count", "12" }, { "hypothesis", std::string(100, 'h') } }));
}

TEST_F(GoalEngineTest, APlanThatDoesNotComeIsRetriedAfterOneTwoAndFourHoursAndThenTheGoalStalls)
{
    // Valid JSON in the wrong shape: the steps lack the object with "tasks" around them. The model
    // answers, and it still counts as a failed plan.
    answer("[{\"title\":\"A bare array\",\"description\":\"is no plan\"}]");
    auto goals = engine();
    auto goal = plannedGoal(*goals, "Learn to juggle");
    EXPECT_EQ(goal.status, GoalStatus::planning);
    EXPECT_EQ(goal.planningFailures, 1);
    EXPECT_TRUE(goal.tasks.empty());
    EXPECT_THAT(goalsFile(), HasSubstr("\"planningFailures\":1"));

    // Pairs of hours to wait since the last failure and the failure count expected afterwards. The
    // first failure came with the goal's creation, and the fourth stalls it.
    for (auto [wait, failures] : { std::pair { 1, 2 }, { 2, 3 }, { 4, 4 } }) {
        // Stops one minute early, where no request may go out. The extra minute below lands
        // exactly on the due time, which is already enough.
        clock.advance(std::chrono::hours(wait) - std::chrono::minutes(1));
        auto calls = generateCalls();
        goals->recoverStalledGoals();
        EXPECT_EQ(generateCalls(), calls) << "not yet due after " << wait << "h";
        clock.advance(std::chrono::minutes(1));
        goals->recoverStalledGoals();
        EXPECT_EQ(goals->goal(goal.id)->planningFailures, failures);
    }
    EXPECT_EQ(goals->goal(goal.id)->status, GoalStatus::stalled);
    EXPECT_EQ(published().back().name, "goals.stalled");
    EXPECT_EQ(published().back().payload, (GoalEngine::Payload { { "goal_id", goal.id }, { "reason", "planning failed" } }));
    EXPECT_EQ(queue->allTasks().size(), 0u);
}

TEST_F(GoalEngineTest, ProgressCompletesOrStallsAGoalByItsCurrentWorkflowAndRecoveryPlansItAnew)
{
    // Both goals get this same plan, so they differ in what happens to their tasks.
    answer(threeSteps());
    auto goals = engine();
    auto book = plannedGoal(*goals, "Write the book", 0.9);
    auto tour = plannedGoal(*goals, "Plan the tour", 0.7);
    ASSERT_EQ(book.tasks.size(), 3u);
    ASSERT_EQ(tour.tasks.size(), 3u);
    ASSERT_TRUE(queue->completeTask(book.tasks[0], "ok"));
    ASSERT_TRUE(queue->completeTask(book.tasks[1], "ok"));
    ASSERT_TRUE(queue->completeTask(tour.tasks[0], "ok"));
    ASSERT_TRUE(queue->completeTask(tour.tasks[1], "ok"));
    // The tour now has two tasks done and one failed, with none left to run, so it cannot
    // complete. The book still has an open task and stays active.
    ASSERT_TRUE(queue->failTask(tour.tasks[2], "the venue is closed"));

    goals->updateProgress();
    EXPECT_EQ(goals->goal(book.id)->progress, 2.0F / 3.0F);
    // The progress is a float and is written with the digits a float needs. Widened to a double
    // first, it would show a longer tail.
    EXPECT_THAT(goalsFile(), HasSubstr("\"progress\":0.6666667,"));
    EXPECT_EQ(goals->goal(book.id)->status, GoalStatus::active);
    EXPECT_EQ(goals->goal(tour.id)->status, GoalStatus::stalled);
    EXPECT_TRUE(log.has("[WARN] [Goals] GoalEngine: goal STALLED — 'Plan the tour' (1 failed tasks)"));
    EXPECT_EQ(published().back().payload, (GoalEngine::Payload { { "goal_id", tour.id }, { "failed", "1" } }));

    ASSERT_TRUE(queue->completeTask(book.tasks[2], "ok"));
    goals->updateProgress();
    auto done = *goals->goal(book.id);
    EXPECT_EQ(done.status, GoalStatus::completed);
    EXPECT_EQ(done.progress, 1.0F);
    EXPECT_EQ(published().back().name, "goals.completed");
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0].text, "Completed goal: Write the book");
    EXPECT_EQ(memories[0].category, "episode");
    EXPECT_EQ(memories[0].source, "goal-engine");
    // The memory takes over the goal's own importance.
    EXPECT_EQ(memories[0].importance, 0.9);

    goals->recoverStalledGoals();
    EXPECT_TRUE(log.has("[INFO] [Goals] GoalEngine: attempting recovery for 'Plan the tour' — errors: the venue is closed"));
    auto replanned = *goals->goal(tour.id);
    EXPECT_EQ(replanned.status, GoalStatus::active);
    EXPECT_EQ(replanned.recoveries, 1);
    ASSERT_EQ(queue->tasksForWorkflow(tour.id + "#2").size(), 3u);
    // The new ids replace the old ones in the goal. The first plan's tasks stay in the queue under
    // "#1" but no longer decide the goal's progress.
    EXPECT_EQ(replanned.tasks, (std::vector<std::string> { queue->tasksForWorkflow(tour.id + "#2")[0].id, queue->tasksForWorkflow(tour.id + "#2")[1].id,
                                   queue->tasksForWorkflow(tour.id + "#2")[2].id }));
    for (const auto& id : replanned.tasks)
        ASSERT_TRUE(queue->completeTask(id, "ok"));
    goals->updateProgress();
    EXPECT_EQ(goals->goal(tour.id)->status, GoalStatus::completed) << "the failed first plan no longer counts";
}

TEST_F(GoalEngineTest, AGoalThatStalledAfterThreeRecoveriesIsLeftStalled)
{
    // With a single step, one failed task settles the whole plan.
    answer(fencedPlan(nlohmann::json::array({ step("Only step") })));
    auto goals = engine();
    auto goal = plannedGoal(*goals, "Grow tomatoes indoors");
    // Four plans are the first one and three recoveries. After the fourth failure the recovery
    // call changes nothing, so the goal is still stalled when the loop ends.
    for (int plan = 1; plan <= 4; ++plan) {
        // Read again in each round, because a recovery gives the goal new task ids.
        auto current = *goals->goal(goal.id);
        for (const auto& id : current.tasks)
            ASSERT_TRUE(queue->failTask(id, fmt::format("attempt {} wilted", plan)));
        goals->updateProgress();
        ASSERT_EQ(goals->goal(goal.id)->status, GoalStatus::stalled) << plan;
        // The clock does not move here: failed tasks may be planned anew at once, unlike a failed
        // planning call, which has to wait for hours.
        goals->recoverStalledGoals();
    }
    EXPECT_EQ(goals->goal(goal.id)->status, GoalStatus::stalled);
    EXPECT_EQ(goals->goal(goal.id)->recoveries, 3);
    // Plan 4 is the third recovery. No "#5" may exist, since a fourth recovery would have made it.
    EXPECT_EQ(queue->tasksForWorkflow(goal.id + "#4").size(), 1u);
    EXPECT_TRUE(queue->tasksForWorkflow(goal.id + "#5").empty());
    EXPECT_TRUE(log.has("[INFO] [Goals] GoalEngine: attempting recovery for 'Grow tomatoes indoors' — errors: attempt 3 wilted"));
}

TEST_F(GoalEngineTest, RetentionKeepsTheNewestCreatedCompletedGoals)
{
    answer(fencedPlan(nlohmann::json::array({ step("Only step") })));
    auto settings = configuration();
    settings.maxRetainedCompleted = 2;
    settings.maxActiveGoals = 10;
    auto goals = engine(settings);
    std::vector<Goal> made;
    for (const auto* text : { "Oldest", "Middle", "Newest" }) {
        made.push_back(plannedGoal(*goals, text));
        ASSERT_EQ(made.back().tasks.size(), 1u) << text << " " << goalStatusText(made.back().status);
        // Gives the goals different creation times, by which retention ranks them.
        clock.advance(std::chrono::seconds(1));
    }
    // The newest goal completes first and the other two in the later update. Keeping the last
    // completed goals would therefore drop "Newest" instead of "Oldest".
    ASSERT_TRUE(queue->completeTask(made[2].tasks[0], "ok"));
    goals->updateProgress();
    ASSERT_TRUE(queue->completeTask(made[0].tasks[0], "ok"));
    ASSERT_TRUE(queue->completeTask(made[1].tasks[0], "ok"));
    goals->updateProgress();
    std::vector<std::string> kept;
    for (const auto& goal : goals->allGoals())
        kept.push_back(goal.hypothesis);
    EXPECT_THAT(kept, ElementsAre("Middle", "Newest")) << "the oldest created goes, though it completed last";
}

TEST_F(GoalEngineTest, AGoalPausedWhileItsPlanIsAskedForStaysPausedAndGetsNoTasks)
{
    // Declared ahead of the handler, which captures it by reference. The handler runs when a
    // request arrives, and by then the engine has been assigned.
    std::unique_ptr<GoalEngine> goals;
    ollama.handle("POST", "/api/generate", [&](const kiv::test::ReceivedRequest&) {
        // The pause comes while the engine is waiting for this very reply. It can get through
        // because the engine does not hold its lock during the model call.
        goals->pauseGoal(goals->allGoals().front().id);
        return kiv::test::ScriptedReply { .body = nlohmann::json { { "response", threeSteps() } }.dump() };
    });
    goals = engine();
    auto id = goals->createGoal("Repaint the hallway", 0.8).id;
    // The log line is the sign that the plan has arrived and been turned down. The status is
    // paused before that, so waiting for the status would check the queue too early.
    ASSERT_TRUE(eventually([&] { return log.contains("GoalEngine: plan for 'Repaint the hallway' not used — the goal is paused now"); }));
    EXPECT_EQ(goals->goal(id)->status, GoalStatus::paused);
    EXPECT_TRUE(queue->allTasks().empty());
    EXPECT_THAT(eventNames(), ElementsAre("goals.created"));
}

TEST_F(GoalEngineTest, AModelThatFailsIsLoggedAndGivesNoPlan)
{
    struct Case {
        kiv::test::ScriptedReply reply;
        std::string line;
    };
    // An error status is logged as an error. 201 counts as success, so there the missing
    // "response" key is what gets reported, as a warning.
    const Case cases[] = {
        { { .status = 503, .body = "busy" }, "[ERROR] [Goals] GoalEngine ollama error: " },
        { { .status = 201, .body = R"({"answer":"x"})" }, "[WARN] [Goals] GoalEngine: ollama response missing 'response' key" },
    };
    auto goals = engine();
    for (const auto& c : cases) {
        ollama.reply("POST", "/api/generate", c.reply);
        EXPECT_FALSE(goals->callOllama("Plan something"));
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
    auto settings = configuration();
    settings.ollama.baseURL = "not a url";
    goals->setConfiguration(settings);
    // Counts the lines first, since an address that is no URL must give no plan and add nothing to
    // the log.
    auto lines = log.lines().size();
    EXPECT_FALSE(goals->callOllama("Plan something"));
    EXPECT_EQ(log.lines().size(), lines);

    // A call the program's stop ended is no failed plan.
    goals->setConfiguration(configuration());
    goals->cancelModelCalls();
    auto id = goals->createGoal("Sail round the bay", 0.9).id;
    // Called directly besides the planning that createGoal starts. Neither may count as a failure:
    // the goal stays in planning with no failures, so no retry delay builds up and it cannot stall
    // from this.
    goals->decomposeGoal(id);
    EXPECT_EQ(goals->goal(id)->status, GoalStatus::planning);
    EXPECT_EQ(goals->goal(id)->planningFailures, 0);
}

} // namespace
} // namespace kiv::autonomy::test
