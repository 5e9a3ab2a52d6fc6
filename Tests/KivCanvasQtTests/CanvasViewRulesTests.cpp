// The rules of the canvas's small views: the stage title, what Share
// offers, the colours by theme mode, and the fireworks' arithmetic.

#include "KivCanvasQt/CanvasViewRules.h"
#include "KivCanvasQt/WarpField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kiv::canvas::views {
namespace {

// Checks free functions against tables of inputs and expected results, with no store, window or
// event loop. For the fireworks, fireworksProgress turns elapsed time into a share of the run from
// 0 to 1, which fireworksEnvelope and shockRing take as their input. makeWarpField draws the
// particles from a random generator, and warpStreak places one of them for a given elapsed time
// and field size, or returns nothing when there is no streak to draw.
TEST(CanvasViewRulesTest, ATappedStageKeepsTheTitleBeforeTheFirstSeparator)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "Logo \u2014 Structure", "Detail", "Logo \u2014 Detail" },
        { "Logo", "Detail", "Logo \u2014 Detail" },
        { "A \u2014 B \u2014 C", "Polish", "A \u2014 Polish" },
        { "", "Detail", " \u2014 Detail" },
        { "A\u2014B", "Detail", "A\u2014B \u2014 Detail" },
    };
    for (const auto& [title, stage, expected] : cases)
        EXPECT_EQ(titleForStage(title, stage), expected) << title;
    // Applying the rule to its own result changes nothing, so repeated taps don't pile up
    // suffixes.
    EXPECT_EQ(titleForStage(titleForStage("Logo", "Detail"), "Detail"), "Logo \u2014 Detail");
}

TEST(CanvasViewRulesTest, BlankMeansOnlyWhiteSpaceAndLineBreaks)
{
    EXPECT_TRUE(isBlank(""));
    // The no-break space counts as white space too.
    EXPECT_TRUE(isBlank(" \n\t\r\n\u00a0"));
    EXPECT_FALSE(isBlank("  a\n"));
}

TEST(CanvasViewRulesTest, ShareOffersAnExistingFileThenTheTextThenNothing)
{
    // Takes the place of the file system: just one path exists, so the test never touches the
    // disk.
    auto exists = [](const std::string& path) { return path == "/there"; };
    struct Case {
        std::optional<std::string> path;
        const char* title;
        const char* content;
        ShareKind kind;
        const char* payload;
        const char* tooltip;
    };
    // The tooltip follows whether a path is set, even an empty one, and not whether the file
    // exists: "/missing" falls back to text yet still reads "Share file". Title and content are
    // joined by a blank line; without a title the content goes out untouched, outer line breaks
    // included. Blank content offers nothing, even with a title.
    const Case cases[] = {
        { "/there", "T", "text", ShareKind::file, "/there", "Share file\u2026" },
        { "/missing", "T", "text", ShareKind::text, "T\n\ntext", "Share file\u2026" },
        { "", "T", "text", ShareKind::text, "T\n\ntext", "Share file\u2026" },
        { std::nullopt, "", "\n text \n", ShareKind::text, "\n text \n", "Share canvas\u2026" },
        { std::nullopt, "T", " \n\t", ShareKind::none, "", "Share canvas\u2026" },
        { "/missing", "T", "", ShareKind::none, "", "Share file\u2026" },
    };
    for (const auto& c : cases) {
        auto choice = shareChoice(c.path, c.title, c.content, exists);
        EXPECT_EQ(choice.kind, c.kind) << c.path.value_or("(none)") << " " << c.content;
        EXPECT_EQ(choice.payload, c.payload);
        EXPECT_EQ(choice.tooltip, c.tooltip);
    }
}

TEST(CanvasViewRulesTest, ColoursFollowTheModeTable)
{
    using theme::ThemeMode;
    EXPECT_EQ(previewBackground(ThemeMode::white), theme::kWhite);
    EXPECT_EQ(previewBackground(ThemeMode::glass), theme::grey(0.14));
    EXPECT_EQ(previewBackground(ThemeMode::black), theme::grey(0.16));
    EXPECT_EQ(previewBackground(ThemeMode::jetBlack), theme::kBlack);
    // White mode tints with black and the other three with white; among those three only the
    // opacity differs.
    EXPECT_EQ(timelineFill(ThemeMode::white), theme::kBlack.withOpacity(0.03));
    EXPECT_EQ(timelineFill(ThemeMode::glass), theme::kWhite.withOpacity(0.04));
    EXPECT_EQ(timelineFill(ThemeMode::black), theme::kWhite.withOpacity(0.02));
    EXPECT_EQ(timelineFill(ThemeMode::jetBlack), theme::kWhite.withOpacity(0.07));
    EXPECT_EQ(cardOutline(ThemeMode::white), theme::kBlack.withOpacity(0.06));
    EXPECT_EQ(cardOutline(ThemeMode::glass), theme::kWhite.withOpacity(0.06));
    EXPECT_EQ(cardOutline(ThemeMode::black), theme::kWhite.withOpacity(0.04));
    EXPECT_EQ(cardOutline(ThemeMode::jetBlack), theme::kWhite.withOpacity(0.12));
}

