/*
 * Checks how a long message list is shortened to fit a token budget: the older turns go to a
 * caller-supplied summarizer, and its text comes back in one system message ahead of at most
 * twelve recent turns. Stub summarizers count calls or record prompts, and a log sink collects
 * lines, so the tests can tell a new summary from a cached one. A summarizer may return nothing,
 * in which case the recent turns are kept without a summary. Message sizes are counted at four
 * characters to a token.
 */
#include "KivMemory/Weaving/ConversationCompressor.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kiv::memory {
namespace {

// The sink captures this, so a Recorded has to outlive its compressor and stay in place. The tests
// declare it first, and locals are destroyed in reverse order.
struct Recorded {
    std::vector<std::string> lines;
    ArmyLogSink sink()
    {
        return [this](ArmyLogLevel, std::string_view subsystem, std::string_view message) {
            KIV_GCC_STRING_CONCAT_BEGIN
            lines.push_back("[" + std::string(subsystem) + "] " + std::string(message));
            KIV_GCC_STRING_CONCAT_END
        };
    }
};

// `count` alternating user/assistant messages of `characters` each, the
// first a user message.
nlohmann::json conversation(std::size_t count, std::size_t characters, std::string_view tag = "m")
{
    nlohmann::json messages = nlohmann::json::array();
    // With 1000 characters, message 7 is "m7 " followed by 997 x. std::min keeps the unsigned
    // subtraction from wrapping when the opening text is longer than the size asked for.
    for (std::size_t i = 0; i < count; ++i) {
        KIV_GCC_STRING_CONCAT_BEGIN
        std::string text = std::string(tag) + std::to_string(i) + " ";
        KIV_GCC_STRING_CONCAT_END
        text += std::string(characters - std::min(characters, text.size()), 'x');
        messages.push_back({ { "role", i % 2 ? "assistant" : "user" }, { "content", text } });
    }
    return messages;
}

// Both conditions must hold. Sixteen messages are too few even at 16000 tokens, and 17 with 3400
// tokens stay under the limit; 17 of 1000 characters make 4250 tokens and are compressed.
TEST(ConversationCompressor, CompressesOnlyLongAndLargeConversations)
{
    int calls = 0;
    Recorded log;
    ConversationCompressor compressor(
        [&](const std::string&) {
            ++calls;
            return std::optional<std::string>("they talked");
        },
        log.sink());
    const auto& budget = ContextBudget::budget8K(); // limit 3571 tokens
    auto sixteen = conversation(16, 4000);
    EXPECT_EQ(compressor.compress(sixteen, budget), sixteen);
    auto small = conversation(17, 800); // 17 × 200 = 3400 tokens
    EXPECT_EQ(compressor.compress(small, budget), small);
    EXPECT_EQ(calls, 0);

    auto large = conversation(17, 1000);
    auto compressed = compressor.compress(large, budget);
    // The last twelve are 5..16; 5 is an assistant message and goes too.
    ASSERT_EQ(compressed.size(), 12U);
    EXPECT_EQ(compressed[0]["role"], "system");
    EXPECT_EQ(compressed[0]["content"],
        "<conversation_summary>\nEarlier conversation turns have been compressed to preserve context space. Key points:\n\nthey talked\n"
        "</conversation_summary>");
    EXPECT_EQ(compressed[1], large[6]);
    EXPECT_EQ(compressed[11], large[16]);
}

TEST(ConversationCompressor, KeptPartNeverStartsWithAnAssistantMessage)
{
    Recorded log;
    ConversationCompressor compressor([](const std::string&) { return std::optional<std::string>(); }, log.sink());
    auto messages = conversation(20, 2000);
    // The last twelve are 8..19; make 8 and 9 assistant messages.
    messages[8]["role"] = "assistant";
    // Twenty messages of 500 tokens make 10000. Passing over 8 and 9 leaves ten, the 5000 in the
    // log line.
    auto kept = compressor.compress(messages, ContextBudget::budget8K());
    ASSERT_EQ(kept.size(), 10U) << "no summary and no system message: the kept messages alone";
    EXPECT_EQ(kept[0], messages[10]);
    EXPECT_EQ(log.lines.back(), "[ContextCompressor] Context compression: summarization failed — truncating to 10 recent messages (10000 → ~5000 tokens)");

    nlohmann::json system = { { "role", "system" }, { "content", "be kind" }, { "name", "x" } };
    nlohmann::json allAssistant = nlohmann::json::array({ system, { { "role", "system" }, { "content", "second" } } });
    for (const auto& message : conversation(20, 2000)) {
        auto copy = message;
        copy["role"] = "assistant";
        allAssistant.push_back(copy);
    }
    // Here each turn is an assistant message, so the skipping runs to the end and leaves no recent
    // part.
    auto onlySystem = compressor.compress(allAssistant, ContextBudget::budget8K());
    EXPECT_EQ(onlySystem, nlohmann::json::array({ { { "role", "system" }, { "content", "be kind" } } }))
        << "other keys and a second system message are dropped";
}

TEST(ConversationCompressor, SummariesAreCachedAndTheirPromptIsBounded)
{
    std::vector<std::string> prompts;
    Recorded log;
    ConversationCompressor compressor(
        [&](const std::string& prompt) {
            prompts.push_back(prompt);
            return std::optional<std::string>("summary " + std::to_string(prompts.size()));
        },
        log.sink());
    nlohmann::json messages = nlohmann::json::array({ { { "role", "system" }, { "content", nlohmann::json::array({ { { "type", "image" } } }) } } });
    for (const auto& message : conversation(30, 2000))
        messages.push_back(message);

    auto first = compressor.compress(messages, ContextBudget::budget8K());
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_TRUE(prompts[0].starts_with("Summarize this earlier conversation segment:\n\nUser: m0 "));
    // The 18 older turns hold 36000 characters; the transcript loses its tail to meet the limit,
    // since the prompt still begins with m0.
    EXPECT_EQ(prompts[0].size(), std::string_view(ConversationCompressor::kSummaryPromptOpening).size() + ConversationCompressor::kTranscriptCharacters);
    EXPECT_TRUE(first[0]["content"].get<std::string>().starts_with("<conversation_summary>")) << "a block-list system text counts as empty";

    auto second = compressor.compress(messages, ContextBudget::budget8K());
    EXPECT_EQ(prompts.size(), 1U);
    EXPECT_EQ(second, first);
    // Index 0 is the system message and the end is exclusive, so this range is m0 to m17, the 18
    // turns before the last twelve.
    auto key = ConversationCompressor::makeFingerprint(std::vector<nlohmann::json>(messages.begin() + 1, messages.begin() + 19));
    ASSERT_GE(log.lines.size(), 2U);
    EXPECT_EQ(log.lines[log.lines.size() - 2], "[ContextCompressor] Context compression: reusing cached summary (18 msgs, key " + key.substr(0, 8) + ")");
    EXPECT_EQ(log.lines.back(), "[ContextCompressor] Context compression: 30 turns (15000 tok) → summary (2 tok) + 12 recent (6000 tok)");

    // Equal counts and equal 80-character ends share a fingerprint.
    auto lookalike = messages;
    // Message 5 is m4, inside the summarized range but at neither end of it, so the cached summary
    // is used although the text differs.
    lookalike[5]["content"] = "something else entirely";
    EXPECT_EQ(compressor.compress(lookalike, ContextBudget::budget8K())[0], first[0]);
    EXPECT_EQ(prompts.size(), 1U);
}

TEST(ConversationCompressor, TheCacheEmptiesWhenFull)
{
    Recorded quiet;
    ConversationCompressor compressor([](const std::string& prompt) { return std::optional<std::string>(prompt.substr(0, 60)); }, quiet.sink());
    // A new tag each round gives 51 distinct conversations. One remaining entry means that the
    // cache was emptied as a whole, not trimmed by its oldest entry.
    for (std::size_t round = 0; round < 51; ++round) {
        KIV_GCC_STRING_CONCAT_BEGIN
        compressor.compress(conversation(17, 1000, "r" + std::to_string(round) + "-"), ContextBudget::budget8K());
        KIV_GCC_STRING_CONCAT_END
    }
    EXPECT_EQ(compressor.cachedSummaryCount(), 1U);
}

TEST(ConversationCompressor, ContentText)
{
    // The image block is skipped without leaving a second space. A number and a null pointer give
    // an empty string instead of an error.
    nlohmann::json blocks = nlohmann::json::array({ { { "type", "text" }, { "text", "a" } }, { { "type", "image" } }, { { "type", "text" }, { "text", "b" } } });
    EXPECT_EQ(ConversationCompressor::extractText(&blocks), "a b");
    nlohmann::json number = 5;
    EXPECT_EQ(ConversationCompressor::extractText(&number), "");
    EXPECT_EQ(ConversationCompressor::extractText(nullptr), "");
}

} // namespace
} // namespace kiv::memory
