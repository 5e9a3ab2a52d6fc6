/*
 * Checks how AgentAvatar fills in what its caller leaves out: the active flag, the name and the
 * colour. Both factories are covered, forID for a bare id and forConfig for a profile that may be
 * absent.
 */
#include "KivAgents/AgentAvatar.h"

#include <gtest/gtest.h>

namespace kiv::agents {
namespace {

TEST(AgentAvatarTest, SizeDecidesTheActiveFlagUnlessTheCallerDoes)
{
    // The limit is exclusive: 40 draws inactive, 41 active. An explicit flag wins either way, as
    // 80 with false and 10 with true show.
    EXPECT_FALSE(AgentAvatar::forID("vello", std::nullopt, 40).drawsActive());
    EXPECT_TRUE(AgentAvatar::forID("vello", std::nullopt, 41).drawsActive());
    EXPECT_FALSE(AgentAvatar::forID("vello", std::nullopt, 80, false).drawsActive());
    EXPECT_TRUE(AgentAvatar::forID("vello", std::nullopt, 10, true).drawsActive());
}

TEST(AgentAvatarTest, NamesAndColoursFallBackToTheID)
{
    auto fromID = AgentAvatar::forID("scout", std::nullopt, 32);
    EXPECT_EQ(fromID.agentName, "scout");
    EXPECT_EQ(fromID.color(), colorForAgentID("scout"));
    EXPECT_EQ(AgentAvatar::forConfig(std::nullopt, 32).agentID, "unknown");
    EXPECT_FALSE(AgentAvatar::forConfig(std::nullopt, 32).agentName);

    auto config = newAgent("ada", "Ada", "AI assistant");
    config.orbColorHue = 0.1;
    config.orbColorSaturation = 0.2;
    EXPECT_EQ(AgentAvatar::forConfig(config, 32).color(), colorForAgentID("ada")) << "one missing part falls back";
    // With brightness all three parts are present, so the profile's own colour replaces the one
    // from the id.
    config.orbColorBrightness = 0.3;
    config.orbAvatar = "nebula";
    auto full = AgentAvatar::forConfig(config, 32);
    EXPECT_EQ(full.color(), (HSB { 0.1, 0.2, 0.3 }));
    EXPECT_EQ(full.styleID(), "nebula");
    EXPECT_EQ(full.agentName, "Ada");
}

} // namespace
} // namespace kiv::agents