TEST(WarpFieldTest, TheEnvelopeFadesInAndOut)
{
    // The points lie on a rise over the first 0.06, a plateau up to 0.85 and a fall to 0 at the
    // end. 0.925 is halfway through the fall: 0.075 / 0.15 = 0.5.
    const std::pair<double, double> cases[] = { { 0, 0 }, { 0.03, 0.5 }, { 0.06, 1 }, { 0.5, 1 }, { 0.85, 1 }, { 0.925, 0.5 }, { 1, 0 } };
    for (auto [progress, envelope] : cases)
        EXPECT_NEAR(fireworksEnvelope(progress), envelope, 1e-9) << progress;
    EXPECT_EQ(fireworksProgress(0), 0);
    // 1.3 is half of a run of 2.6; times past the end are held at 1.
    EXPECT_EQ(fireworksProgress(1.3), 0.5);
    EXPECT_EQ(fireworksProgress(9), 1);
}

TEST(WarpFieldTest, TheRingStartsAtEightyPointsAndEndsAtSixtyPercent)
{
    auto start = shockRing(0);
    ASSERT_TRUE(start);
    EXPECT_DOUBLE_EQ(start->diameter, 80);
    EXPECT_DOUBLE_EQ(start->lineWidth, 10);
    EXPECT_DOUBLE_EQ(start->opacity, 0.95);
    auto late = shockRing(0.59);
    ASSERT_TRUE(late);
    EXPECT_GT(late->diameter, 1100);
    // The end is exclusive: at 0.59 there is still a ring, at exactly 0.6 there is none.
    EXPECT_FALSE(shockRing(0.6));
    EXPECT_FALSE(shockRing(1));
}

TEST(WarpFieldTest, AFieldHas160ParticlesInTheirRangesAndNoStreakOutlivesTheRun)
{
    // A fixed seed keeps a failure repeatable, and 20 rounds put 3200 particles through the range
    // checks.
    std::mt19937_64 random(7);
    for (int round = 0; round < 20; ++round) {
        auto field = makeWarpField(random);
        ASSERT_EQ(field.size(), 160u);
        for (const auto& particle : field) {
            EXPECT_GE(particle.angle, 0);
            // The upper bound is left out because a full turn is the same direction as 0.
            EXPECT_LT(particle.angle, 2 * std::numbers::pi);
            EXPECT_TRUE(particle.birthOffset >= 0 && particle.birthOffset <= 1.6);
            EXPECT_TRUE(particle.speed >= 380 && particle.speed <= 1500);
            EXPECT_TRUE(particle.lengthFactor >= 0.8 && particle.lengthFactor <= 1.6);
            EXPECT_TRUE(particle.lifetime >= 0.65 && particle.lifetime <= 1.05);
            // At birth a streak sits on the centre, invisible.
            auto born = warpStreak(particle, particle.birthOffset, 4000, 4000);
            ASSERT_TRUE(born);
            EXPECT_EQ(born->alpha, 0);
            EXPECT_EQ(born->head.x, 2000);
            // The latest birth plus the longest life is 1.6 + 1.05 = 2.65, so from there on no
            // streak may be left.
            for (double elapsed : { 2.65, 2.7, 3.5 })
                EXPECT_FALSE(warpStreak(particle, elapsed, 4000, 4000));
        }
    }
}

TEST(WarpFieldTest, AStreakFlowsOutwardAndVanishesAtTheEdgeOfTheField)
{
    // Angle 0 points right from the centre. Born at 0 with a lifetime of 1, the particle's age
    // equals the elapsed time.
    WarpParticle particle { 0, 0, 1000, 1, 1 };
    auto mid = warpStreak(particle, 0.5, 2000, 1000);
    ASSERT_TRUE(mid);
    // Half its life: 0.9 × 500 points out, trail 180, full alpha.
    EXPECT_NEAR(mid->head.x, 1000 + 450, 1e-9);
    EXPECT_NEAR(mid->tail.x, 1000 + 270, 1e-9);
    EXPECT_NEAR(mid->head.y, 500, 1e-9);
    EXPECT_EQ(mid->alpha, 1);
    // At age 0.9 the head is 1.14 × 900 = 1026 out and still lit: inside
    // 0.7 × 2000 it shows, past 0.7 × 1000 it is gone at once.
    EXPECT_TRUE(warpStreak(particle, 0.9, 2000, 1000));
    // The limit follows the longer side: a 2000 by 1000 field allows 1400 points, not 700, which
    // is why the call above still gets a streak.
    EXPECT_FALSE(warpStreak(particle, 0.9, 1000, 1000));
    auto fading = warpStreak(particle, 0.825, 2000, 1000);
    ASSERT_TRUE(fading);
    // The head is still well inside the 1400 point limit here, so the drop to half comes from age,
    // not from the edge.
    EXPECT_NEAR(fading->alpha, 0.5, 1e-9);
}

} // namespace
} // namespace kiv::canvas::views
