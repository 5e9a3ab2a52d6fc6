/*
 * Tests a registry with a single slot for a handler that answers a system and a user text.
 * `tryBridge` calls whatever handler is registered and gives no value when there is none or when
 * the reply is empty. The last test replaces the handler during a call, using promises to fix the
 * order of the two threads.
 */
#include "KivLLM/LLMBridgeRegistry.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kiv::llm {
namespace {

TEST(LLMBridgeRegistryTest, EmptySlotAnswersNothing)
{
    LLMBridgeRegistry registry;
    EXPECT_FALSE(registry.isAvailable());
    EXPECT_EQ(registry.tryBridge("s", "u"), std::nullopt);
}

TEST(LLMBridgeRegistryTest, HandlerRepliesPassThroughExceptEmptyOnes)
{
    LLMBridgeRegistry registry;
    std::optional<std::string> reply;
    std::string seen;
    registry.registerHandler([&](const std::string& system, const std::string& user) {
        seen = system + "|" + user;
        return reply;
    });
    ASSERT_TRUE(registry.isAvailable());

    // The handler reads `reply` by reference, so each case needs no new registration. Only a truly
    // empty string turns into no value; a lone space and surrounding white space pass through
    // untrimmed.
    const std::optional<std::string> cases[] = { std::nullopt, std::string(), std::string(" "), std::string(" text \n") };
    for (const auto& c : cases) {
        reply = c;
        const auto expected = c && !c->empty() ? c : std::nullopt;
        EXPECT_EQ(registry.tryBridge("sys", "usr"), expected);
    }
    EXPECT_EQ(seen, "sys|usr");
}

TEST(LLMBridgeRegistryTest, RegisterReplacesAndEmptyHandlerClears)
{
    LLMBridgeRegistry registry;
    registry.registerHandler([](const std::string&, const std::string&) { return std::optional<std::string>("first"); });
    registry.registerHandler([](const std::string&, const std::string&) { return std::optional<std::string>("second"); });
    EXPECT_EQ(registry.tryBridge("", ""), "second");

    registry.registerHandler(nullptr);
    EXPECT_FALSE(registry.isAvailable());
    EXPECT_EQ(registry.tryBridge("", ""), std::nullopt);
}

TEST(LLMBridgeRegistryTest, RunningCallKeepsTheHandlerItStartedWith)
{
    LLMBridgeRegistry registry;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    registry.registerHandler([&](const std::string&, const std::string&) {
        // A promise can be set only once, so a second call to this handler would throw. The later
        // `tryBridge` must therefore reach the new one.
        entered.set_value();
        released.wait();
        return std::optional<std::string>("old");
    });

    // Forced onto its own thread: a deferred call would not start until `get`, and the wait below
    // would never end.
    auto running = std::async(std::launch::async, [&] { return registry.tryBridge("", ""); });
    entered.get_future().wait();
    // The slot is not held while the handler runs.
    registry.registerHandler([](const std::string&, const std::string&) { return std::optional<std::string>("new"); });
    EXPECT_EQ(registry.tryBridge("", ""), "new");
    // The old handler is let go only after the new one has answered, which proves that the two
    // calls overlapped.
    release.set_value();
    EXPECT_EQ(running.get(), "old");
}

} // namespace
} // namespace kiv::llm
