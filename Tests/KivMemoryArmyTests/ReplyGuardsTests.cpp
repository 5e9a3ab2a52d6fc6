/*
 * Checks the filters for a model's reply and the guidance text built from the tools on offer. The
 * filter tests compare cleaned replies literally; the guidance tests check how the block starts
 * and ends and which lines a given tool set adds.
 */
#include "KivMemory/ConfabulationGuard.h"
#include "KivMemory/HallucinationFilter.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

using confabulation::ToolSet;

TEST(MemoryHallucinationFilter, RemovesOpeningFillerFromAllFortyThreePatterns)
{
    EXPECT_EQ(hallucinationfilter::patternCount(), 43U);
    // Filler is cut at the opening but stays further in, so the second "Certainly!" survives.
    EXPECT_EQ(hallucinationfilter::clean("Certainly! Here is the plan. Certainly! it works."), "Here is the plan. Certainly! it works.");
    EXPECT_EQ(hallucinationfilter::clean("I think so"), "so");
    // A bracketed marker is removed in mid-sentence too, along with one of the spaces around it,
    // so no double space is left.
    EXPECT_EQ(hallucinationfilter::clean("Done [searching: files] and saved"), "Done and saved");
    EXPECT_EQ(hallucinationfilter::cleanFull("[canvas]\n  \nResult here"), "Result here");
    EXPECT_TRUE(hallucinationfilter::containsHallucination("As an AI, I cannot"));
    EXPECT_FALSE(hallucinationfilter::containsHallucination("the ai said hello"));
}

TEST(MemoryConfabulationGuard, StripPatternsAreTheFiveOfTheReplyGuards)
{
    EXPECT_EQ(confabulationguard::streamingStripPatterns().size(), 5U);
}

std::string boundary(const ToolSet& tools) { return confabulationguard::capabilityBoundary(tools, 5); }

TEST(MemoryConfabulationGuard, NoToolsGivesTheBehaviourBlock)
{
    // An empty tool set switches to a different block instead of a boundary with no tool lines.
    auto text = boundary({});
    EXPECT_TRUE(text.starts_with("<behavior_guidance>\nBEHAVIOR:\n"));
    EXPECT_TRUE(text.ends_with("You are talking to a human.\n</behavior_guidance>"));
    EXPECT_EQ(text.find("<capability_boundary>"), std::string::npos);
}

TEST(MemoryConfabulationGuard, LinesFollowTheOfferedTools)
{
    const std::string header = "<capability_boundary>\nYOUR TOOLS — USE THEM:";
    // Serves as the baseline: app_list adds no line of its own, so the constitution follows the
    // header directly. Its write_file step is present even though that tool was not offered.
    auto none = boundary({ "app_list" });
    EXPECT_TRUE(none.starts_with(header + "\n\nAGENT CONSTITUTION (non-negotiable):"));
    EXPECT_TRUE(none.ends_with("</capability_boundary>"));
    EXPECT_NE(none.find("2. Call write_file (or the appropriate tool) to save it. Do NOT skip this step."), std::string::npos);
    EXPECT_EQ(none.find("CREATION ROUTING"), std::string::npos);

    // The blank line at the end of each expected prefix closes the tool list, so an extra line
    // would fail the check. One screenshot tool brings two lines, System and Vision.
    EXPECT_TRUE(boundary({ "read_file", "list_directory" }).starts_with(header + "\n- Files: read, organize\n\n"));
    EXPECT_TRUE(boundary({ "write_file" }).starts_with(header + "\n- Files: write\n\n"));
    EXPECT_TRUE(boundary({ "take_screenshot" })
                    .starts_with(header + "\n- System: run commands, take screenshots, control mouse/keyboard\n- Vision: see and analyze the user's screen\n\n"));
    EXPECT_NE(boundary({ "mesh_search" }).find("connected KIV peers"), std::string::npos);
    EXPECT_EQ(boundary({ "generate_music", "avatar_create" }), none);
    EXPECT_EQ(confabulationguard::capabilityBoundary({ "web_search" }, 1), confabulationguard::capabilityBoundary({ "web_search" }, 9));
}

} // namespace
} // namespace kiv::memory
