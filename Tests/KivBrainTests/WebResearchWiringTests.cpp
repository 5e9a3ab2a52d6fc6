// The brain's web researcher as the running program wires it: logged at
// start, quiet without its autopilot, and with the autopilot on a cycle
// that turns the user's goals into searches, screens the addresses found,
// reads the pages and stores what the model proposes in research.db.

#include "KivAutonomy/Research/KivResearcher.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivMemory/MemoryStores.h"
#include "KivSQLite/Database.h"
#include "KivSSRFGuard/Resolver.h"
#include "KivTestSupport/LinuxWords.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kiv::brain::test {
namespace {

using namespace std::chrono_literals;
using autonomy::research::ResearchSource;

// The opening that tells the researcher's requests from others sent to the same model endpoint.
constexpr std::string_view kResearcherPrompt = "You are the Kiv Researcher.";
// Appears in the prompt that asks for queries; a prompt without it is taken as the one asking for
// proposals.
constexpr std::string_view kQueryTask = "Return ONLY a JSON array of strings.";

// Every name is one public address, so no test waits on DNS; literal
// addresses stay what they are.
class PublicResolver final : public ssrf::Resolver {
public:
    Expected<std::vector<ssrf::IPAddress>> resolve(const std::string& host) const override
    {
        if (auto literal = ssrf::IPAddress::parse(host))
            return std::vector { *literal };
        return std::vector { ssrf::IPAddress::v4(93, 184, 216, 34) };
    }
};

// The search and fetch ports as the web engine would serve them, recording
// what reaches them.
struct FakeWeb {
    std::map<std::string, std::string> results;
    std::string page;
    // Mutable so that calls(), which is const, can take the lock as well.
    mutable std::mutex mutex;
    std::vector<std::string> queries;
    std::vector<std::string> fetched;

    // The lambdas hold a pointer to this object, so it must outlive the brain that is given them.
    // The tests declare it before the brain for that reason.
    WebResearchPorts ports()
    {
        return { .search =
                     [this](const std::string& query, int maxResults) {
                         std::lock_guard lock(mutex);
                         // The limit is joined to the query, so one comparison checks both: a
                         // search for a with at most 5 results is recorded as "a #5".
                         queries.push_back(query + " #" + std::to_string(maxResults));
                         auto found = results.find(query);
                         return found == results.end() ? std::string("no results") : found->second;
                     },
            .fetch =
                [this](const std::string& url, int maxCharacters) {
                    std::lock_guard lock(mutex);
                    // The limit is only recorded. The page comes back at full length, so any
                    // shortening seen in a prompt was done by the researcher.
                    fetched.push_back(url + " #" + std::to_string(maxCharacters));
                    return page;
                },
            .resolver = std::make_shared<PublicResolver>() };
    }
    std::size_t calls() const
    {
        std::lock_guard lock(mutex);
        return queries.size() + fetched.size();
    }
};

// The model server's two answers of a cycle: the queries, then the proposals.
struct ResearchModel {
    std::mutex mutex;
    std::string queries;
    // Applies to the proposals answer only; the queries are always answered with 200, so a cycle
    // gets as far as its second request.
    int proposalStatus { 200 };
    std::string proposals;

