/*
 * Checks how search text and model answers become research proposals, with a local HTTP server
 * answering in the model's place. A test sets its callbacks, then calls researcher(), which hands
 * them to KivResearcher::create together with the store, clock and scheduler. Gathering and
 * synthesis are called directly or run through runCycle, and results are read from return values,
 * recorded requests and captured log lines. Those lines are appended by the code under test and
 * searched by the test under one mutex.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Research/KivResearcher.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivSSRFGuard/Resolver.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv::autonomy::research::test {
namespace {

using namespace std::chrono_literals;

// Gives the same public IPv4 address whatever host is asked for, so no test needs DNS or can fail
// on an unknown name.
class OnePublicAddress final : public ssrf::Resolver {
public:
    Expected<std::vector<ssrf::IPAddress>> resolve(const std::string&) const override
    {
        return std::vector { ssrf::IPAddress::v4(93, 184, 216, 34) };
    }
};

class KivResearcherTest : public ::testing::Test {
protected:
    KivResearcherTest() { store->initialize(); }

    // The config's ollamaURL is overwritten with the local server's address, whatever the caller
    // set. Callbacks are handed over here, so they must be filled in before the call. A refused
    // creation is reported and gives nullptr; ASSERT_TRUE would not compile in a function that
    // returns a value.
    std::unique_ptr<KivResearcher> researcher(KivResearcherConfig config = {})
    {
        config.ollamaURL = ollama.baseUrl();
        auto made = KivResearcher::create({ .config = std::move(config),
            .proposalStore = store,
            .callbacks = callbacks,
            .log =
                [this](std::string_view level, std::string_view message) {
                    std::lock_guard lock(mutex);
                    lines.push_back(std::string(level) + " " + std::string(message));
                },
            .resolver = std::make_shared<OnePublicAddress>(),
            .scheduler = scheduler,
            .now = clock.function() });
        EXPECT_TRUE(made);
        return made ? std::move(*made) : nullptr;
    }
    // The model's text travels as a JSON string inside a JSON body: answer("[]") serves
    // {"response":"[]"}.
    void answer(const std::string& text) { ollama.reply("POST", "/api/generate", { .body = nlohmann::json { { "response", text } }.dump() }); }
    bool logged(const std::string& line)
    {
        std::lock_guard lock(mutex);
        return std::ranges::find(lines, line) != lines.end();
    }

    // Declared before store, whose initializer calls folder.path(): members are built in
    // declaration order and destroyed in reverse.
    kiv::test::TempDir folder;
    kiv::test::TestHttpServer ollama;
    autonomy::test::TestWallClock clock;
    std::shared_ptr<ManualScheduler> scheduler { std::make_shared<ManualScheduler>() };
    std::shared_ptr<ResearchProposalStore> store { std::make_shared<ResearchProposalStore>(folder.path()) };
    KivResearcherCallbacks callbacks;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(ExtractURLsTest, FindsEachAddressOnceWithoutTheSentencePunctuationAroundIt)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> urls;
    };
    const std::vector<Case> cases {
        { "See https://x.org/p. And https://x.org/p", { "https://x.org/p" } },
        { "(http://a.io/x), [https://b.io/y] 'https://c.io/z'; <https://d.io>", { "http://a.io/x", "https://b.io/y", "https://c.io/z", "https://d.io" } },
        { "ftp://a.io https:// nothing", {} },
        { "URL: https://e.io/a?b=1;\nURL: https://e.io/a?b=1", { "https://e.io/a?b=1" } },
    };
    for (const auto& each : cases)
        EXPECT_EQ(extractURLs(each.text), each.urls) << each.text;
}

TEST_F(KivResearcherTest, TheModelsProposalsAreCheckedItemByItem)
{
    struct Case {
        const char* what;
        std::string answer;
        std::vector<std::pair<std::string, double>> stored;
        std::string warning;
    };
    auto item = [](nlohmann::json fields) { return fields; };
    // Six items, of which three are kept: the second has no hypothesis and the fifth only blanks.
    // The sixth is well formed but still left out, so the cut at five counts the items received,
    // not those kept. Confidence 1.7 becomes 1.0, -3 becomes 0.0, and the text "high" falls back
    // to 0.5.
    const auto five = nlohmann::json::array({ item({ { "hypothesis", "  Cap tool output  \n" }, { "confidence", 1.7 } }),
        item({ { "proposedChange", "no hypothesis" } }), item({ { "hypothesis", "Batch searches" }, { "confidence", -3 } }),
        item({ { "hypothesis", "Warm the model" }, { "confidence", "high" } }), item({ { "hypothesis", "   " } }),
        item({ { "hypothesis", "beyond the cut" } }) });
    // The last two answers are valid JSON of the wrong shape. One string among the items rejects
    // the whole list, including the good item before it.
    const std::vector<Case> cases {
        { "fenced, clamped, defaulted, cut at five", "```json\n" + five.dump() + "\n```", { { "Cap tool output", 1.0 }, { "Batch searches", 0.0 }, { "Warm the model", 0.5 } }, "" },
        { "an object", R"({"hypothesis":"x"})", {}, R"(warn proposal JSON parse failed — head={"hypothesis":"x"})" },
        { "a string among the items", R"([{"hypothesis":"x"}, "y"])", {}, R"(warn proposal JSON parse failed — head=[{"hypothesis":"x"}, "y"])" },
    };
    auto made = researcher();
    for (const auto& each : cases) {
        answer(each.answer);
        // Drops the lines of earlier cases, so a warning found below belongs to this answer.
        lines.clear();
        auto proposals = made->synthesizeProposals("goals", std::nullopt, "research", Uuid::random());
        std::vector<std::pair<std::string, double>> got;
        for (const auto& proposal : proposals)
            got.emplace_back(proposal.hypothesis, proposal.confidenceScore);
        EXPECT_EQ(got, each.stored) << each.what;
        if (!each.warning.empty()) {
            EXPECT_TRUE(logged(each.warning)) << each.what;
        }
    }
}

TEST_F(KivResearcherTest, WithoutPagesOnlyTheSearchTextsRemainAndABlankFocusIsNone)
{
    std::vector<std::string> fetched;
    // The search text carries a URL, so there is something to fetch and an empty fetched list
    // really shows the effect of the page limit of 0.
    callbacks.webSearch = [](const std::string& query) { return "hit for " + query + "\nURL: https://x.org/" + query; };
    callbacks.webFetch = [&](const std::string& url) {
        fetched.push_back(url);
        return std::string("page");
    };
    callbacks.loadGoals = [] { return std::string("ship it"); };
    KivResearcherConfig config;
    config.maxPagesPerQuery = 0;
    auto made = researcher(config);
    EXPECT_EQ(made->gatherResearch({ "a", "b" }), "### Search: a\nhit for a\nURL: https://x.org/a\n\n### Search: b\nhit for b\nURL: https://x.org/b");
    EXPECT_TRUE(fetched.empty());

    answer("[]");
    // A focus of blanks counts as no focus: the log says "general" and the prompt has no "focused
    // on". goalsLen=7 is the length of "ship it".
    made->runCycle(ResearchSource::manual, std::string(" \n "));
    EXPECT_TRUE(logged("info cycle start source=manual focus=general goalsLen=7"));
    // The cycle's last request to the model is the one that asks for proposals.
    auto prompt = nlohmann::json::parse(ollama.requests().back().body)["prompt"].get<std::string>();
    EXPECT_EQ(prompt.find("focused on"), std::string::npos);
    // The goals run straight into the task heading, which shows that no section for pages or focus
    // is left empty between them.
    EXPECT_NE(prompt.find("ship it\n\n## Task\nProduce up to 3 sharp"), std::string::npos);
}

TEST_F(KivResearcherTest, OneTimerOneCycleAtATimeAndAValidConfiguration)
{
    auto made = researcher();
    made->stop();
    made->start();
    made->start();
    EXPECT_EQ(scheduler->pending(), 1u);

    // A search that asks for another cycle meets the one in flight.
    KivResearcher* running = nullptr;
    // Captures the pointer by reference because the researcher does not exist yet; running is set
    // after creation and before the cycle that reads it.
    callbacks.webSearch = [&running](const std::string&) {
        running->runCycle(ResearchSource::scheduled);
        return std::string("nothing");
    };
    auto reentrant = researcher();
    running = reentrant.get();
    // Read as a list of queries, this gives one search, which starts the inner cycle. Read as a
    // list of proposals it gives none, since its item is a string and not an object.
    answer(R"(["q"])");
    reentrant->runCycle(ResearchSource::manual);
    EXPECT_TRUE(logged("info cycle already in flight, skipping (scheduled)"));
    // The skipped inner cycle leaves no error behind in the status of the outer one.
    EXPECT_EQ(reentrant->statusSummary().lastRunError, std::nullopt);
    EXPECT_TRUE(logged("info model returned 0 proposals"));

    // Both researchers share the scheduler, but only made was started, so its timer is the one
    // that has to go.
    made->stop();
    EXPECT_EQ(scheduler->pending(), 0u);

    // Infinity is refused with the same "negative" message as -1, so a check for values below zero
    // alone would not be enough.
    for (auto broken : { KivResearcherConfig { .maxPagesPerQuery = -1 }, KivResearcherConfig { .scheduledTickSeconds = -1 },
             KivResearcherConfig { .scheduledTickSeconds = std::numeric_limits<double>::infinity() } }) {
        auto refused = KivResearcher::create({ .config = broken, .proposalStore = store });
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("negative"), std::string::npos);
    }
}

} // namespace
} // namespace kiv::autonomy::research::test
