/*
 * Puts together and cuts the text a model receives, and compares the results exactly, down to
 * blank lines. Constitution, capability boundary, persona and cost rules form the system prompt;
 * standing instructions join the persona; earlier turns become a short labelled block. Trimming
 * for local models then shortens or drops older messages while the newest stays whole. Several
 * cases use two-byte letters, because the limits count characters while std::string counts bytes.
 */
#include "KivBrain/Chat/Prompt/PromptAssembly.h"

#include "ChatRequestMessages.h"
#include "KivBrain/Agents/KivConstitution.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::brain::test::textMessage;

namespace {

using Messages = std::vector<ChatStreamRequestBody::Message>;

// Carries its text as a list of content blocks instead of a plain string. textOf reads both alike,
// but trimming does not: it may cut plain text and must leave blocks whole or drop them.
ChatStreamRequestBody::Message textBlockMessage(std::string role, std::string text)
{
    return { std::move(role), { std::vector<WireContentBlock> { { .type = "text", .text = std::move(text) } } }, std::nullopt, std::nullopt };
}

std::string textOf(const ChatStreamRequestBody::Message& message)
{
    return message.content.flattenedText();
}

std::string filler(char character, std::size_t length)
{
    return std::string(length, character);
}

} // namespace

TEST(PromptAssembly, SystemPromptPutsConstitutionBoundaryPersonaAndCostRulesInOrder)
{
    std::set<std::string> seenTools;
    int seenLevel = 0;
    // Records what the composer passes in and returns a fixed word, so the boundary's place in the
    // prompt can be seen. The level starts at 0 to show that the 5 checked below came from the
    // composer, as the test never passes one.
    const chat::CapabilityBoundary boundary = [&](const std::set<std::string>& tools, int level) {
        seenTools = tools;
        seenLevel = level;
        return std::string("BOUNDARY");
    };
    const std::string constitution = std::string(kivconstitution::agentBindingPrepend) + "\n\n";

    EXPECT_EQ(chat::composeSystemPrompt("Be Vello.", { "web_search" }, boundary), constitution + "BOUNDARY\n\nBe Vello.");
    EXPECT_EQ(seenTools, std::set<std::string> { "web_search" });
    EXPECT_EQ(seenLevel, 5);

    // Offering this tool is what brings in the cost rules. The empty persona adds neither text nor
    // a separator of its own, so the rules follow the boundary directly.
    const std::string withCoder = chat::composeSystemPrompt(std::string(), { "zuraziru" }, boundary);
    EXPECT_EQ(withCoder, constitution + "BOUNDARY\n\n" + std::string(chat::costDisciplineBlock()));

    // No guard installed: nothing stands between the constitution and the persona.
    EXPECT_EQ(chat::composeSystemPrompt(std::nullopt, {}), constitution);
    // The constitution already ends with a blank line and the persona is joined with another, so
    // four line breaks stand between them when there is no boundary.
    EXPECT_EQ(chat::composeSystemPrompt("P", {}), constitution + "\n\nP");
}

