#include "KivMemory/Weaving/ContextWeaver.h"
#include "KivMemory/Weaving/ConversationCompressor.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <regex>
#include <set>

namespace kiv::memory::test {
namespace {

TEST(MemoryRouter, SearchKeepsMarkedMemoriesOnlyForTheAgentTheyName)
{
    RouterFixture fixture;
    auto router = std::make_unique<MemoryRouter>(fixture.services());
    const std::vector<std::string> texts {
        "favourite tea is jasmine [confabulation] for agent Vello only",
        "favourite tea is oolong [confabulation] for agent kolgar only",
        "favourite tea is rooibos [confabulation] for everyone",
        "favourite tea is sencha, told to agent kolgar",
        "favourite tea is assam [mesh-resourcefulness] for agent vellorian",
    };
    for (const auto& text : texts)
        ASSERT_TRUE(router->addMemory(text, "preference", 0.8)) << text;

    auto textsOf = [](const std::vector<RouterSearchResult>& results) {
        std::set<std::string> found;
        for (const auto& result : results)
            found.insert(result.text);
        return found;
    };
    auto everyone = router->searchMemories("favourite tea", 10);
    EXPECT_EQ(textsOf(everyone), std::set<std::string>(texts.begin(), texts.end())) << "no agent id: nothing is dropped";

    auto forVello = textsOf(router->searchMemories("favourite tea", 10, "vello"));
    EXPECT_EQ(forVello, (std::set<std::string> { texts[0], texts[2], texts[3] }))
        << "kolgar's memory goes, and \"agent vellorian\" is another agent, not vello";
}

TEST(MemoryRouter, SearchResultsCarryTheRouteRecord)
{
    RouterFixture fixture;
    MemoryRouter router(fixture.services());
    ASSERT_TRUE(router.addMemory("the user keeps bees on the roof", "fact", 0.7));
    EXPECT_FALSE(router.addMemory("the user keeps bees on the roof", "fact", 0.7)) << "a word-for-word duplicate is refused";
    EXPECT_FALSE(router.addMemory("  \n ", "fact", 0.7));

    auto results = router.searchMemories("bees on the roof", 10);
    ASSERT_EQ(results.size(), 1U);
    auto record = results[0].toJson();
    EXPECT_EQ(record["source"], "manual");
    EXPECT_EQ(record["category"], "fact");
    EXPECT_DOUBLE_EQ(record["importance"].get<double>(), 0.7);
    EXPECT_TRUE(std::regex_match(record["timestamp"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_GE(record["score"].get<double>(), MemoryRouter::kSearchMinScore);

    ASSERT_TRUE(router.removeMemory(results[0].id));
    EXPECT_TRUE(router.searchMemories("bees on the roof", 10).empty());
    EXPECT_EQ(router.getStats()["memoryCount"], 0);
}

TEST(MemoryRouter, AgentFilterOfARecalledBlock)
{
    struct Case {
        std::string block;
        std::string kept;
    };
    const std::vector<Case> cases {
        { "", "" },
        { "  • plain line  \n• [mesh-resourcefulness] ask agent Drevn first", "  • plain line  \n• [mesh-resourcefulness] ask agent Drevn first" },
        { "• [mesh-resourcefulness] ask agent yarrick\n• kept", "• kept" },
        { "• agent drevn wrote [mesh-resourcefulness] for agent yarrick", "" },
        { "• [confabulation] nobody named", "• [confabulation] nobody named" },
        { "• [confabulation] for agent drevnic", "" },
    };
    for (const auto& item : cases)
        EXPECT_EQ(MemoryRouter::filterMemoryBlockByAgent(item.block, "drevn"), item.kept) << item.block;
}

TEST(MemoryRouter, ProcessExchangeLogsAndReturnsBeforeTheLibrarianRuns)
{
    RouterFixture fixture;
    std::promise<void> release;
    auto released = release.get_future().share();
    fixture.ollama.handle("POST", "/api/generate", [released](const kiv::test::ReceivedRequest&) {
        released.wait();
        return ollamaGenerateReply("[]");
    });
    MemoryRouter router(fixture.services());

    router.processExchange("", "a reply", "llama3.2:3b", {}, {});
    router.processExchange(std::string(60, 'x'), "a reply", "m", {}, {});

    // The queue line carries sizes; the text goes to the debug line alone.
    EXPECT_EQ(fixture.log.count("[ZuZ·Librarian] processExchange queued: userLen=0 replyLen=7 model=llama3.2:3b"), 1U);
    EXPECT_EQ(fixture.log.count("[ZuZ·Librarian] processExchange queued: userLen=60 replyLen=7 model=m"), 1U);
    EXPECT_EQ(fixture.log.count("[ZuZ·Librarian] processExchange queued: user[" + std::string(40, 'x') + "…]"), 1U);
    release.set_value();
}

// A thousand exchanges arrive while the librarian is busy with the first:
// the queue keeps only the newest ones up to its bound, one extraction runs
// at a time, and the rest are dropped oldest first, counted, and said in
// one line.
TEST(MemoryRouter, ABurstOfAThousandExchangesStaysWithinTheQueueBound)
{
    RouterFixture fixture;
    fixture.ollama.reply("GET", "/api/tags", { 200, {}, nlohmann::json { { "models", { { { "name", "qwen2.5:7b" } } } } }.dump() });

    std::mutex mutex;
    std::condition_variable changed;
    bool firstArrived = false;
    bool released = false;
    int running = 0;
    int mostRunning = 0;
    std::size_t lastSeen = 0;
    fixture.ollama.handle("POST", "/api/generate", [&](const kiv::test::ReceivedRequest& request) {
        std::unique_lock lock(mutex);
        mostRunning = std::max(mostRunning, ++running);
        firstArrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        if (request.body.find("exchange #999#") != std::string::npos)
            ++lastSeen;
        --running;
        changed.notify_all();
        return ollamaGenerateReply("[]");
    });

    constexpr std::size_t bound = 16;
    auto services = fixture.services();
    services.queueCapacity = bound;
    MemoryRouter router(std::move(services));

    router.processExchange("exchange #0#", "reply", "m", {}, {});
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstArrived; });
    }
    for (int number = 1; number < 1000; ++number)
        router.processExchange("exchange #" + std::to_string(number) + "#", "reply", "m", {}, {});
    EXPECT_EQ(router.queuedExchangeCount(), bound);
    {
        std::unique_lock lock(mutex);
        released = true;
        changed.notify_all();
        // Extraction and the episode summary both quote the last exchange.
        changed.wait(lock, [&] { return lastSeen == 2 && running == 0; });
    }

    EXPECT_EQ(mostRunning, 1);
    EXPECT_EQ(fixture.log.count("processExchange queue full (16) — dropped oldest exchange"), 1U);
    EXPECT_EQ(router.droppedExchangeCount(), 999U - bound);
    EXPECT_EQ(router.getStats()["droppedExchanges"], 999U - bound);
    std::vector<int> processed;
    std::regex number(R"(exchange #(\d+)#)");
    for (const auto& prompt : fixture.generatePrompts()) {
        std::smatch found;
        if (std::regex_search(prompt, found, number) && (processed.empty() || processed.back() != std::stoi(found[1])))
            processed.push_back(std::stoi(found[1]));
    }
    std::vector<int> expected { 0 };
    for (int kept = 1000 - static_cast<int>(bound); kept < 1000; ++kept)
        expected.push_back(kept);
    EXPECT_EQ(processed, expected) << "the newest exchanges, in the order they came";
}

TEST(MemoryRouter, RepairRunsTheInstalledCycleAndReadinessEndsAtInitializeOrTimeOut)
{
    RouterFixture fixture;
    auto services = fixture.services();
    services.readinessTimeout = std::chrono::milliseconds(0);
    MemoryRouter withoutCycle(services);
    withoutCycle.triggerRepair();

    int cycles = 0;
    services.repairCycle = [&] { ++cycles; };
    MemoryRouter router(services);
    router.triggerRepair();
    EXPECT_EQ(cycles, 1);

    router.waitUntilReady();
    EXPECT_EQ(fixture.log.count("[MemoryRouter] " + std::string(MemoryRouter::kReadinessTimeoutLine)), 1U);
    router.initialize();
    router.waitUntilReady();
    EXPECT_TRUE(router.isReady());
    EXPECT_EQ(fixture.log.count(MemoryRouter::kReadinessTimeoutLine), 1U) << "a ready router does not wait";
}

struct EnrichFixture {
    RouterFixture fixture;
    ContextWeaver weaver { ContextWeaver::Options {} };
    ConversationCompressor compressor { {} };
    std::string fullName;
    std::unique_ptr<MemoryRouter> router;

