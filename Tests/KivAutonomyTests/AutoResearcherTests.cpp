/*
 * Runs the researcher against a local HTTP server that plays the model server, with its store and
 * settings in a temporary folder and its other inputs coming from callbacks. A cycle passes its
 * gates, builds a prompt from traces, skills and facts, posts it to /api/generate, then checks the
 * answer and stores proposals. The first fixture covers that path; ApplyTest extends it to
 * applying a stored proposal, as a prompt file or a memory fact, and rolling it back. Results are
 * read from the store, the captured log lines, the files and the server's requests.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Research/AutoResearcher.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

namespace kiv::autonomy::research::test {
namespace {

using autonomy::test::TestWallClock;

// Six calls, enough to pass the minimum of 5, with two failures for the prompt's failure sample.
// The prompt built from them is compared with a golden file, so a change here needs the same
// change there.
std::vector<AutoResearcherTrace> goldenTraces()
{
    return {
        { "web_search", true, R"({"q":"a"})", "ok" },
        { "web_search", false, R"({"q":"b"})", "timeout" },
        { "shell", false, R"({"cmd":"ls"})", "denied" },
        { "web_search", true, "{}", "ok" },
        { "memory_store", true, "{}", "ok" },
        { "shell", true, "{}", "ok" },
    };
}

// Traces without a failure: successes(4) falls one short of the minimum, successes(2) gives an
// empty failure sample.
std::vector<AutoResearcherTrace> successes(int count)
{
    return std::vector<AutoResearcherTrace>(static_cast<std::size_t>(count), AutoResearcherTrace { "web_search", true, "{}", "ok" });
}

// One proposal in the form the model answers with. The lists mix entries that survive filtering
// with ones that don't: of the skills only web-helper stays, and of the keys user_privacy_notes is
// dropped.
nlohmann::json item(std::string category, double confidence, std::string hypothesis = "web_search times out")
{
    return { { "category", std::move(category) }, { "hypothesis", std::move(hypothesis) }, { "proposedChange", "Use web_fetch for URLs" },
        { "currentValue", "" }, { "evidence", "2 failures" }, { "affectedSkills", nlohmann::json::array({ "web-helper", "privacy", "ghost" }) },
        { "affectedZuZKeys", nlohmann::json::array({ "user_privacy_notes", "Identity_card", "routing_web" }) }, { "confidenceScore", confidence } };
}

// Every researcher a test makes shares this folder, store, settings file and clock, so what one
// cycle records is visible to the next object.
class AutoResearcherTest : public ::testing::Test {
protected:
    AutoResearcherTest()
    {
        store->initialize();
        callbacks.ollamaIsRunning = [] { return true; };
        callbacks.ollamaURL = [this] { return ollama.baseUrl(); };
        // Reads the member at call time, so a test may swap traces without setting this callback
        // again.
        callbacks.listTraces = [this](time::TimePoint) { return traces; };
        callbacks.listSkills = [] { return std::vector<AutoResearcherSkill> { { { "id", "web-helper" }, { "name", "Web Helper" } }, { { "id", "privacy" } } }; };
    }

    // Tests adjust callbacks first and call this afterwards, so that the new object is built with
    // the adjusted set.
    std::unique_ptr<AutoResearcher> researcher()
    {
        return std::make_unique<AutoResearcher>(AutoResearcher::Dependencies { .baseDir = folder.path(),
            .proposalStore = store,
            .callbacks = callbacks,
            .log = [this](std::string_view level, std::string_view message) {
                std::lock_guard lock(mutex);
                // Level and message are joined by one space, the form the expected lines use, as
                // in "info stored 3/5 proposals".
                lines.push_back(std::string(level) + " " + std::string(message));
            },
            .settings = settings,
            .now = clock.function() });
    }
    // The model's text travels as a string inside the "response" field, so a JSON answer is
    // encoded twice: once as the text and once within the body.
    void answer(const std::string& text) { ollama.reply("POST", "/api/generate", { .body = nlohmann::json { { "response", text } }.dump() }); }
    void answerItems(const nlohmann::json& items) { answer(items.dump()); }
    bool logged(const std::string& line) const
    {
        std::lock_guard lock(mutex);
        return std::ranges::find(lines, line) != lines.end();
    }
    std::vector<std::string> log() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Counts requests to the generate path alone; any other request to the server would not
    // disturb the number.
    std::size_t generateCalls() const
    {
        return std::ranges::count_if(ollama.requests(), [](const kiv::test::ReceivedRequest& request) { return request.target == "/api/generate"; });
    }

    // Declared before settings and store, which both take their paths from it during construction;
    // moving it below them would have them read an unconstructed member.
    kiv::test::TempDir folder;
    kiv::test::TestHttpServer ollama;
    TestWallClock clock;
    defaults::UserDefaults settings { folder.path() + "/settings.json" };
    std::shared_ptr<ResearchProposalStore> store { std::make_shared<ResearchProposalStore>(folder.path()) };
    AutoResearcherCallbacks callbacks;
    std::vector<AutoResearcherTrace> traces { goldenTraces() };
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// Each row stops the cycle at one gate and says whether that still counts as a cycle. Being
// offline or deferred leaves no date, while too few traces does set it.
TEST_F(AutoResearcherTest, GatesEndTheCycleBeforeTheModelIsAsked)
{
    struct Case {
        const char* what;
        std::function<void(AutoResearcherCallbacks&)> adjust;
        std::string source;
        std::string line;
        bool marksTheCycle;
    };
    // The first row empties the whole callback set, which the researcher treats as the model
    // server being offline. In the last row three clients are connected, yet the manual run gets
    // as far as the trace check.
    const std::vector<Case> cases {
        { "defaults", [](AutoResearcherCallbacks& c) { c = {}; }, "scheduled", "debug Research cycle skipped — Ollama offline", false },
        { "connected clients", [](AutoResearcherCallbacks& c) { c.connectedClients = [] { return 2; }; }, "scheduled",
            "debug Research deferred — 2 active connection(s)", false },
        { "too few traces", [this](AutoResearcherCallbacks&) { traces = successes(4); }, "scheduled", "debug Research skipped — 4 trace(s) below minimum 5",
            true },
        { "a manual run never counts clients",
            [this](AutoResearcherCallbacks& c) {
                c.connectedClients = [] { return 3; };
                traces = successes(4);
            },
            "manual", "info Research skipped — 4 trace(s) below minimum 5", true },
    };
    for (const auto& each : cases) {
        // Saved before adjust() and put back at the end of the loop, so that one row's callbacks
        // do not leak into the next. The traces are reset before adjust() because some rows
        // replace them.
        auto saved = callbacks;
        traces = goldenTraces();
        // The stored cycle date is removed as well, since settings outlive the researcher and a
        // mark from an earlier row would make lastCycleDate() look set.
        each.adjust(callbacks);
        (void)settings.removeObject(AutoResearcher::kLastCycleKey);
        lines.clear();
        auto made = researcher();
        made->runCycle(each.source);
        // The daily cycle's bookkeeping is the program's; a run the person
        // asked for says how it went.
        const std::string level = each.source == "manual" ? "info" : "debug";
        EXPECT_TRUE(logged(level + " Research cycle starting (source: " + each.source + ")")) << each.what;
        EXPECT_TRUE(logged(each.line)) << each.what;
        EXPECT_EQ(made->lastCycleDate().has_value(), each.marksTheCycle) << each.what;
        EXPECT_FALSE(made->isCurrentlyRunning());
        callbacks = saved;
    }
    EXPECT_EQ(generateCalls(), 0u);
    // A new object finds the date that the last row's researcher set, so the mark lives in the
    // shared settings. The clock has not moved since, hence the exact match.
    auto made = researcher();
    EXPECT_EQ(made->lastCycleDate(), clock.now());
    EXPECT_FALSE(made->shouldRunScheduledCycle());
    // Less than a full day is enough for the next scheduled run: at 0 hours none is due, at 23
    // hours one is.
    clock.advance(std::chrono::hours(23));
    EXPECT_TRUE(made->shouldRunScheduledCycle());
}

TEST_F(AutoResearcherTest, ThePromptIsTheGoldenTextAndGoesToTheServerAsOneGenerateCall)
{
    std::vector<AutoResearcherZuZFact> facts { { "prefs", "editor", "vim" } };
    auto skills = callbacks.listSkills();
    // A skill without an id covers that form of entry in the golden text.
    skills.push_back({ { "name", "No id" } });
    auto prompt = AutoResearcher::buildPrompt(traces, skills, facts);
    // The comparison is exact, including blank lines and spaces, so any change of the prompt's
    // wording needs the golden file updated too.
    auto golden = base::readFile(std::string(KIV_AUTONOMY_GOLDEN_DIR) + "/research-prompt.txt");
    ASSERT_TRUE(golden);
    EXPECT_EQ(prompt, *golden);

    // Empty inputs keep their section headings and get a placeholder line instead of rows.
    auto quiet = AutoResearcher::buildPrompt(successes(2), {}, {});
    EXPECT_NE(quiet.find("FAILURE SAMPLE (0 shown)\n  (no failures)\n\nACTIVE SKILLS\n  (none)\n\nCURRENT ZUZ KNOWLEDGE (sample)\n  (none)\n"), std::string::npos);
    EXPECT_NE(AutoResearcher::buildPrompt({}, {}, {}).find("\n\nTOOL USAGE (0 total calls)\n  (no calls recorded)\n\n"), std::string::npos);

    // The cycle now gets the same facts and skills through callbacks that buildPrompt() was given
    // directly, so the request must carry the same golden text.
    callbacks.listZuZFacts = [facts](int limit) {
        EXPECT_EQ(limit, 50);
        return facts;
    };
    callbacks.listSkills = [skills] { return skills; };
    // An empty array is a valid answer: the cycle ends with an info line and no proposals.
    answer("[]");
    researcher()->runCycle("scheduled");
    auto requests = ollama.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    auto body = nlohmann::json::parse(requests[0].body);
    // The whole body is compared, so an added or missing field fails here as well as a changed
    // prompt.
    EXPECT_EQ(body, (nlohmann::json { { "model", "qwen2.5:7b" }, { "prompt", *golden }, { "stream", false } }));
    EXPECT_TRUE(logged("info Research cycle: no actionable proposals"));
}

// Each row gives the model's raw text, the confidences that should end up in the store in the
// order fetchPending() returns them, and the start of a log line that must appear.
TEST_F(AutoResearcherTest, TheAnswerIsCheckedFilteredAndCutToFive)
{
    struct Case {
        const char* what;
        std::string answer;
        std::vector<double> storedConfidences;
        std::string line;
    };
    auto array = [](std::vector<nlohmann::json> items) { return nlohmann::json(items).dump(); };
    // A copy lacking one key, used to show that a single incomplete item costs the whole answer.
    auto withoutKeys = item("toolRouting", 0.8);
    withoutKeys.erase("affectedZuZKeys");
    // The cut to five follows the model's order and comes before sorting: of 0.71 to 0.77 the
    // first five stay, so 0.76 and 0.77 are lost although they are highest, and both count as
    // dropped. A confidence of 1.3 is stored as 1.0, while -0.1 is dropped. Category names are
    // case-sensitive, and a hypothesis of blanks is refused. In the missing-key row even the
    // complete 0.9 item is not stored.
    const std::vector<Case> cases {
        { "seven valid items",
            array({ item("toolRouting", 0.71), item("toolRouting", 0.72), item("toolRouting", 0.73), item("toolRouting", 0.74), item("toolRouting", 0.75),
                item("toolRouting", 0.76), item("toolRouting", 0.77) }),
            { 0.75, 0.74, 0.73, 0.72, 0.71 }, "debug dropped 2 invalid/low-confidence proposal(s)" },
        { "confidence bounds", array({ item("toolRouting", -0.1), item("toolRouting", 1.3), item("toolRouting", 0.2) }), { 1.0, 0.2 },
            "debug dropped 1 invalid/low-confidence proposal(s)" },
        { "categories", array({ item("strategic", 0.8), item("PromptStrategy", 0.9), item("contextCompression", 0.7, " \t ") }), { 0.8 },
            "info 1 valid proposal(s) parsed" },
        { "a code fence", "\n```json\n" + array({ item("toolRouting", 0.8) }) + "\n```\n", { 0.8 }, "info 1 valid proposal(s) parsed" },
        { "a missing key", array({ item("toolRouting", 0.9), withoutKeys }), {}, "warn invalid proposals JSON — [{\"affectedSkills\":" },
        { "not JSON", "Sure! Here are some ideas", {}, "info Research cycle: no actionable proposals" },
    };
    for (const auto& each : cases) {
        // Without this the pending rows of earlier cases would show up in this case's confidences.
        store->deleteAll();
        lines.clear();
        answer(each.answer);
        researcher()->runCycle("manual");
        // Matched by prefix because the warning about invalid JSON goes on with the answer's text.
        // That text begins with affectedSkills since nlohmann::json writes object keys in sorted
        // order.
        EXPECT_TRUE(std::ranges::any_of(log(), [&](const std::string& line) { return line.starts_with(each.line); })) << each.what;
        std::vector<double> confidences;
        for (const auto& stored : store->fetchPending())
            confidences.push_back(stored.confidenceScore);
        EXPECT_EQ(confidences, each.storedConfidences) << each.what;
    }

    store->deleteAll();
    answer(array({ item("toolRouting", 0.8, "first"), item("toolRouting", 0.9, "top"), item("toolRouting", 0.8, "second") }));
    auto made = researcher();
    made->runCycle("manual");
    auto latest = store->fetchAll();
    ASSERT_EQ(latest.size(), 3u);
    // Looked up by hypothesis, so the check does not depend on the order fetchAll() returns.
    const auto& top = *std::ranges::find(latest, std::string("top"), &ResearchProposal::hypothesis);
    EXPECT_EQ(top.affectedSkills, std::vector<std::string> { "web-helper" }) << "unknown and protected skills are dropped";
    EXPECT_EQ(top.affectedZuZKeys, (std::vector<std::string> { "Identity_card", "routing_web" }));
    EXPECT_EQ(made->proposalsGenerated(), 3);
    EXPECT_TRUE(settings.boolForKey(AutoResearcher::kReportPendingKey));
    // Calls the parser directly to see its own order, apart from any sorting by the store. The
    // last argument lists the known skill ids; with 0.8, 0.9, 0.8 the result is top, first,
    // second.
    auto parsed = made->parseProposals(array({ item("toolRouting", 0.8, "first"), item("toolRouting", 0.9, "top"), item("toolRouting", 0.8, "second") }),
        Uuid::random(), { "web-helper" });
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].hypothesis, "top");
    EXPECT_EQ(parsed[1].hypothesis, "first") << "equal confidences keep the model's order";
    EXPECT_EQ(parsed[2].hypothesis, "second");
}

// Covers two things at once: the current value comes from the skill and not from the model, and a
// failed insert neither stops the remaining ones nor enters the count.
TEST_F(AutoResearcherTest, PromptProposalsCarryTheSkillsCurrentPromptAndOnlyStoredOnesAreCounted)
{
    callbacks.getSkillPrompt = [](const std::string& id) -> std::optional<AutoResearcherSkillPrompt> {
        if (id == "web-helper")
            return AutoResearcherSkillPrompt { std::nullopt, "Search the web carefully." };
        return std::nullopt;
    };
    // The file refuses two of the five rows, as a full disk or a locked file would.
    auto db = sqlite::Database::open(store->path());
    ASSERT_TRUE(db);
    // A trigger belongs to the database file, so it also acts on the store's inserts although
    // another connection creates it. The table must exist first, which the fixture's initialize()
    // sees to. RAISE(ABORT) undoes just the refused statement.
    ASSERT_TRUE((*db)->execute("CREATE TRIGGER refuse BEFORE INSERT ON research_proposals WHEN NEW.hypothesis LIKE 'refused%' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The refused rows are second and fourth, so "kept b" and "kept c" show that storing goes on
    // after each failure: 3 of 5.
    answerItems(nlohmann::json { item("promptStrategy", 0.9, "kept a"), item("toolRouting", 0.8, "refused 1"), item("toolRouting", 0.7, "kept b"),
        item("toolRouting", 0.6, "refused 2"), item("toolRouting", 0.5, "kept c") });
    auto made = researcher();
    made->runCycle("manual");
    EXPECT_TRUE(logged("info stored 3/5 proposals"));
    EXPECT_TRUE(logged("info Research cycle complete — 3 proposal(s) stored"));
    EXPECT_EQ(made->proposalsGenerated(), 3);
    auto stored = store->fetchPending();
    ASSERT_EQ(stored.size(), 3u);
    // The 0.9 item comes first. The model sent an empty currentValue, so this text can only come
    // from getSkillPrompt for web-helper.
    EXPECT_EQ(stored[0].currentValue, "Search the web carefully.");
}

// A failed call leaves the cycle date unset, unlike the gate for too few traces. Settings are
// shared between the rows, so a date set by one of them would fail the later ones too.
TEST_F(AutoResearcherTest, ModelFailuresEndTheCycleWithoutMarkingIt)
{
    struct Case {
        const char* what;
        kiv::test::ScriptedReply reply;
        std::string line;
    };
    // Three kinds of failure: a body without the expected key, an HTTP error status, and a
    // connection that ends early even though its scripted body would be a good answer.
    const std::vector<Case> cases {
        { "no response key", { .body = R"({"model":"qwen2.5:7b","done":true})" }, "warn Ollama response missing 'response' key" },
        { "an error page", { .status = 500, .body = "oops" }, "warn Ollama call failed — the model server answered HTTP 500" },
        { "a hang-up", { .body = R"({"response":"[]"})", .ending = kiv::test::ReplyEnding::hangUp }, "warn Ollama call failed — SafeFetch: " },
    };
    for (const auto& each : cases) {
        lines.clear();
        ollama.reply("POST", "/api/generate", each.reply);
        auto made = researcher();
        made->runCycle("manual");
        auto all = log();
        // Prefix match, because the hang-up line continues with the transport's own error text.
        EXPECT_TRUE(std::ranges::any_of(all, [&](const std::string& line) { return line.starts_with(each.line); })) << each.what;
        EXPECT_TRUE(logged("warn Research cycle: Ollama inference failed")) << each.what;
        EXPECT_FALSE(made->lastCycleDate()) << each.what;
    }
}

// Adds a skills folder and recording callbacks for scans and memory facts. The base constructor
// has already run, so its callbacks stay in place except for the ones set here.
class ApplyTest : public AutoResearcherTest {
protected:
    ApplyTest()
    {
        std::filesystem::create_directories(skillFolder("web-helper"));
        // Knows every id but "missing", so the refusal of names such as "a..b" cannot be put down
        // to an unknown skill. promptFile is read at call time, which lets a test change it under
        // an existing researcher.
        callbacks.getSkillPrompt = [this](const std::string& id) -> std::optional<AutoResearcherSkillPrompt> {
            if (id == "missing")
                return std::nullopt;
            // This "old" differs on purpose of comparison from the proposal's "Old prompt text": a
            // roll-back that took its text from here would be noticed.
            return AutoResearcherSkillPrompt { promptFile, "old" };
        };
        callbacks.scanSkills = [this] { ++scans; };
        callbacks.zuzWriteFact = [this](const std::string& category, const std::string& key, const std::string& value, double confidence,
                                     const std::string& source) {
            // Flattens a write into one string, so a test can compare all five arguments at once;
            // 0.75 prints as 0.75.
            facts.push_back(fmt::format("{}|{}|{}|{}|{}", category, key, value, confidence, source));
            return true;
        };
    }
    std::string skillFolder(const std::string& id) const { return folder.path() + "/KIV/skills/" + id; }
    // Inserts the proposal and returns it with the same id, which statusOf() later needs to find
    // the row.
    ResearchProposal stored(ProposalCategory category, std::vector<std::string> skills)
    {
        auto made = ResearchProposal::make(Uuid::random(), category, "h", "New prompt text", "Old prompt text", "e", std::move(skills), {}, 0.75);
        EXPECT_TRUE(store->insert(made));
        return made;
    }
    ProposalStatus statusOf(const ResearchProposal& proposal)
    {
        auto all = store->fetchAll();
        // Dereferences the search result unchecked, so the proposal must still be in the store.
        return std::ranges::find(all, proposal.id, &ResearchProposal::id)->status;
    }

    std::optional<std::string> promptFile;
    int scans { 0 };
    std::vector<std::string> facts;
};

TEST_F(ApplyTest, APromptChangeIsWrittenIntoTheSkillsFolderAndRolledBack)
{
    auto made = researcher();
    auto proposal = stored(ProposalCategory::promptStrategy, { "web-helper" });
    ASSERT_TRUE(made->applyProposal(proposal));
    // With no promptFile given, the text goes to prompt.md in the skill's folder.
    EXPECT_EQ(base::readFile(skillFolder("web-helper") + "/prompt.md").value_or(""), "New prompt text");
    EXPECT_EQ(statusOf(proposal), ProposalStatus::applied);
    EXPECT_TRUE(logged("info prompt strategy applied to 'web-helper'"));
    EXPECT_EQ(scans, 1);

    // Rolling back writes the old text kept in the proposal and sets the status to rejected, not
    // back to pending.
    ASSERT_TRUE(made->rollbackProposal(proposal));
    EXPECT_EQ(base::readFile(skillFolder("web-helper") + "/prompt.md").value_or(""), "Old prompt text");
    EXPECT_EQ(statusOf(proposal), ProposalStatus::rejected);
    EXPECT_TRUE(logged("info prompt rolled back for 'web-helper'"));
    // Exactly one entry, prompt.md, may remain after two writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(skillFolder("web-helper")), std::filesystem::directory_iterator {}), 1)
        << "no temporary file is left";
}

// Each refusal must name its reason in the log, leave the proposal pending and trigger no scan.
TEST_F(ApplyTest, RefusalsLeaveFilesAndStatusAlone)
{
    struct Case {
        const char* what;
        ProposalCategory category;
        std::vector<std::string> skills;
        std::optional<std::string> promptFile;
        std::string line;
    };
    // Review-only categories are turned down even with a skill named. For prompt changes the id
    // must be a plain folder name: "a..b" is refused though it holds no separator. The last row
    // has a good id but a promptFile that climbs out of the folder.
    const std::vector<Case> cases {
        { "strategic", ProposalCategory::strategic, { "web-helper" }, std::nullopt, "info strategic proposal is review-only, not auto-applied" },
        { "mod patch", ProposalCategory::modPatch, { "kiv.draft.clock" }, std::nullopt, "info mod patch proposals are review-only" },
        { "protected", ProposalCategory::promptStrategy, { "privacy" }, std::nullopt, "warn skipped protected skill 'privacy'" },
        { "two dots", ProposalCategory::promptStrategy, { "a..b" }, std::nullopt, "warn unsafe skill ID 'a..b' — rejected" },
        { "a parent folder", ProposalCategory::promptStrategy, { ".." }, std::nullopt, "warn unsafe skill ID '..' — rejected" },
        { "an absolute path", ProposalCategory::promptStrategy, { "/etc" }, std::nullopt, "warn unsafe skill ID '/etc' — rejected" },
        { "a nested path", ProposalCategory::promptStrategy, { "web-helper/sub" }, std::nullopt, "warn unsafe skill ID 'web-helper/sub' — rejected" },
        { "unknown skill", ProposalCategory::promptStrategy, { "missing" }, std::nullopt, "warn skill 'missing' not found" },
        { "unsafe file", ProposalCategory::promptStrategy, { "web-helper" }, "../../x.md", "warn unsafe promptFile '../../x.md' for 'web-helper'" },
    };
    auto made = researcher();
    for (const auto& each : cases) {
        // Set before applyProposal(), whose getSkillPrompt callback reads it.
        promptFile = each.promptFile;
        auto proposal = stored(each.category, each.skills);
        EXPECT_FALSE(made->applyProposal(proposal)) << each.what;
        EXPECT_TRUE(logged(each.line)) << each.what;
        EXPECT_EQ(statusOf(proposal), ProposalStatus::pending) << each.what;
    }
    EXPECT_EQ(scans, 0);
    EXPECT_FALSE(base::fileExists(folder.path() + "/x.md"));

    promptFile.reset();
    auto empty = stored(ProposalCategory::promptStrategy, {});
    // Clears the warnings of the rows above; otherwise the check for silence would fail on them.
    lines.clear();
    EXPECT_FALSE(made->rollbackProposal(empty));
    EXPECT_TRUE(log().empty()) << "a prompt roll-back refuses silently";
}

// Two links, two outcomes: a linked prompt file is replaced by a regular file, while a linked
// skill folder makes the write fail.
TEST_F(ApplyTest, ALinkInThePathIsNeverWrittenThrough)
{
    auto outside = folder.path() + "/outside.md";
    ASSERT_TRUE(base::writeFileAtomically(outside, "keep"));
    std::filesystem::create_symlink(outside, skillFolder("web-helper") + "/prompt.md");
    // The link's target exists, so the failure below cannot come from a dangling link.
    std::filesystem::create_directories(folder.path() + "/elsewhere");
    std::filesystem::create_directory_symlink(folder.path() + "/elsewhere", skillFolder("linked"));

    auto made = researcher();
    auto replaced = stored(ProposalCategory::promptStrategy, { "web-helper" });
    ASSERT_TRUE(made->applyProposal(replaced));
    // Applying succeeded, yet the link's former target keeps its text: the new prompt took the
    // link's place.
    EXPECT_EQ(base::readFile(outside).value_or(""), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(skillFolder("web-helper") + "/prompt.md"));

    auto throughFolder = stored(ProposalCategory::promptStrategy, { "linked" });
    EXPECT_FALSE(made->applyProposal(throughFolder));
    EXPECT_TRUE(std::ranges::any_of(log(), [](const std::string& line) { return line.starts_with("error failed to write prompt for 'linked': "); }));
    EXPECT_FALSE(base::fileExists(folder.path() + "/elsewhere/prompt.md"));
}

TEST_F(ApplyTest, RoutingAndContextChangesBecomeMemoryFacts)
{
    auto made = researcher();
    auto routing = stored(ProposalCategory::toolRouting, {});
    ASSERT_TRUE(made->applyProposal(routing));
    ASSERT_EQ(facts.size(), 1u);
    // The key is the category name, an underscore and the first eight characters of the proposal's
    // id, which keeps facts of different proposals apart.
    EXPECT_EQ(facts[0], "routing_preferences|toolRouting_" + routing.id.text().substr(0, 8) + "|New prompt text|0.75|auto_researcher");
    EXPECT_EQ(statusOf(routing), ProposalStatus::applied);
    EXPECT_TRUE(logged("info toolRouting written to ZuZ[routing_preferences]"));

    // A prompt change that names no skill has no file to write and becomes a fact as well.
    auto additive = stored(ProposalCategory::promptStrategy, {});
    ASSERT_TRUE(made->applyProposal(additive));
    // "prompt_strategy" is 15 characters long, so its separator sits at index 15 and the search
    // from 16 finds the second one. The comparison thus covers category and key and leaves out the
    // rest.
    EXPECT_EQ(facts[1].substr(0, facts[1].find('|', 16) + 1), "prompt_strategy|promptStrategy_" + additive.id.text().substr(0, 8) + "|");

    // For a fact, rolling back changes the status alone; no further write is made.
    ASSERT_TRUE(made->rollbackProposal(routing));
    EXPECT_EQ(statusOf(routing), ProposalStatus::rejected);
    EXPECT_TRUE(logged("info rolled back toolRouting"));
    EXPECT_EQ(facts.size(), 2u) << "the fact stays in memory";

    // An empty function stands for a program without a memory writer. A new researcher is made
    // below so that it is built with this change.
    callbacks.zuzWriteFact = {};
    auto unwritten = stored(ProposalCategory::contextCompression, {});
    EXPECT_FALSE(researcher()->applyProposal(unwritten));
    EXPECT_TRUE(logged("warn memory writer unavailable — proposal left pending"));
    EXPECT_EQ(statusOf(unwritten), ProposalStatus::pending);
}

} // namespace
} // namespace kiv::autonomy::research::test
