#include "KivBrain/Chat/Policy/CreationToolChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace kiv::brain {

using namespace chat;
namespace {

std::string describe(const AnthropicToolChoice& choice)
{
    switch (choice.kind) {
    case AnthropicToolChoice::Kind::automatic:
        return "auto";
    case AnthropicToolChoice::Kind::any:
        return "any";
    case AnthropicToolChoice::Kind::tool:
        return "tool:" + choice.name;
    }
    return "?";
}

struct ChoiceCase {
    std::string message;
    std::set<std::string> tools;
    std::string expected; // "auto", "any" or "tool:<name>"
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << '"' << c.message << '"'; }

class CreationToolChoiceTest : public testing::TestWithParam<ChoiceCase> { };

TEST_P(CreationToolChoiceTest, PicksTheFirstRuleWhoseToolIsOffered)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(describe(chat::creationToolChoice(c.message, c.tools)), c.expected);
}

const std::set<std::string> everyTool { "avatar_create", "harness_enqueue", "animate_drawing_pair", "animate_image", "extract_figures",
    "bloom_drawing", "bloom_triptych", "sculpture_bloom", "sculpture_create", "generate_image", "generate_music", "art_render" };

INSTANTIATE_TEST_SUITE_P(Rules, CreationToolChoiceTest,
    testing::Values(
        // Nothing to go on.
        ChoiceCase { "", everyTool, "auto" },
        ChoiceCase { "what time is it?", everyTool, "auto" },
        // An avatar forces some tool, not a named one; unoffered, it falls through.
        ChoiceCase { "Make me an AVATAR that reacts", everyTool, "any" },
        ChoiceCase { "make me an avatar", { "generate_image" }, "any" },
        ChoiceCase { "an avatar please", { "generate_image" }, "auto" },
        ChoiceCase { "tell claude code to fix it", { "harness_run_and_wait" }, "any" },
        ChoiceCase { "ask cc", { "generate_image" }, "auto" },
        ChoiceCase { "tween these two frames", everyTool, "tool:animate_drawing_pair" },
        ChoiceCase { "bring it to life", everyTool, "tool:animate_image" },
        ChoiceCase { "try wan2 on it", everyTool, "tool:animate_image" },
        ChoiceCase { "cut out each figure", everyTool, "tool:extract_figures" },
        // Drawings: variation words pick the single-drawing tool over the sheet.
        ChoiceCase { "a line drawing, nine images, one per pose", everyTool, "tool:bloom_drawing" },
        ChoiceCase { "a line drawing of a dancer", everyTool, "tool:bloom_triptych" },
        ChoiceCase { "a line drawing of a dancer", { "bloom_drawing" }, "tool:bloom_drawing" },
        // "sketch" is a drawing word before it is an art word.
        ChoiceCase { "a p5 sketch of waves", { "art_render" }, "tool:art_render" },
        ChoiceCase { "a p5 sketch of waves", { "art_render", "bloom_triptych" }, "tool:bloom_triptych" },
        ChoiceCase { "a bloom of petals", { "sculpture_bloom" }, "tool:sculpture_bloom" },
        ChoiceCase { "a marble statue", { "sculpture_create" }, "any" },
        ChoiceCase { "a marble statue", { "generate_music" }, "auto" },
        // Phrases match inside longer words.
        ChoiceCase { "imagine a withdrawal", { "bloom_triptych" }, "tool:bloom_triptych" },
        ChoiceCase { "the imagery", { "generate_image" }, "tool:generate_image" },
        ChoiceCase { "we beat them", { "generate_music" }, "tool:generate_music" },
        ChoiceCase { "the castle", { "sculpture_bloom" }, "tool:sculpture_bloom" },
        // Upper case beyond ASCII is lowered too.
        ChoiceCase { "ÜBER PICTURE", { "generate_image" }, "tool:generate_image" },
        // A named creation without its tool reaches the making phrases, which
        // force a tool only when one of the four creation tools is offered.
        ChoiceCase { "make a song", { "art_render" }, "any" },
        ChoiceCase { "make a song", { "sculpture_bloom" }, "auto" },
        ChoiceCase { "build me something", { "video_animation_stylize" }, "any" },
        ChoiceCase { "make anything", { "generate_image" }, "auto" }));

} // namespace
} // namespace kiv::brain
