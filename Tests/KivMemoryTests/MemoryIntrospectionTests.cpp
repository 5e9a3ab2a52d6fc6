#include "KivMemory/Router/MemoryIntrospection.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory::test {
namespace {

using namespace std::chrono_literals;

kiv::test::ScriptedReply chatReply(const std::string& content)
{
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "message", { { "role", "assistant" }, { "content", content } } }, { "done", true } }.dump() };
}

struct PortraitFixture {
    IndexOnDisk disk;
    kiv::test::TempDir zuzDir;
    RoDIzuduzUverur facts { { zuzDir.file("zuz.db"), {} } };
    kiv::test::TestHttpServer ollama;
    time::TimePoint now = *time::parseIso8601("2026-05-01T10:00:00Z");
    MemoryIntrospection portrait { *disk.index, &facts, [this] { return now; } };
    MemoryIntrospection::Options options;

    PortraitFixture()
    {
        facts.initialize();
        options.ollamaBaseURL = ollama.baseUrl();
    }

    std::size_t chatRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : ollama.requests())
            count += request.target == "/api/chat";
        return count;
    }
};

TEST(MemoryIntrospection, APortraitIsCachedForItsLifetime)
{
    PortraitFixture fixture;
    ASSERT_TRUE(fixture.disk.index->add("The user grows tomatoes on the balcony", "fact", "conversation", 0.9, fixture.now));
    ASSERT_TRUE(fixture.disk.index->add("The user prefers tea to coffee", "preference", "conversation", 0.7, fixture.now));
    ASSERT_TRUE(fixture.disk.index->add("Shipped the router today", "project", "conversation", 0.9, fixture.now));
    ASSERT_TRUE(fixture.facts.upsertPattern("routine", "writes code late at night", 0.8));
    ASSERT_TRUE(fixture.facts.upsertOpenLoop("Tax return for 2025", 3));
    fixture.ollama.reply("POST", "/api/chat",
        chatReply("  I see you as a gardener who codes at night.\nuncertainties:\n- Which tomatoes?\n• Why tea?\n* not a bullet\n-   \n"));

    auto first = fixture.portrait.synthesize(fixture.options, false);
    EXPECT_EQ(first.synthesis, "I see you as a gardener who codes at night.");
    EXPECT_EQ(first.uncertainties, (std::vector<std::string> { "Which tomatoes?", "Why tea?" }));
    EXPECT_EQ(first.factsConsidered, 2) << "a project memory is not high-signal";
    EXPECT_EQ(first.patternsConsidered, 1);
    EXPECT_EQ(first.openLoopsConsidered, 1);
    EXPECT_EQ(first.topTopics, (std::map<std::string, double> { { "fact", 1.0 / 3 }, { "preference", 1.0 / 3 }, { "loop:tax", 1.0 / 3 } }));
    EXPECT_EQ(first.synthesizedAt, "2026-05-01T10:00:00Z");
    EXPECT_EQ(first.model, "llama3.2:3b");

    auto sent = nlohmann::json::parse(fixture.ollama.requests().back().body);
    EXPECT_EQ(sent["model"], "llama3.2:3b");
    EXPECT_EQ(sent["stream"], false);
    EXPECT_EQ(sent["messages"][0]["role"], "system");
    EXPECT_TRUE(sent["messages"][0]["content"].get<std::string>().starts_with("You are the user's memory."));
    EXPECT_EQ(sent["messages"][1]["content"],
        "These are observations and seed facts about the person you have synthesized over time. Read them and form a portrait.\n\n"
        "Observations (2, highest-importance first):\n  - [fact] The user grows tomatoes on the balcony\n  - [preference] The user prefers tea to "
        "coffee\n\nPatterns (1):\n  - [routine] writes code late at night\n\nActive commitments / open threads (1):\n  - Tax return for 2025\n");

    fixture.ollama.reply("POST", "/api/chat", chatReply("A different portrait."));
    fixture.now += 299s;
    auto cached = fixture.portrait.synthesize(fixture.options, false);
    EXPECT_EQ(cached.toJson(), first.toJson()) << "served from the cache, times included";
    fixture.now += 1s;
    EXPECT_EQ(fixture.portrait.synthesize(fixture.options, false).synthesis, "A different portrait.") << "at the expiry it is made again";
    EXPECT_EQ(fixture.chatRequests(), 2U);

    fixture.ollama.reply("POST", "/api/chat", chatReply("Forced."));
    EXPECT_EQ(fixture.portrait.synthesize(fixture.options, true).synthesis, "Forced.");
    EXPECT_EQ(fixture.portrait.synthesize(fixture.options, false).synthesis, "Forced.") << "a forced portrait replaces the cache";
    fixture.portrait.invalidate();
    fixture.portrait.synthesize(fixture.options, false);
    EXPECT_EQ(fixture.chatRequests(), 4U);

    auto read = MemoryIntrospection::Result::fromJson(first.toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toJson(), first.toJson());
}