    // Called from the script hook with the brain under construction. The handler keeps a pointer
    // to this object and reads the fields at each request, so a test may change them between
    // cycles.
    void serve(RunningBrain& brain)
    {
        brain.ollama.handle("POST", "/api/generate", [this](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            std::lock_guard lock(mutex);
            auto prompt = nlohmann::json::parse(request.body, nullptr, false).value("prompt", "");
            bool asksQueries = prompt.find(kQueryTask) != std::string::npos;
            auto answer = asksQueries ? queries : proposals;
            // The answer travels as a string inside the response field. A JSON array in it is
            // therefore encoded twice, and the researcher has to parse it a second time.
            return { asksQueries ? 200 : proposalStatus, { { "Content-Type", "application/json" } },
                nlohmann::json { { "response", answer }, { "done", true } }.dump() };
        });
    }
};

std::vector<nlohmann::json> researcherBodies(RunningBrain& running)
{
    std::vector<nlohmann::json> bodies;
    for (const auto& request : running.ollama.requests()) {
        if (request.target != "/api/generate")
            continue;
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        // Filtering on the opening of the prompt keeps generate requests made by other parts of
        // the brain out of the counts.
        if (body.value("prompt", "").starts_with(kResearcherPrompt))
            bodies.push_back(std::move(body));
    }
    return bodies;
}

std::size_t researcherLines(RunningBrain& running)
{
    // Leaves out the line written at start, so 0 means the researcher has said nothing since. Each
    // wired line also matches the shorter text, so the difference cannot go below zero.
    return running.log.occurrences("[KivResearcher] ") - running.log.occurrences("[KivResearcher] wired");
}

void setAutopilot(BrainOptions& options)
{
    ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.research.autopilot", true));
}

TEST(WebResearchWiringTest, WiredAtStartAndWithoutItsAutopilotTheFirstAttemptReachesNothing)
{
    // Time moves only when the test advances it, so no scheduled attempt can run before the checks
    // that precede it.
    auto scheduler = std::make_shared<ManualScheduler>();
    FakeWeb web;
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .adjust =
            [&](BrainOptions& options) {
                options.scheduler = scheduler;
                options.webResearch = web.ports();
            },
        // The researcher's wiring line is a debug line.
        .verbosity = Verbosity::verbose });
    EXPECT_TRUE(running.log.contains("[KivResearcher] wired (autopilot=false)"));
    ASSERT_TRUE(running.brain->context().autonomy->webResearcher);
    EXPECT_EQ(running.brain->context().autonomy->webResearcher->config().modelName, "gemma4:26b");

    // Far enough for the first scheduled attempt. The three checks after it cover the ways it
    // could show itself: a model request, a web call or a log line.
    scheduler->advance(15s);
    EXPECT_TRUE(researcherBodies(running).empty());
    EXPECT_EQ(web.calls(), 0u);
    EXPECT_EQ(researcherLines(running), 0u);
}

TEST(WebResearchWiringTest, WithoutAWebEngineACycleSearchesInVainAndFetchesNothing)
{
    ResearchModel model;
    model.queries = R"(["local model tool calling"])";
    model.proposals = "[]";
    // No web ports are given here, so the search runs into the failure whose sentence is expected
    // below.
    RunningBrain running({ .localModels = { std::string(chatModel) }, .script = [&](RunningBrain& brain) { model.serve(brain); } });
    running.brain->context().autonomy->webResearcher->runCycle(ResearchSource::manual);
    auto bodies = researcherBodies(running);
    // The failed search does not end the cycle: the request for queries is still followed by the
    // one for proposals, with the failure text as its research material.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[1]["prompt"].get<std::string>().find(
                  "## Research material\n### Search: local model tool calling\nWeb search failed: cannot reach the search engine (no network?), so nothing was found for: local "
                  "model tool calling\n\n## Output"),
        std::string::npos);
    EXPECT_TRUE(running.log.contains("[KivResearcher] model returned 0 proposals"));
}

// Starts a brain with the autopilot on, a scripted web and model, and a store that refuses some
// rows. Tests change the model's answers before running a cycle, which works because they are read
// per request.
class AutopilotResearchTest : public ::testing::Test {
protected:
    AutopilotResearchTest()
    {
        // Makes each search result over 3000 characters long, so that two results and three
        // shortened pages come to more than the 12000 the prompt allows.
        const auto filler = "\n" + std::string(3000, 's');
        // The same address stands here twice, once with a sentence's full stop attached, followed
        // by one on this machine. The cycle should fetch the first once and skip the last.
        web.results["a"] = "A result\nURL: https://x.org/p.\nMore at https://x.org/p\nURL: http://127.0.0.1:1984/v1/tools" + filler;
        web.results["b"] = "B result\nURL: https://x.org/q1\nURL: https://x.org/q2" + filler;
        web.page = std::string(5000, 'p');
        // Four queries with a blank second one. Only the first three are considered and the blank
        // is dropped, so a and b are searched and c never is.
        model.queries = R"(["a", " ", "b", "c"])";
        auto items = nlohmann::json::array();
        for (const auto* hypothesis : { "Cache tool schemas", "refuse: one", "Prefer small models", "refuse: two", "Stream the plan" })
            items.push_back({ { "hypothesis", hypothesis }, { "proposedChange", "do it" }, { "evidence", "a page" }, { "confidence", 0.7 } });
        // Wrapped in a Markdown code fence, which has to be removed before the array can be
        // parsed.
        model.proposals = "```json\n" + items.dump() + "\n```";
        running = std::make_unique<RunningBrain>(RunningBrain::Setup { .localModels = { std::string(chatModel) },
            .script = [this](RunningBrain& brain) { model.serve(brain); },
            .adjust =
                [this](BrainOptions& options) {
                    setAutopilot(options);
                    options.scheduler = scheduler;
                    options.webResearch = web.ports();
                },
            .verbosity = Verbosity::verbose });
        // Runs after the brain has started, when the proposals table exists. It is a method of its
        // own because ASSERT macros return from the function they stand in and cannot be used in a
        // constructor.
        refuseHypothesesStartingRefuse();
    }