    EnrichFixture()
    {
        auto services = fixture.services();
        services.weaver = &weaver;
        services.compressor = &compressor;
        services.userFullName = [this] { return fullName; };
        services.readinessTimeout = std::chrono::milliseconds(0);
        router = std::make_unique<MemoryRouter>(std::move(services));
    }

    nlohmann::json enrich(nlohmann::json request, ClientSystemPrompt client, const std::string& agent = "vello")
    {
        router->enrichRequest(request, agent, 3, std::nullopt, 0, {}, client);
        return request;
    }
};

TEST(RequestEnrichment, WeavesTheContextIntoTheSystemMessage)
{
    EnrichFixture enrich;
    for (const auto& untouched : { nlohmann::json::object(), nlohmann::json { { "messages", nlohmann::json::array() } }, nlohmann::json { { "messages", "text" } } })
        EXPECT_EQ(enrich.enrich(untouched, ClientSystemPrompt::absent), untouched);
    EXPECT_EQ(enrich.fixture.log.count(MemoryRouter::kReadinessTimeoutLine), 3U) << "an unready router waits, then goes on";
    enrich.router->initialize();

    nlohmann::json request = { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "hello there" } } }) } };
    auto plain = enrich.enrich(request, ClientSystemPrompt::absent);
    ASSERT_EQ(plain["messages"].size(), 2U);
    auto woven = plain["messages"][0]["content"].get<std::string>();
    EXPECT_TRUE(woven.starts_with("<behavior>"));
    EXPECT_TRUE(woven.ends_with("</grounding>")) << "model \"default\": no model line";

    request["model"] = "gpt-4o";
    request["messages"].insert(request["messages"].begin(), nlohmann::json { { "role", "system" }, { "content", nlohmann::json::array({ { { "type", "text" } } }) } });
    auto named = enrich.enrich(request, ClientSystemPrompt::absent);
    ASSERT_EQ(named["messages"].size(), 2U);
    auto merged = named["messages"][0]["content"].get<std::string>();
    EXPECT_TRUE(merged.starts_with("\n\n<behavior>")) << "a block-list system content counts as empty";
    EXPECT_TRUE(merged.ends_with("</grounding>\n\nYou are running on model: gpt-4o."));

    nlohmann::json noUser = { { "messages", nlohmann::json::array({ { { "role", "assistant" }, { "content", "hi" } } }) } };
    EXPECT_EQ(enrich.enrich(noUser, ClientSystemPrompt::absent), noUser);
}

