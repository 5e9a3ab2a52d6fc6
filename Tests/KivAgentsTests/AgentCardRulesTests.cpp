// The rules the Agents app's cards show and store profiles by: the Piper
// voices of a real folder, the order of system voices, the identity orb's
// size and the optional texts.

#include "KivAgents/AgentEditFields.h"
#include "KivAgents/AgentVoiceChoices.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::agents {
namespace {

TEST(AgentVoiceChoicesTest, PiperVoicesComeFromModelFilesInByteOrderElseYarrick)
{
    kiv::test::TempDir folder;
    // A folder that does not exist and one that is empty give the same single fallback, so there
    // is an entry to pick in both cases.
    EXPECT_EQ(piperVoiceOptions(folder.path() + "/missing"), (std::vector<VoiceOption> { { "yarrick", "Yarrick" } }));
    EXPECT_EQ(piperVoiceOptions(folder.path()), (std::vector<VoiceOption> { { "yarrick", "Yarrick" } }));
    // Three of these name no voice: notes.txt and the .onnx.json file have the wrong ending, and
    // _piper.onnx has nothing before it.
    for (const auto* file : { "vadi_piper.onnx", "tulla_piper.onnx", "Zader_piper.onnx", "notes.txt", "_piper.onnx", "vadi_piper.onnx.json", "YARRICK_piper.onnx" })
        std::ofstream(folder.path() + "/" + file) << "model";
    // The id keeps the file's spelling while the label gets one leading capital, so YARRICK shows
    // as Yarrick. Uppercase bytes sort before lowercase ones, which puts Zader ahead of tulla.
    EXPECT_EQ(piperVoiceOptions(folder.path()),
        (std::vector<VoiceOption> { { "YARRICK", "Yarrick" }, { "Zader", "Zader" }, { "tulla", "Tulla" }, { "vadi", "Vadi" } }));
}

TEST(AgentVoiceChoicesTest, TheAppWideVoiceWinsThenTheAgentsOwnThenItsID)
{
    auto agent = newAgent("vello", "Vello", "AI assistant");
    EXPECT_EQ(piperVoiceSelection(std::nullopt, agent), "vello");
    agent.piperVoiceID = "tulla";
    EXPECT_EQ(piperVoiceSelection(std::nullopt, agent), "tulla");
    EXPECT_EQ(piperVoiceSelection(std::string("yarrick"), agent), "yarrick");
    EXPECT_EQ(piperVoiceSelection(std::string(""), agent), "") << "a stored empty choice is still the app-wide one";
}

TEST(AgentVoiceChoicesTest, EnglishSystemVoicesComeFirstEachGroupByName)
{
    // French precedes German in the result although its identifier sorts later, so the order
    // within a group rests on the name.
    auto ordered = orderedSystemVoices({ { "roa/fr", "French", "fr" }, { "gmw/en-US", "English (America)", "en-us" }, { "gmw/de", "German", "de" },
        { "gmw/en", "English (Great Britain)", "en-gb" }, { "gmw/en-GB-x-rp", "English (Received Pronunciation)", "en-gb-x-rp" } });
    std::vector<std::string> names;
    for (const auto& voice : ordered)
        names.push_back(voice.name);
    EXPECT_EQ(names, (std::vector<std::string> { "English (America)", "English (Great Britain)", "English (Received Pronunciation)", "French", "German" }));
}

TEST(AgentEditFieldsTest, ThePreviewEdgeFollowsTheScaleWithinItsLimits)
{
    struct Case {
        std::optional<double> scale;
        double side;
    };
    // The edge is 290 times the scale, held between 160 and 440: 1.2 gives 348, 2.5 would give 725
    // and stops at 440, 0.5 would give 145 and rises to 160. No scale counts as 1.
    for (auto [scale, side] : { Case { std::nullopt, 290 }, { 1.0, 290 }, { 1.2, 348 }, { 2.5, 440 }, { 0.3, 160 }, { 0.5, 160 } })
        EXPECT_DOUBLE_EQ(identityPreviewSide(scale), side) << scale.value_or(-1);
}

TEST(AgentEditFieldsTest, MissingNumbersShowTheirDefaultsAndClearedTextsAreRemoved)
{
    auto agent = newAgent("ada", "Ada", "");
    // findField returns null for a name outside the table, as accessLevel shows below, so this
    // helper may only be given names that numberFields holds.
    auto shown = [&](std::string_view name) { return shownNumber(agent, *findField(numberFields(), name)); };
    EXPECT_DOUBLE_EQ(shown("orbScale"), 1.0);
    EXPECT_DOUBLE_EQ(shown("orbExplosion"), 0.13);
    EXPECT_DOUBLE_EQ(shown("orbColorHue"), 0.55);
    EXPECT_DOUBLE_EQ(shown("chattiness"), 0.55);
    EXPECT_DOUBLE_EQ(shown("sycophancy"), 0.2);
    EXPECT_EQ(findField(numberFields(), "accessLevel"), nullptr);

    writeOptionalText(agent.greeting, "Hi");
    EXPECT_EQ(agent.greeting, "Hi");
    writeOptionalText(agent.greeting, "");
    EXPECT_FALSE(agent.greeting.has_value());
    // Only the empty text clears the value; a single space is not trimmed.
    writeOptionalText(agent.greeting, " ");
    EXPECT_EQ(agent.greeting, " ") << "texts are stored as typed";
}

} // namespace
} // namespace kiv::agents