    // The store on research.db turns down two of the five, as a full disk or
    // a failing write would.
    void refuseHypothesesStartingRefuse()
    {
        auto db = sqlite::Database::open(running->data.path() + "/research.db");
        ASSERT_TRUE(db);
        // ABORT undoes only the insert that fired the trigger, so proposals stored before it stay.
        // Two of the five hypotheses start with refuse, which leaves three.
        ASSERT_TRUE((*db)->execute("CREATE TRIGGER refuse BEFORE INSERT ON research_proposals WHEN NEW.hypothesis LIKE 'refuse%' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }

    autonomy::research::KivResearcher& researcher() { return *running->brain->context().autonomy->webResearcher; }
    int storedCount()
    {
        // Opens a second store on the same folder, so the count is of what was written to disk and
        // not of what the researcher remembers.
        autonomy::research::ResearchProposalStore reader(running->data.path());
        reader.initialize();
        return static_cast<int>(reader.fetchAll().size());
    }

    std::shared_ptr<ManualScheduler> scheduler { std::make_shared<ManualScheduler>() };
    FakeWeb web;
    ResearchModel model;
    // Declared last so that it is destroyed first, while the scheduler, web and model its
    // callbacks point to still exist.
    std::unique_ptr<RunningBrain> running;
};

TEST_F(AutopilotResearchTest, AManualCycleSearchesScreensFetchesAndStoresWhatTheStoreTakes)
{
    EXPECT_TRUE(running->log.contains("[KivResearcher] wired (autopilot=true)"));
    researcher().runCycle(ResearchSource::manual);

    auto bodies = researcherBodies(*running);
    ASSERT_EQ(bodies.size(), 2u);
    for (const auto& body : bodies) {
        // The prompt is compared with itself, so this checks every other field exactly and fails
        // on an unexpected one.
        EXPECT_EQ(body, (nlohmann::json { { "format", "json" }, { "model", "gemma4:26b" },
                            { "options", { { "num_predict", 1200 }, { "temperature", 0.4 } } }, { "prompt", body["prompt"] }, { "stream", false } }));
    }
    EXPECT_EQ(web.queries, (std::vector<std::string> { "a #5", "b #5" })) << "the blank among the first three costs a query";
    // With an empty word list the check below would pass without testing anything.
    ASSERT_FALSE(kiv::test::linuxWords().empty());
    for (const auto& body : bodies)
        EXPECT_EQ(kiv::test::foreignWordIn(body["prompt"].get<std::string>(), kiv::test::linuxWords()), std::nullopt) << body["prompt"];
    EXPECT_TRUE(running->log.contains("INFO [KivResearcher] query: a"));
    // One fetch of the address named twice, none of this machine's own gateway.
    EXPECT_EQ(web.fetched, (std::vector<std::string> { "https://x.org/p #4000", "https://x.org/q1 #4000", "https://x.org/q2 #4000" }));
    // A refused address costs a warning, not the cycle: the two addresses of the second search are
    // still fetched.
    EXPECT_TRUE(running->log.contains("WARN [KivResearcher] fetch of http://127.0.0.1:1984/v1/tools skipped — Blocked: "));

    auto prompt = bodies[1]["prompt"].get<std::string>();
    // Cuts out the text between the two headings, so the size checked next is that of the research
    // material alone.
    auto from = prompt.find("## Research material\n") + std::string_view("## Research material\n").size();
    auto research = prompt.substr(from, prompt.find("\n\n## Output (strict JSON array, up to 5 items)") - from);
    EXPECT_EQ(research.size(), 12000u);
    EXPECT_TRUE(research.starts_with("### Search: a\nA result\nURL: https://x.org/p.\n"));
    // The page has 5000 characters but only 3000 reach the prompt, and it stands directly after
    // the search that found it, ahead of the next search.
    EXPECT_NE(research.find("\n\n#### Fetched: https://x.org/p\n" + std::string(3000, 'p') + "\n\n### Search: b\n"), std::string::npos);

    EXPECT_TRUE(running->log.contains("INFO [KivResearcher] stored 3/5 proposals (cycle "));
    EXPECT_EQ(storedCount(), 3);
    auto status = researcher().statusSummary();
    // Counts what was stored, not the five that were proposed.
    EXPECT_EQ(status.lastRunProposalCount, 3);
    EXPECT_TRUE(status.autopilotOn);
    autonomy::research::ResearchProposalStore reader(running->data.path());
    reader.initialize();
    for (const auto& proposal : reader.fetchAll()) {
        // The scripted items name no category, so this is the value given when the model leaves it
        // out.
        EXPECT_EQ(proposal.category, autonomy::research::ProposalCategory::strategic);
        EXPECT_EQ(proposal.status, autonomy::research::ProposalStatus::pending);
    }

    // 11 hours on, the scheduled attempts do nothing and say nothing; at 12 they run.
    auto lines = researcherLines(*running);
    // The manual cycle counts towards the interval: 11 hours after it the number of model requests
    // is still 2.
    scheduler->advance(11h);
    EXPECT_EQ(researcherBodies(*running).size(), 2u);
    EXPECT_EQ(researcherLines(*running), lines);
    EXPECT_EQ(web.queries.size(), 2u);
    // Brings the total to 12 hours and 15 seconds, enough for an attempt to fall after the
    // interval has passed. One more cycle adds two requests, making 4.
    scheduler->advance(1h + 15s);
    EXPECT_EQ(researcherBodies(*running).size(), 4u);
    EXPECT_TRUE(running->log.contains("[KivResearcher] cycle start source=scheduled focus=general"));
}

TEST_F(AutopilotResearchTest, AModelAnswerOtherThan200GivesNoProposalAndNoWarning)
{
    // The body still holds five well-formed proposals, so getting none shows that the status alone
    // decides.
    model.proposalStatus = 500;
    researcher().runCycle(ResearchSource::manual);
    EXPECT_TRUE(running->log.contains("INFO [KivResearcher] model returned 0 proposals"));
    EXPECT_FALSE(running->log.contains("the model server call failed"));
    EXPECT_FALSE(running->log.contains("WARN [KivResearcher] proposal JSON"));
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(AutopilotResearchTest, TheGoalsAreTheLatestFactsLessThePrivateOnes)
{
    auto& facts = *running->brain->context().memory->stores->zuz;
    ASSERT_TRUE(facts.writeFact("goal", "launch", "Ship the mesh release by spring", 0.9, "test"));
    ASSERT_TRUE(facts.writeFact("health", "condition", "a bad knee", 0.9, "test"));
    // The capital letter is deliberate input: the private category must be recognised whatever its
    // case.
    ASSERT_TRUE(facts.writeFact("Identity", "passport", "X1234567", 0.9, "test"));
    // An empty list of queries ends the cycle after its first request, which is the one that
    // carries the goals. That is why exactly one body is expected.
    model.queries = "[]";
    researcher().runCycle(ResearchSource::manual);
    auto bodies = researcherBodies(*running);
    ASSERT_EQ(bodies.size(), 1u);
    auto prompt = bodies[0]["prompt"].get<std::string>();
    EXPECT_NE(prompt.find("[goal] launch: Ship the mesh release by spring"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("knee"), std::string::npos);
    EXPECT_EQ(prompt.find("X1234567"), std::string::npos);
    EXPECT_TRUE(running->log.contains("WARN [KivResearcher] produced 0 search queries"));
    EXPECT_EQ(researcher().statusSummary().lastRunError, "no queries");
}

} // namespace
} // namespace kiv::brain::test