TEST(RequestEnrichment, AClientSystemPromptGetsRecallAndTheUserName)
{
    EnrichFixture enrich;
    enrich.router->initialize();
    nlohmann::json empty = { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "" } } }) } };
    EXPECT_EQ(enrich.enrich(empty, ClientSystemPrompt::provided), empty);
    EXPECT_EQ(enrich.fixture.log.count("[Gateway] client system detected — enhancing with identity + ZuZ for vello"), 1U);

    enrich.fullName = "Sam Doe";
    auto named = enrich.enrich(empty, ClientSystemPrompt::provided);
    EXPECT_EQ(named["messages"][0], (nlohmann::json { { "role", "system" }, { "content", "\nThe user's name is Sam Doe." } }));

    ASSERT_TRUE(enrich.router->addMemory("jasmine tea every morning [confabulation] for agent kolgar", "preference", 0.9));
    ASSERT_TRUE(enrich.router->addMemory("jasmine tea every morning with honey", "preference", 0.9));
    nlohmann::json asked = { { "messages", nlohmann::json::array({ { { "role", "system" }, { "content", "client prompt" } },
                                     { { "role", "user" }, { "content", "jasmine tea every morning" } } }) } };
    auto recalled = enrich.enrich(asked, ClientSystemPrompt::provided)["messages"][0]["content"].get<std::string>();
    EXPECT_TRUE(recalled.starts_with("client prompt\n\n\n\n<zuz>")) << recalled;
    EXPECT_NE(recalled.find("with honey"), std::string::npos);
    EXPECT_EQ(recalled.find("agent kolgar"), std::string::npos) << "kolgar's line is not for vello";
    EXPECT_TRUE(recalled.ends_with("\nThe user's name is Sam Doe."));
}

} // namespace
} // namespace kiv::memory::test