TEST(MemoryIntrospection, AnUnreachableModelGivesTheCachedFallback)
{
    PortraitFixture fixture;
    fixture.options.ollamaBaseURL = "http://127.0.0.1:1";
    auto result = fixture.portrait.synthesize(fixture.options, false);
    EXPECT_EQ(result.synthesis, MemoryIntrospection::kFallbackSynthesis);
    EXPECT_TRUE(result.uncertainties.empty());
    EXPECT_TRUE(result.topTopics.empty());

    fixture.options.ollamaBaseURL = fixture.ollama.baseUrl();
    fixture.ollama.reply("POST", "/api/chat", chatReply("Now it answers."));
    fixture.now += 100s;
    EXPECT_EQ(fixture.portrait.synthesize(fixture.options, false).synthesis, MemoryIntrospection::kFallbackSynthesis);

    fixture.ollama.reply("POST", "/api/chat", { 200, {}, "{\"message\":{\"content\":5}}" });
    EXPECT_EQ(fixture.portrait.synthesize(fixture.options, true).synthesis, MemoryIntrospection::kFallbackSynthesis) << "content that is no text";
}

TEST(MemoryIntrospection, CollectingAndListingMemories)
{
    auto entry = [](std::string category, double importance, int hour, bool pinned = false,
                     MemorySensitivity sensitivity = MemorySensitivity::internal_) {
        IndexEntry made;
        made.text = category + " " + std::to_string(importance) + " " + std::to_string(hour);
        made.category = std::move(category);
        made.importance = importance;
        made.timestamp = *time::parseIso8601("2026-01-01T00:00:00Z") + std::chrono::hours(hour);
        made.pinned = pinned;
        made.sensitivity = sensitivity;
        return made;
    };
    auto picked = MemoryIntrospection::highSignalEntries({ entry("fact", 0.95, 1), entry("Fact", 0.99, 1), entry("episode", 0.99, 1),
                                                              entry("fact", 0.99, 1, false, MemorySensitivity::restricted),
                                                              entry("person", 0.2, 1, true), entry("fact", 0.95, 5), entry("reflection", 0.5, 1) },
        3);
    ASSERT_EQ(picked.size(), 3U);
    EXPECT_EQ(picked[0].category, "person") << "pinned first";
    EXPECT_EQ(picked[1].text, "fact 0.950000 5") << "the newer of two equal importances";
    EXPECT_EQ(picked[2].text, "fact 0.950000 1");

    auto longEntry = entry("fact", 0.5, 1, true);
    longEntry.text = "  line one\nline two " + std::string(300, 'z');
    auto prompt = MemoryIntrospection::buildPrompt({ longEntry }, {}, {}, {});
    EXPECT_NE(prompt.find("  - ★ [fact] line one line two " + std::string(220 - 18, 'z') + "…\n"), std::string::npos) << prompt;

    EXPECT_EQ(MemoryIntrospection::buildPrompt({}, {}, {}, {}),
        "These are observations and seed facts about the person you have synthesized over time. Read them and form a portrait.\n\n"
            + std::string(MemoryIntrospection::kEmptyCorpusLine));

    auto [synthesis, uncertainties] = MemoryIntrospection::parseResponse("Just a paragraph.");
    EXPECT_EQ(synthesis, "Just a paragraph.");
    EXPECT_TRUE(uncertainties.empty());
}

} // namespace
} // namespace kiv::memory::test