TEST(PromptAssembly, StandingInstructionsFollowThePersonaTrimmedAndCutByCharacters)
{
    struct Case {
        std::optional<std::string> persona;
        std::string instructions;
        std::optional<std::string> expected;
    };
    // Instructions are trimmed first, so blank ones leave the persona untouched. A missing or
    // empty persona gives the instructions alone, without a leading blank line, and when both are
    // missing the result is empty rather than an empty string.
    const std::vector<Case> cases {
        { "You help.", "  Answer in French.\n", "You help.\n\nAnswer in French." },
        { "You help.", " \n\t ", "You help." },
        { std::nullopt, "Answer in French.", "Answer in French." },
        { "", "Answer in French.", "Answer in French." },
        { std::nullopt, "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(withStandingInstructions(c.persona, c.instructions), c.expected) << c.instructions;

    // The limit counts characters, so a long text of two-byte letters is cut whole.
    std::string accented;
    for (std::size_t i = 0; i < standingInstructionsLimit + 5; ++i)
        accented += "\u00e9";
    auto cut = withStandingInstructions("P", accented).value();
    // "P" and the blank line take 3 bytes and each kept letter 2. The five surplus letters are
    // gone; a limit counted in bytes would keep only about half as many.
    EXPECT_EQ(cut.size(), 3 + 2 * standingInstructionsLimit);
    EXPECT_TRUE(cut.ends_with("\u00e9"));
}

TEST(PromptAssembly, CostDisciplineBlockCarriesItsFixedItems)
{
    const std::string block(chat::costDisciplineBlock());
    EXPECT_TRUE(block.starts_with("Cost discipline — `zuraziru` delegation:\n"));
    std::size_t previous = 0;
    for (const char* item : { "200 tokens", "`generate_image`", "`art_render` / `art_iterate`", "`video_animation_*`", "`generate_music`",
             "`avatar_create` / `avatar_modify`", "`kivArt.audioLevels()`", "`read_skill`", "`sculpture_bloom`",
             "`sculpture_create` / `sculpture_modify` / `sculpture_from_poses`",
             R"("sculpture", "dancer", "figure", "statue", "bust", "3D", "Three.js", "volumetric", "avatar", "song", "music", "image", "picture", "video" or "p5")",
             "(\"On it — handing this to\nZuraziru.\")" }) {
        // Searching from the previous hit makes this a check of order as well: an item that stands
        // only before its predecessor is not found.
        const std::size_t at = block.find(item, previous);
        ASSERT_NE(at, std::string::npos) << item;
        previous = at;
    }
}

TEST(PromptAssembly, HistoryBlockLabelsEarlierTurnsAndCutsLongOnes)
{
    // Only turns before the newest user message count as history. There is none when no user
    // message exists, when the user message is the first one, or when the earlier turn is blank,
    // and no heading is then produced.
    EXPECT_EQ(chat::recentHistoryBlock({ textMessage("assistant", "hello") }, 8, 1200), std::nullopt);
    EXPECT_EQ(chat::recentHistoryBlock({ textMessage("user", "only") }, 8, 1200), std::nullopt);
    EXPECT_EQ(chat::recentHistoryBlock({ textMessage("assistant", " \n "), textMessage("user", "now") }, 8, 1200), std::nullopt);

    // This turn has 1500 characters in 1501 bytes. Cut to 1200 it keeps the é, 1198 a's and the
    // ellipsis, which counts towards the limit. The system message is skipped, "sure" loses its
    // spaces, and "after" is left out because it follows the newest user message.
    const std::string longTurn = "é" + std::string(1499, 'a');
    const auto block = chat::recentHistoryBlock({ textMessage("user", longTurn), textMessage("system", "rules"),
                                                               textMessage("assistant", "  sure  "), textMessage("user", "latest"),
                                                               textMessage("assistant", "after") },
        8, 1200);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, "Earlier in this chat:\nUser: é" + std::string(1198, 'a') + "…\nYou: sure\n\n");
}

TEST(PromptAssembly, HistoryBlockKeepsTheLastTurns)
{
    Messages messages;
    for (int turn = 1; turn <= 5; ++turn) {
        KIV_GCC_STRING_CONCAT_BEGIN
        messages.push_back(textMessage(turn % 2 ? "user" : "assistant", "t" + std::to_string(turn)));
        KIV_GCC_STRING_CONCAT_END
    }
    messages.push_back(textMessage("user", "latest"));
    // The limit of 2 picks the turns nearest to the newest user message, which is not counted
    // itself, and they stay in their original order.
    EXPECT_EQ(chat::recentHistoryBlock(messages, 2, 1200), "Earlier in this chat:\nYou: t4\nUser: t5\n\n");
}

TEST(PromptAssembly, LocalTrimmingCutsTheFirstMessageThatDoesNotFit)
{
    // Two-byte characters in the head, so a cut counted in bytes would show.
    std::string oldest;
    // Together with the b's this makes 5000 characters in 7500 bytes. The two newer messages use
    // 10000 characters, so the oldest must be shortened: 900 characters remain at each end, the
    // 900 é being the 1800 bytes in the substr below, and 5000 - 1800 gives the 3200 in the
    // notice.
    for (int index = 0; index < 2500; ++index)
        oldest += "é";
    oldest += std::string(2500, 'b');
    const Messages messages { textMessage("user", oldest, "m1"), textMessage("assistant", filler('c', 5000)), textMessage("user", filler('d', 5000)) };
    const Messages trimmed = chat::trimMessagesForLocal(messages, chat::LocalTrimming::normal);
    ASSERT_EQ(trimmed.size(), 3u);
    EXPECT_EQ(textOf(trimmed[0]),
        oldest.substr(0, 1800) + "\n\n…[3200 chars elided to fit local-model context window]…\n\n" + std::string(900, 'b'));
    // A shortened message must still be the same message to whoever reads it later, so role and id
    // are carried over.
    EXPECT_EQ(trimmed[0].role, "user");
    EXPECT_EQ(trimmed[0].id, "m1");
    EXPECT_EQ(textOf(trimmed[1]), filler('c', 5000));
    EXPECT_EQ(textOf(trimmed[2]), filler('d', 5000));
}

TEST(PromptAssembly, LocalTrimmingDropsWhatCannotBeCut)
{
    using chat::LocalTrimming;
    struct Case {
        const char* name;
        Messages messages;
        LocalTrimming trimming;
        std::vector<std::size_t> keptLengths;
    };
    // In the first case 10801 characters leave 1199 of 12000, too few for a shortened message, so
    // the older one is dropped. Block content is dropped even though 7000 are left. A newest
    // message over the budget is kept whole and pushes out even a tiny older one. The aggressive
    // case adds up to 6900, which the normal budget would hold, so its smaller budget does the
    // dropping.
    const Case cases[] = {
        { "remaining 1199", { textMessage("user", filler('a', 3000)), textMessage("user", filler('b', 10801)) }, LocalTrimming::normal, { 10801 } },
        { "block content is never cut", { textBlockMessage("user", filler('a', 8000)), textMessage("user", filler('b', 5000)) }, LocalTrimming::normal,
            { 5000 } },
        { "huge newest message", { textMessage("user", "tiny"), textMessage("user", filler('b', 50000)) }, LocalTrimming::normal, { 50000 } },
        { "aggressive budget", { textMessage("user", filler('a', 2000)), textMessage("user", filler('b', 4900)) }, LocalTrimming::aggressive,
            { 4900 } },
        { "empty list", {}, LocalTrimming::normal, {} },
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> lengths;
        for (const auto& message : chat::trimMessagesForLocal(c.messages, c.trimming))
            lengths.push_back(textOf(message).size());
        EXPECT_EQ(lengths, c.keptLengths) << c.name;
    }
}

TEST(PromptAssembly, LocalTrimmingKeepsAtMostTheMessageLimit)
{
    Messages messages;
    // Thirteen tiny messages stay far below the character budget, so only the count decides.
    // Twelve are kept normally, which drops m0 alone, and six in aggressive mode, which leaves m7
    // to m12.
    for (int index = 0; index < 13; ++index) {
        KIV_GCC_STRING_CONCAT_BEGIN
        messages.push_back(textMessage("user", "m" + std::to_string(index)));
        KIV_GCC_STRING_CONCAT_END
    }
    const Messages normal = chat::trimMessagesForLocal(messages, chat::LocalTrimming::normal);
    ASSERT_EQ(normal.size(), 12u);
    EXPECT_EQ(textOf(normal.front()), "m1");
    EXPECT_EQ(textOf(normal.back()), "m12");
    const Messages aggressive = chat::trimMessagesForLocal(messages, chat::LocalTrimming::aggressive);
    ASSERT_EQ(aggressive.size(), 6u);
    EXPECT_EQ(textOf(aggressive.front()), "m7");
}
