/*
 * Drives ActiveAgentState against a defaults file in a temporary folder and checks both what it
 * reports and what it leaves on disk. The first test starts one state after another on the same
 * file, so only stored values can pass between them. The second keeps a single state alive and
 * collects its change callbacks in a vector, cleared between steps so that each comparison covers
 * one call.
 */
#include "KivAgents/ActiveAgentState.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kiv;
using namespace kiv::agents;
using Property = ActiveAgentState::Property;

namespace {

struct Settings {
    kiv::test::TempDir folder;
    // Built from folder, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string file { folder.file("ai.qavo.Kiv.json") };

    // Gives a new UserDefaults on the same file at each call, so the checks need no access to the
    // one the state was given.
    defaults::UserDefaults open() const { return defaults::UserDefaults(file); }
};

} // namespace

TEST(ActiveAgentStateTests, TheFirstStartSelectsTheLeadAgentOnceOverAnOlderSelection)
{
    Settings settings;
    ASSERT_TRUE(settings.open().setString(ActiveAgentState::selectedIDKey, "tulla").has_value());

    {
        ActiveAgentState state(settings.open());
        EXPECT_EQ(state.selectedAgentID(), "vello");
        EXPECT_EQ(settings.open().stringForKey(ActiveAgentState::selectedIDKey), "vello");
        EXPECT_TRUE(settings.open().boolForKey(ActiveAgentState::velloResetKey));
        state.setSelectedAgentID("tulla");
        state.setSelectedOrbHue(0.4);
    }
    ActiveAgentState restarted(settings.open());
    EXPECT_EQ(restarted.selectedAgentID(), "tulla");
    EXPECT_FALSE(restarted.selectedOrbHue().has_value()) << "the orb look does not survive a restart";

    // The flag alone marks the reset as done, so the missing id falls back to "vello" in memory
    // without a write.
    Settings flagged;
    ASSERT_TRUE(flagged.open().setBool(ActiveAgentState::velloResetKey, true).has_value());
    ActiveAgentState withoutID(flagged.open());
    EXPECT_EQ(withoutID.selectedAgentID(), "vello");
    EXPECT_FALSE(flagged.open().stringForKey(ActiveAgentState::selectedIDKey).has_value()) << "nothing written at start";
}

TEST(ActiveAgentStateTests, ObserversHearOnlyChangesWhileTheIDIsStoredEveryTime)
{
    Settings settings;
    std::vector<Property> heard;
    ActiveAgentState state(settings.open(), [&](Property property) { heard.push_back(property); });

    // Removing the key first makes the later read prove a fresh write; the value stored at start
    // would match anyway.
    ASSERT_TRUE(settings.open().removeObject(ActiveAgentState::selectedIDKey).has_value());
    state.setSelectedAgentID("vello");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(settings.open().stringForKey(ActiveAgentState::selectedIDKey), "vello") << "the same id is written again";

    state.applyAppearanceIfActive("tulla", "plasma", 0.1, 0.2, 0.3);
    EXPECT_TRUE(heard.empty());
    state.applyAppearanceIfActive("vello", "plasma", 0.1, std::nullopt, 0.3);
    EXPECT_EQ(heard, (std::vector<Property> { Property::selectedOrbAvatar, Property::selectedOrbHue, Property::selectedOrbBrightness }));
    EXPECT_EQ(state.selectedOrbAvatar(), "plasma");

    heard.clear();
    // Saturation was never set, so clearing all four values reports three changes.
    state.applyAppearanceIfActive("vello", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(heard, (std::vector<Property> { Property::selectedOrbAvatar, Property::selectedOrbHue, Property::selectedOrbBrightness }));
    EXPECT_FALSE(state.selectedOrbAvatar() || state.selectedOrbHue() || state.selectedOrbSaturation() || state.selectedOrbBrightness());

    heard.clear();
    state.setSelectedAgentID("tulla");
    EXPECT_EQ(heard, (std::vector<Property> { Property::selectedAgentID }));
}
