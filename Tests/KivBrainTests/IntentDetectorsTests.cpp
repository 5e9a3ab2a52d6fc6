#include "KivBrain/Chat/Policy/IntentDetectors.h"

#include "ChatRequestMessages.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using ::testing::HasSubstr;
using kiv::brain::test::textMessage;

namespace {

ChatStreamRequestBody::Message blockMessage(std::string role, std::vector<std::optional<std::string>> texts)
{
    std::vector<WireContentBlock> blocks;
    for (auto& text : texts)
        blocks.push_back(WireContentBlock { .type = text ? "text" : "image", .text = std::move(text) });
    return { std::move(role), { std::move(blocks) }, std::nullopt, std::nullopt };
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

TEST(IntentDetectors, RecentUserTextIsTheLastExactlyUserMessage)
{
    using Messages = std::vector<ChatStreamRequestBody::Message>;
    EXPECT_EQ(chat::recentUserText(Messages {}), "");
    EXPECT_EQ(chat::recentUserText(Messages { textMessage("assistant", "hi"), textMessage("User", "capital") }), "");
    EXPECT_EQ(chat::recentUserText(Messages { textMessage("user", "  first  "), textMessage("assistant", "reply"),
                  textMessage("User", "skipped") }),
        "  first  ");
    EXPECT_EQ(chat::recentUserText(Messages { textMessage("user", "old"), blockMessage("user", { "a", std::nullopt, "b" }) }),
        "a\nb");
}

TEST(IntentDetectors, CreationIntentMatchesPhrasesAsSubstrings)
{
    const std::pair<const char*, bool> cases[] = {
        { "Please make me a logo", true },
        { "makeover", false },
        { "I want an app", true },
        { "reinstall it", true },
        { "can you install", false },
        { "  BUILD A thing  ", true },
        { "write an", false }, // the trailing blank of "write an " was trimmed away
        { "a tool that sorts photos", true },
        { "   \n ", false },
        { "what's the weather", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat::looksLikeCreationIntent(text), expected) << text;
}

// A creation phrase asks for a module only when what it asks for is a kind
// of thing a module can be; anything else goes to the model or the shell.
TEST(IntentDetectors, AModuleIsAskedForOnlyWhenTheObjectIsAKindOfModule)
{
    const std::pair<const char*, bool> cases[] = {
        { "Build me a weather module.", true },
        { "Build a weather module for me.", true },
        { "Make me a pomodoro timer app, please.", true },
        { "Create a habit tracker", true },
        { "I want a game where frogs jump", true },
        { "give me a widget that shows the moon", true },
        { "a tool that sorts photos", true },
        { "Design a landing page for my band", true },
        { "build a pair of small apps", true },
        { "Write a poem about autumn.", false },
        { "Give me a recipe for soup.", false },
        { "Install the dependencies and run the tests.", false },
        { "Write a small changelog for this folder.", false },
        { "Write a unit test for the parser.", false },
        { "draw me a cat", false },
        { "I need a happy thought", false },
        { "build an apple pie", false },
        { "what's the weather app doing", false }, // an app named, but nothing asked to be made
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat::asksForModule(text), expected) << text;
}

TEST(IntentDetectors, AddressedToTheCodingAgent)
{
    const std::pair<const char*, bool> cases[] = {
        { "cc, fix the build", true },
        { "Hey, CC can you look", true },
        { "...cc do it", true },
        { "uh hey cc do it", true },
        { "hey uh cc do it", false }, // only the first filler is at the front
        { "  CeCe. run the tests", true },
        { "Claude Code, status?", true },
        { "ok okay cc go", true },
        { "accent", false },
        { "cc", false },
        { "hey ccx", true },
        { "", false },
        { "tell cc to refactor", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat::userAddressedCC(text), expected) << text;
}

TEST(IntentDetectors, AcknowledgementLinesComeFromTheReasonsList)
{
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        { "creation-intent",
            { "On it — building that for you. Usually 3-5 minutes.", "Got it. Forging that now — give me a few minutes.",
                "Building. Hang tight — this takes a few minutes.", "On it. Plan for 3-5 minutes, longer if it's intricate.",
                "Spinning that up — I'll surface progress as it builds." } },
        { "modify-mod",
            { "On it — patching the mod now.", "Got it. Editing in place — should be quick.",
                "Working on that change. Watch the canvas for the update." } },
        { "attachment-vision", { "Looking at that for you…", "Got it — let me read it.", "On it. Pulling that in now." } },
        { "ios-cc-addressed", { "Here. Working on it.", "Got you. Standby.", "On it." } },
        { "desktop-bolt", { "On it.", "Working on it.", "Standby — pulling tools in." } },
        { "Creation-Intent", { "On it.", "Working on it.", "Standby." } },
    };
    for (const auto& [reason, lines] : cases) {
        std::set<std::string> seen;
        for (int draw = 0; draw < 200; ++draw)
            seen.insert(chat::creationAck(reason));
        EXPECT_EQ(seen, lines) << reason;
    }
}

TEST(IntentDetectors, ProgressPillNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "creation-intent", "forge" },
        { "auto-creation", "forge" },
        { "modify-mod", "patch" },
        { "attachment-vision", "look" },
        { "ios-cc-addressed", "claude_code" },
        { "ios-bolt", "tools" },
        { "desktop-bolt", "tools" },
        { "something-else", "claude_code" },
    };
    for (const auto& [reason, pill] : cases)
        EXPECT_EQ(chat::progressPillName(reason), pill) << reason;
}

TEST(IntentDetectors, CreativeOfferNamesTheProviderAndRoundsItsSize)
{
    CreativeProvider provider {};
    provider.displayName = "Draw Things";
    provider.approximateSizeMB = 1234;
    std::set<std::string> seen;
    for (int draw = 0; draw < 200; ++draw)
        seen.insert(chat::creativeOfferAck(CreativeCapability::imageGeneration, provider));
    EXPECT_EQ(seen,
        (std::set<std::string> { "I don't have an image tool installed yet. Want me to grab Draw Things?\n",
            "I'll need an image tool for that. Draw Things is the easiest one — install it?\n",
            "I can pull in Draw Things so I can do that. Worth the ~1200MB?\n" }));

    provider.approximateSizeMB = 99;
    bool sawSize = false;
    for (int draw = 0; draw < 200; ++draw)
        sawSize = sawSize || chat::creativeOfferAck(CreativeCapability::speechSynthesis, provider).ends_with("~0MB?\n");
    EXPECT_TRUE(sawSize);
}

TEST(IntentDetectors, ModulePatchContractNamesTheModuleAndItsBundle)
{
    const std::string contract = chat::modulePatchContract("com.example.synth", "/srv/kiv/published-modules");

    EXPECT_TRUE(contract.starts_with("## MODULE PATCH CONTRACT — read this before responding\n"));
    EXPECT_TRUE(contract.ends_with("After this block the user's actual change request follows. Patch."));
    EXPECT_EQ(occurrences(contract, "com.example.synth"), 5u);
    EXPECT_THAT(contract, HasSubstr("/srv/kiv/published-modules/com.example.synth/<latest-iso-stamp>/"));
    // The sections come in this order.
    std::size_t previous = 0;
    for (const char* marker : { "that's the #1 failure mode here", "`forge_published_read`", "window.kivControls",
             "### Canonical flow (use these MCP tools — they exist)", "`forge_published_list`", "`forge_published_files`",
             "`forge_published_patch`", "`requiresReload: true`", "`forge_install`", "### Reply shape (mandatory)",
             "### Forbidden", "Patch failed: <reason>", "Kiv is the only surface" }) {
        const std::size_t at = contract.find(marker, previous);
        ASSERT_NE(at, std::string::npos) << marker;
        previous = at;
    }
}
